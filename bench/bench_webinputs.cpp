#include "PeakMemory.h"
#include "bench/AgentBenchmarkMain.h"
#include "core/ManualDocument.h"
#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "platform/ConcurrentQueue.h"
#include "setup/PAUpdateController.h"
#include "setup/PAWebManual.h"
#include "support/LoopbackSockets.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// What the web and the manual's folder can hand the agent: a version reply
// of 1 GB, manual pages whose picture is a FIFO or /dev/zero, and a 200 MB
// manual page, each served on 127.0.0.1 by a plain socket thread. Each
// reports the time to the end of the check or the page's load (end_ms;
// real_time adds the server's end), the longest the main thread went without turning its event
// loop meanwhile (hold_ms, goal 100) and the process's peak resident memory
// (peak_MB); run one case per process for its own peak. BM_HostileUpdateReply
// adds the replies a hostile site may make of the web's framing itself.
namespace {

// A web server of one connection: the request is read, then `head` and
// `fillerBytes` spaces go out as fast as the client takes them (in chunks of
// `chunkBytes` each, when not 0), and the connection is closed. `sent` tells
// how much of the filler went.
class FloodServer
{
public:
    FloodServer(QByteArray head, qint64 fillerBytes, qint64 chunkBytes = 0)
    {
        m_listener = LoopbackSockets::listen(&m_port);
        m_thread = std::thread([this, head, fillerBytes, chunkBytes] {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0)
                return;
            LoopbackSockets::readHead(peer);
            bool open = ::send(peer, head.constData(), size_t(head.size()), MSG_NOSIGNAL) >= 0;
            QByteArray chunk;
            if (chunkBytes <= 0)
                chunk = QByteArray(64 * 1024, ' ');
            while (chunkBytes > 0 && chunk.size() < 64 * 1024)
                chunk += QByteArray::number(chunkBytes, 16) + "\r\n" + QByteArray(chunkBytes, ' ') + "\r\n";
            while (open && sent < fillerBytes) {
                const ssize_t count =
                    ::send(peer, chunk.constData(),
                           size_t(std::min<qint64>(chunk.size(), fillerBytes - sent)), MSG_NOSIGNAL);
                open = count > 0;
                if (open)
                    sent += count;
            }
            ::close(peer);
        });
    }
    ~FloodServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    std::atomic<qint64> sent{0};

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// Turns the event loop until `done`, within `limitMs`; the longest gap
// between two turns of a 1 ms timer is the main thread's longest hold.
double turnUntil(const std::function<bool()>& done, int limitMs, bool* finished, double* endMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QEventLoop loop;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done() || now > limitMs)
            loop.quit();
    });
    probe.start();
    loop.exec();
    *finished = done();
    *endMs = double(clock.elapsed());
    return double(std::max(longest, clock.elapsed() - last));
}

// The time to the end, the main thread's longest hold against its goal, and
// the peak memory.
void countHold(benchmark::State& state, double hold, double endMs)
{
    state.counters["end_ms"] = endMs;
    state.counters["hold_ms"] = hold;
    state.counters["hold_goal_ms"] = 100;
    state.counters["peak_MB"] = peakResidentMegabytes();
}

