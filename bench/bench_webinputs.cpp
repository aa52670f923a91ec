#include "PeakMemory.h"
#include "bench/AgentBenchmarkMain.h"
#include "core/ManualDocument.h"
#include "core/SharedState.h"
#include "platform/ConcurrentQueue.h"
#include "setup/PAUpdateController.h"
#include "setup/PAWebManual.h"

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
// (peak_MB); run one case per process for its own peak.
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
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, head, fillerBytes, chunkBytes] {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0)
                return;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t count = ::recv(peer, buffer, sizeof buffer, 0);
                if (count <= 0)
                    break;
                request.append(buffer, count);
            }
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
