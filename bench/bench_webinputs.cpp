#include "PeakMemory.h"
#include "bench/AgentBenchmarkMain.h"
#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "setup/PAUpdateController.h"
#include "support/LoopbackSockets.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// What the web can hand the agent's update check: a version reply of 1 GB,
// served on 127.0.0.1 by a plain socket thread. Each reports the time to
// the end of the check (end_ms; real_time adds the server's end), the
// longest the main thread went without turning its event loop meanwhile
// (hold_ms, goal 100) and the process's peak resident memory (peak_MB); run
// one case per process for its own peak. BM_HostileUpdateReply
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

} // namespace

int main(int argc, char** argv)
{
    return runAgentBenchmarks(argc, argv);
}