void BM_UpdateReply(benchmark::State& state)
{
    const qint64 bytes = state.range(0) << 20;
    const qint64 chunkBytes = state.range(1);
    double hold = 0;
    double endMs = 0;
    bool finished = false;
    qint64 sent = 0;
    for (auto _ : state) {
        FloodServer server(chunkBytes > 0
                               ? QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                            "Transfer-Encoding: chunked\r\n\r\n4\r\na#13\r\n")
                               : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\na#13"),
                           bytes, chunkBytes);
        PAUpdateController updater;
        updater.versionFileURL = server.url(QStringLiteral("/palisorversion/version.txt"));
        int ended = 0;
        QObject::connect(&updater, &PAUpdateController::checkFinished, [&] { ++ended; });
        updater.checkForUpdates(false);
        hold = turnUntil([&] { return ended == 1; }, 120000, &finished, &endMs);
        sent = server.sent;
    }
    if (!finished)
        state.SkipWithError("the check did not end");
    state.counters["end_ms"] = endMs;
    state.counters["hold_ms"] = hold;
    state.counters["hold_goal_ms"] = 100;
    state.counters["served_MB"] = double(sent) / (1 << 20);
    state.counters["peak_MB"] = peakResidentMegabytes();
}
// A chunked reply tells no length; one-byte chunks cost the most to take.
BENCHMARK(BM_UpdateReply)
    ->ArgNames({"reply_MB", "chunk_bytes"})
    ->Args({1024, 0})
    ->Args({2048, 0})
    ->Args({256, 1})
    ->Args({1024, 4096})
    ->Args({1024, 1 << 20})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A web server that answers every connection, until it is destroyed, with
// `reply`: the request's head is read first, then `reply` writes to the
// connection through `send`, which is false once the client has gone.
class HostileServer
{
public:
    using Send = std::function<bool(const QByteArray& bytes)>;

