/*
 * Runs the help command against each page in a fixed table, one run per page. Each run starts a
 * loopback web server for that page's body, points a manual viewer at it, and watches the agent's
 * main thread while the page stays open. The server gives each accepted socket its own thread. Its
 * destructor ends the accept loop first, then shuts down the peer sockets so that serving threads
 * blocked in send return and can be joined. A 1 ms timer samples the main thread, /proc supplies
 * the memory figures, and deleting the viewer is timed last.
 */
#include "bench/AgentBenchmarkMain.h"
#include "core/SharedState.h"
#include "setup/ManualViewerProcess.h"
#include "setup/PAHelpController.h"
#include "setup/PAWebManual.h"
#include "support/LoopbackSockets.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The manual's hostile pages against the agent: the help command opens each
// page, served on 127.0.0.1 by plain socket threads, in the viewer program,
// and the window stays on it for a few seconds. Reported: the longest the
// agent's main thread went without turning its event loop meanwhile
// (hold_ms, goal 50), how much the agent's resident memory grew (agent_MB),
// how long the agent's end of the viewer took (quit_ms, goal 2000), and the
// resident memory of the viewer alone and with the engine's processes
// (viewer_MB, engine_MB). Needs an X display (QT_QPA_PLATFORM=xcb, under
// xvfb-run); as root the engine's sandbox must be off
// (QTWEBENGINE_DISABLE_SANDBOX=1).
namespace {

QByteArray repeated(const QByteArray& part, int times)
{
    QByteArray all;
    // Reserving once avoids repeated regrowth: the word-cut pages reserve 4004 × 256 bytes, about
    // 1 MB, up front.
    all.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        all += part;
    return all;
}

QByteArray noisePicture(int side)
{
    // Random pixels leave PNG compression almost nothing to remove, so the file stays near the raw
    // 740 × 740 × 4 = 2,190,400 bytes.
    QImage picture(side, side, QImage::Format_ARGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random->generate();
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return buffer.data();
}

struct HostilePage
{
    const char* name;
    QByteArray (*body)();
};

QByteArray pictures(const char* prefix)
{
    QByteArray page = "<p>Pictures</p>";
    // Tags name /<prefix>0.png through /<prefix>63.png, so one page asks for 64 pictures that the
    // server answers by prefix.
    for (int i = 0; i < 64; ++i)
        page += "<img src=\"/" + QByteArray(prefix) + QByteArray::number(i) + ".png\">";
    return page;
}

// The benchmark argument indexes this table, so the order sets which page each run number means.
// The repeat count 1 << 20 >> 12 is 256, so the word-cut pages are 256 × 4004 bytes, just under 1
// MB.
const HostilePage kPages[] = {
    {"plain", [] { return QByteArray("<h1>Palisor Help</h1><p>Rules, alerts and presets.</p>"); }},
    {"li-table", [] { return "<ul>" + repeated("<li><table border=1><tr><td>", 20); }},
    {"p-span-table", [] { return repeated("<p><span><table border=1><tr><td>", 20); }},
    {"blank-after-lt", [] { return repeated("< table>< tr>< td>", 20); }},
    {"textarea-tables", [] { return "<textarea>" + repeated("<table><tr><td>", 20) + "</textarea>"; }},
    {"word-cut-by-end-tag", [] { return repeated(QByteArray(4000, 'a') + "</x>", 1 << 20 >> 12); }},
    {"word-cut-by-wbr", [] { return repeated(QByteArray(4000, 'a') + "<wbr>", 1 << 20 >> 12); }},
    {"colspan-rows",
     [] { return "<table>" + repeated("<tr><td colspan=20480>x</td></tr>", 100) + "</table>"; }},
    {"colspan-cells",
     [] { return "<table><tr>" + repeated("<td colspan=20480>x</td>", 900) + "</tr></table>"; }},
    {"64-pictures-2MiB", [] { return pictures("big"); }},
    {"64-dripping-pictures", [] { return pictures("drip"); }},
};

// A web server on plain socket threads, one per connection: pages by path,
// "/big<n>.png" a picture of some 2 MiB, "/drip<n>.png" one byte every
// 200 ms for as long as the client stays.
class PageServer
{
public:
    explicit PageServer(QByteArray page)
        : m_page(std::move(page))
        , m_picture(noisePicture(740))
    {
        // m_port is passed by address and read later by url().
        m_listener = LoopbackSockets::listen(&m_port, 128);
        m_accepting = std::thread([this] {
            for (;;) {
                const int peer = ::accept(m_listener, nullptr, nullptr);
                // accept fails once the destructor has shut down and closed the listener, which
                // ends this thread.
                if (peer < 0)
                    return;
                // The destructor reads both vectors, so pushes here happen under the same mutex.
                std::lock_guard lock(m_mutex);
                m_peers.push_back(peer);
                m_threads.emplace_back([this, peer] { m_serve(peer); });
            }
        });
    }

    ~PageServer()
    {
        // Set before any shutdown, so a dripping connection stops after its current sleep even if
        // its send still succeeds.
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        // Joined before taking the lock, so no new peer or thread can be added while they are
        // being shut down and joined.
        m_accepting.join();
        std::lock_guard lock(m_mutex);
        for (int peer : m_peers)
            ::shutdown(peer, SHUT_RDWR);
        for (auto& thread : m_threads)
            thread.join();
        // Descriptors are closed only after every serving thread has joined, so no thread can
        // still send on a number the system has handed out again.
        for (int peer : m_peers)
            ::close(peer);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/helper22").arg(m_port)); }

private:
    void m_serve(int peer)
    {
        const QByteArray head = LoopbackSockets::readHead(peer);
        // The request line "GET /big3.png HTTP/1.1" gives "/big3.png": mid(4) skips a three-letter
        // method and its space, and the text runs to the next space.
        const QByteArray path = head.mid(4, head.indexOf(' ', 4) - 4);
        const auto send = [peer](const QByteArray& bytes) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. The lambda
            // reports true only when one call sent the whole buffer.
            return ::send(peer, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
        };
        if (path.startsWith("/drip")) {
            // Announces 10,000,000 bytes but sends one byte every 200 ms, so the client never
            // receives a complete picture.
            send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 10000000\r\n\r\n");
            while (!m_stop && send(QByteArray(1, 'x')))
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return;
        }
        QByteArray body = m_page;
        QByteArray type = "text/html; charset=utf-8";
        if (path.startsWith("/big")) {
            body = m_picture;
            type = "image/png";
        } else if (path != "/helper22") {
            send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        send("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }

    const QByteArray m_page;
    const QByteArray m_picture;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<int> m_peers;
    std::vector<std::thread> m_threads;
    std::thread m_accepting;
};

// Resident memory of one process, in MB.
double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// The viewer and every process below it.
double engineMegabytes(qint64 root)
{
    double total = 0;
    QList<qint64> pending{root};
    // The /proc listing is taken once, so processes started during the walk are not counted.
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeFirst();
        total += residentMegabytes(pid);
        for (const QString& entry : all) {
            bool number = false;
            const qint64 child = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // The text after the last ')' skips the command name even if the name contains
            // parentheses. Of the fields left, [0] is the state and [1] the parent pid.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.value(1).toLongLong() == pid)
                pending.append(child);
        }
    }
    return total;
}

void BM_ManualHostilePage(benchmark::State& state)
{
    const HostilePage& hostile = kPages[state.range(0)];
    state.SetLabel(hostile.name);
    // These counters keep the last iteration's values. Registration runs one iteration per page.
    double hold = 0;
    double grown = 0;
    double quitMs = 0;
    double startMs = 0;
    double viewerMb = 0;
    double engineMb = 0;
    bool loaded = false;
    for (auto _ : state) {
        PageServer server(hostile.body());
        auto* viewer = new ManualViewerProcess;
        viewer->setBundledPage({});
        PAWebManual manual;
        PAHelpController help;
        manual.manualURL = server.url();
        manual.manualWindow = viewer;
        help.manualWindow = viewer;
        help.myWebManual = &manual;
        // Taken after the server, its noise picture and the viewer objects exist, so only growth
        // during the visit is counted.
        const double before = residentMegabytes(QCoreApplication::applicationPid());
        QObject::connect(viewer, &ManualViewerProcess::pageLoaded, [&] { loaded = true; });

        // The main thread's longest time between two turns of its loop.
        QElapsedTimer turn;
        turn.start();
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            // The timer asks for 1 ms, so a longer gap means the loop was held. A 300 ms stall in
            // the help command or the page load gives a hold near 300.
            hold = std::max(hold, double(turn.nsecsElapsed()) / 1e6);
            turn.restart();
        });
        ticks.start(1);
        QElapsedTimer command;
        command.start();
        help.openManual();
        // Covers only the synchronous part of openManual. Loading continues during the wait below.
        startMs = double(command.nsecsElapsed()) / 1e6;
        // Loaded or not, the window stays on the page a while.
        QEventLoop wait;
        // A fixed 8 s whether or not pageLoaded fired, so pages that never finish, such as the
        // dripping one, are measured the same way.
        QTimer::singleShot(8000, &wait, &QEventLoop::quit);
        wait.exec();
        // Read before the viewer is deleted, while its process id still names the running viewer.
        viewerMb = residentMegabytes(viewer->processId());
        engineMb = engineMegabytes(viewer->processId());
        // Stopped before the deletion, so the quit time is not counted in hold.
        ticks.stop();
        // Can be negative if the agent released memory during the wait.
        grown = residentMegabytes(QCoreApplication::applicationPid()) - before;
        QElapsedTimer quit;
        quit.start();
        delete viewer;
        quitMs = double(quit.nsecsElapsed()) / 1e6;
    }
    // Stays true once any iteration saw pageLoaded. Deleting the viewer ends that connection.
    state.counters["loaded"] = loaded;
    state.counters["hold_ms"] = hold;
    state.counters["agent_MB"] = grown;
    state.counters["quit_ms"] = quitMs;
    state.counters["command_ms"] = startMs;
    state.counters["viewer_MB"] = viewerMb;
    state.counters["engine_MB"] = engineMb;
}
// DenseRange gives one run per table entry. Iterations(1) and real time make each a single
// wall-clock run.
BENCHMARK(BM_ManualHostilePage)
    ->ArgName("page")
    ->DenseRange(0, int(std::size(kPages)) - 1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runAgentBenchmarks(argc, argv);
}