    explicit HostileServer(std::function<void(const Send& send, const std::atomic<bool>& stop)> reply)
    {
        m_listener = LoopbackSockets::listen(&m_port);
        m_thread = std::thread([this, reply] {
            for (;;) {
                const int peer = ::accept(m_listener, nullptr, nullptr);
                if (peer < 0)
                    return;
                LoopbackSockets::readHead(peer);
                reply(
                    [this, peer](const QByteArray& bytes) {
                        if (m_stop)
                            return false;
                        const ssize_t count =
                            ::send(peer, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
                        if (count > 0)
                            sent += count;
                        return count > 0;
                    },
                    m_stop);
                ::close(peer);
            }
        });
    }
    ~HostileServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    std::atomic<qint64> sent{0};

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Takes every alert's text and answers none.
class RecordingAlerts : public AlertPresenter
{
public:
    RecordingAlerts() { AlertPresenter::setShared(this); }
    ~RecordingAlerts() override { AlertPresenter::setShared(nullptr); }
    void beginSheet(const Alert& alert, QObject*, std::function<void(AlertResult)>) override
    {
        texts.append(alert.messageText);
    }
    AlertResult runModal(const Alert& alert) override
    {
        texts.append(alert.messageText);
        return {};
    }
    QStringList texts;
};

// `head`, then `filler` again and again while the client takes it, within
// a gigabyte; then the connection is held until the server ends, or closed
// at once when `close`.
std::function<void(const HostileServer::Send&, const std::atomic<bool>&)>
flood(QByteArray head, QByteArray filler, bool close = false)
{
    return [head, filler, close](const HostileServer::Send& send, const std::atomic<bool>& stop) {
        bool open = head.isEmpty() || send(head);
        for (qint64 sent = 0; open && !filler.isEmpty() && sent < (qint64(1) << 30); sent += filler.size())
            open = send(filler);
        while (open && !close && !stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
}

QByteArray repeated(const QByteArray& piece, qsizetype size)
{
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += piece;
    return bytes;
}

// The replies a hostile or broken site may give to the update check, each
// asked for by the user: what the check holds in memory and on the main
// thread, and what it tells.
const struct
{
    const char* name;
    std::function<void(const HostileServer::Send&, const std::atomic<bool>&)> reply;
} kHostileReplies[] = {
    {"length 5 GB",
     flood("HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r\n\r\na#13", QByteArray(65536, ' '))},
    {"length 10^15",
     flood("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\na#13", QByteArray(65536, ' '))},
    {"drip",
     [](const HostileServer::Send& send, const std::atomic<bool>& stop) {
         bool open = send("HTTP/1.1 200 OK\r\n\r\na#13");
         while (open && !stop) {
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
             open = send(" ");
         }
     }},
    {"hang", flood({}, {})},
    {"redirect loop", flood("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n", {}, true)},
    {"redirect to file:",
     flood("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n", {}, true)},
    {"1 MB status line", flood("HTTP/1.1 200 " + QByteArray(1 << 20, 'A') + "\r\n\r\na#13", {})},
    {"endless status line", flood("HTTP/1.1 200 ", QByteArray(65536, 'A'))},
    {"endless headers", flood("HTTP/1.1 200 OK\r\n", repeated("X-Filler: aaaaaaaaaaaaaaaa\r\n", 65536))},
    {"endless 100-Continue heads", flood({}, repeated("HTTP/1.1 100 Continue\r\n\r\n", 65536))},
    {"endless trailers", flood("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\na#13\r\n0\r\n",
                               repeated("X-Trailer: aaaaaaaaaaaaaaaa\r\n", 65536))},
};

// One hostile reply (`kHostileReplies`) to a check the user asked for; the
// alerts' time-out is 0, so the check waits 5 s at most.
void BM_HostileUpdateReply(benchmark::State& state)
{
    const auto& hostile = kHostileReplies[state.range(0)];
    state.SetLabel(hostile.name);
    double hold = 0;
    double endMs = 0;
    bool finished = false;
    qint64 sent = 0;
    QStringList told;
    for (auto _ : state) {
        HostileServer server(hostile.reply);
        RecordingAlerts alerts;
        notificationsTimeOut = 0.0;
        PAUpdateController updater;
        updater.versionFileURL = server.url(QStringLiteral("/palisorversion/version.txt"));
        int ended = 0;
        QObject::connect(&updater, &PAUpdateController::checkFinished, [&] { ++ended; });
        updater.checkForUpdates(true);
        hold = turnUntil([&] { return ended == 1; }, 60000, &finished, &endMs);
        sent = server.sent;
        told = alerts.texts;
    }
    if (!finished)
        state.SkipWithError("the check did not end");
    else if (told != QStringList{QStringLiteral(
                         "Palisor was unable to check for updates, please verify your network settings.")})
        state.SkipWithError(("told: " + told.join(QLatin1String(" | "))).toStdString().c_str());
    countHold(state, hold, endMs);
    state.counters["served_MB"] = double(sent) / (1 << 20);
}
BENCHMARK(BM_HostileUpdateReply)
    ->ArgName("reply")
    ->DenseRange(0, int(std::size(kHostileReplies)) - 1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The manual's window as the agent makes it, showing `page`.
struct ManualWindow
{
    explicit ManualWindow(const QUrl& page)
        : view(new QTextBrowser(&window))
        , pictures(QStringLiteral("pictures"))
        , manual(pictures)
    {
        window.resize(600, 400);
        (new QVBoxLayout(&window))->addWidget(view);
        manual.manualWindow = &window;
        manual.manualWebView = view;
        manual.manualURL = page;
    }

    QWidget window;
    QTextBrowser* view;
    ConcurrentQueue pictures;
    PAWebManual manual;
};

// One opening of the manual in a shown window, to its load's end and a
// painting of the page.
double openManual(const QUrl& page, bool* finished, bool* shown, double* endMs)
{
    ManualWindow opened(page);
    QWidget& window = opened.window;
    PAWebManual& manual = opened.manual;
    int ended = 0;
    QObject::connect(&manual, &PAWebManual::pageLoaded, [&](const QUrl&, bool wasShown) {
        ++ended;
        *shown = wasShown;
        (void)window.grab();
    });
    manual.openManual();
    return turnUntil([&] { return ended == 1; }, 120000, finished, endMs);
}

void BM_ManualPicture(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("picture.png"));
    if (state.range(0) == 0)
        ::mkfifo(QFile::encodeName(picture).constData(), 0600);
    else
        QFile::link(QStringLiteral("/dev/zero"), picture);
    QFile page(folder.filePath(QStringLiteral("helper22.html")));
    if (!page.open(QIODevice::WriteOnly) ||
        page.write("<p>Manual</p><img src=\"picture.png\"><link rel=\"stylesheet\" href=\"picture.png\">") <
            0) {
        state.SkipWithError("could not lay out the manual");
        return;
    }
    page.close();
    double hold = 0;
    double endMs = 0;
    bool finished = false;
    bool shown = false;
    for (auto _ : state)
        hold = openManual(QUrl::fromLocalFile(page.fileName()), &finished, &shown, &endMs);
    if (!finished || !shown)
        state.SkipWithError("the page was not shown");
    countHold(state, hold, endMs);
}
BENCHMARK(BM_ManualPicture)
    ->ArgName("dev_zero")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A bundled manual whose page shows a picture of 3840x2160 and `small` small
// ones, each a file of its own: from the help command until every picture
// the page decodes shows and the window has been painted with them.
void BM_ManualPictures(benchmark::State& state)
{
    QTemporaryDir folder;
    QImage large(3840, 2160, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    QByteArray page = "<p>Manual</p><img src=\"large.png\">";
    bool laidOut = large.save(folder.filePath(QStringLiteral("large.png")), "PNG");
    QList<QUrl> pictures{QUrl::fromLocalFile(folder.filePath(QStringLiteral("large.png")))};
    for (int i = 0; i < state.range(0); ++i) {
        QImage small(32, 32, QImage::Format_RGB32);
        small.fill(QColor::fromHsv(i % 360, 200, 200));
        const QString name = QStringLiteral("small%1.png").arg(i);
        laidOut = laidOut && small.save(folder.filePath(name), "PNG");
        page += "<img src=\"" + name.toUtf8() + "\">";
        pictures.append(QUrl::fromLocalFile(folder.filePath(name)));
    }
    QFile file(folder.filePath(QStringLiteral("helper22.html")));
    if (!laidOut || !file.open(QIODevice::WriteOnly) || file.write(page) < 0) {
        state.SkipWithError("could not lay out the manual");
        return;
    }
    file.close();
    double hold = 0;
    double endMs = 0;
    bool finished = false;
    for (auto _ : state) {
        ManualWindow opened(QUrl::fromLocalFile(file.fileName()));
        QWidget& window = opened.window;
        QTextBrowser* view = opened.view;
        PAWebManual& manual = opened.manual;
        bool loaded = false;
        QObject::connect(&manual, &PAWebManual::pageLoaded, [&] { loaded = true; });
        manual.openManual();
        hold = turnUntil(
            [&] {
                if (!loaded)
                    return false;
                // A paint asks for every picture, as the window shown does.
                (void)window.grab();
                QTextDocument* document = view->document();
                // Those past the page's count are left out.
                const auto decoded =
                    pictures.begin() + std::min<qsizetype>(pictures.size(), ManualDocument::kMostPictures);
                return std::all_of(pictures.begin(), decoded, [&](const QUrl& url) {
                    return !ManualDocument::isBlank(document->resource(QTextDocument::ImageResource, url));
                });
            },
            120000, &finished, &endMs);
        (void)window.grab();
    }
    if (!finished)
        state.SkipWithError("the pictures were not shown");
    countHold(state, hold, endMs);
}
BENCHMARK(BM_ManualPictures)
    ->ArgName("small")
    ->Arg(0)
    ->Arg(300)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Bundled manual pages that once took gigabytes or held the main thread for
// seconds: 64 pictures, each a file of its own holding the same small PNG
// that decodes to 3840x2160; 80 such pictures in "data:" addresses of the
// page (as many as a page of 1 MB holds); and tables nested 20 deep. From the help command until the page is
// painted, its pictures decoded and 2 s more have passed; run one case per
// process for its own peak.
void BM_ManualHostilePage(benchmark::State& state)
{
    QTemporaryDir folder;
    QImage large(3840, 2160, QImage::Format_Indexed8);
    large.setColorTable({qRgb(0, 100, 0)});
    large.fill(0);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        large.save(&buffer, "PNG");
    }
    QByteArray page = "<p>Manual</p>";
    int pictures = 0;
    switch (state.range(0)) {
    case 0:
        for (pictures = 0; pictures < 64; ++pictures) {
            const QString name = QStringLiteral("large%1.png").arg(pictures);
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
                state.SkipWithError("could not lay out the manual");
                return;
            }
            page += "<img src=\"" + name.toUtf8() + "\">";
        }
        break;
    case 1:
        for (pictures = 0; pictures < 80; ++pictures)
            page += "<img src=\"data:image/png;name=p" + QByteArray::number(pictures) + ";base64," +
                    png.toBase64() + "\">";
        break;
    default:
        for (int i = 0; i < 20; ++i)
            page += "<table border=\"1\"><tr><td>level " + QByteArray::number(i);
        page += "<p>innermost</p>";
        for (int i = 0; i < 20; ++i)
            page += "</td></tr></table>";
    }
    QFile file(folder.filePath(QStringLiteral("helper22.html")));
    if (!file.open(QIODevice::WriteOnly) || file.write(page) < 0) {
        state.SkipWithError("could not lay out the manual");
        return;
    }
    file.close();
    double hold = 0;
    double endMs = 0;
    bool finished = false;
    bool shown = false;
    for (auto _ : state) {
        ManualWindow opened(QUrl::fromLocalFile(file.fileName()));
        opened.window.resize(760, 600);
        bool loaded = false;
        QObject::connect(&opened.manual, &PAWebManual::pageLoaded, [&](const QUrl&, bool wasShown) {
            loaded = true;
            shown = wasShown;
            (void)opened.window.grab();
        });
        opened.manual.openManual();
        const auto decoded = [&] {
            const auto* document = qobject_cast<const ManualDocument*>(opened.view->document());
            return document ? document->picturesDecoded() : 0;
        };
        // A paint asks for every picture, as the window shown does; one
        // each 50 turns of the probe is as often as a screen would.
        int turns = 0;
        const auto paint = [&] {
            if (++turns % 50 == 0)
                (void)opened.window.grab();
        };
        hold = turnUntil(
            [&] {
                if (!loaded)
                    return false;
                paint();
                return !shown || decoded() >= std::min(pictures, 64);
            },
            120000, &finished, &endMs);
        // What is decoded after the first 64, or laid out late, counts too.
        QElapsedTimer settle;
        settle.start();
        bool settled = false;
        double settleMs = 0;
        hold = std::max(hold, turnUntil(
                                  [&] {
                                      paint();
                                      return settle.elapsed() > 2000;
                                  },
                                  120000, &settled, &settleMs));
        opened.pictures.waitForDone();
    }
    if (!finished)
        state.SkipWithError("the page did not end");
    state.counters["shown"] = shown;
    countHold(state, hold, endMs);
}
BENCHMARK(BM_ManualHostilePage)
    ->ArgName("page")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ManualPage(benchmark::State& state)
{
    const qint64 bytes = state.range(0) << 20;
    double hold = 0;
    double endMs = 0;
    bool finished = false;
    bool shown = true;
    qint64 sent = 0;
    for (auto _ : state) {
        // Told in front, or found as it comes.
        const QByteArray length =
            state.range(1) ? "Content-Length: " + QByteArray::number(bytes + 13) + "\r\n" : QByteArray();
        FloodServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + length + "\r\n<p>Manual</p>",
                           bytes);
        hold = openManual(server.url(QStringLiteral("/helper22")), &finished, &shown, &endMs);
        sent = server.sent;
    }
    if (!finished)
        state.SkipWithError("the load did not end");
    state.counters["shown"] = shown;
    state.counters["end_ms"] = endMs;
    state.counters["hold_ms"] = hold;
    state.counters["hold_goal_ms"] = 100;
    state.counters["served_MB"] = double(sent) / (1 << 20);
    state.counters["peak_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_ManualPage)
    ->ArgNames({"page_MB", "length_told"})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runAgentBenchmarks(argc, argv);
}
