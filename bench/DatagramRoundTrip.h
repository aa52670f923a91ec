#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The daemon's side of a round trip, one piece of code for every server it
// is timed against: the agent in the benchmark's process, the agent as a
// program, and the bare floor, a C echo server in a process of its own.
namespace roundtrip {

using Clock = std::chrono::steady_clock;

// The daemon's requests and the agent's answers are all this long.
constexpr int kDatagramSize = 128;

struct DatagramAddress
{
    sockaddr_un address{};
    socklen_t length = 0;
};

inline DatagramAddress datagramAddress(const QString& path)
{
    DatagramAddress result;
    result.address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(result.address.sun_path, bytes.constData(),
                std::min(static_cast<size_t>(bytes.size()), sizeof result.address.sun_path - 1));
    result.length = sizeof result.address;
    return result;
}

// A socket bound at `address`, its answers awaited for at most 5 s, so that
// a server that never answers fails the run instead of hanging it.
inline int boundDatagramSocket(const DatagramAddress& address)
{
    unlink(address.address.sun_path);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length);
    const timeval patience{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
}

inline QByteArray datagram(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.resize(kDatagramSize, '\0');
    return bytes;
}

// Sends `request` from `client` to `server` until `expected` comes back, at
// most `tries` times: what else the server sent before (a program's words to
// its daemon at start) is read past. False when it never came.
inline bool answered(int client, const DatagramAddress& server, const QByteArray& request,
                     const QByteArray& expected, int tries)
{
    char answer[kDatagramSize];
    while (recv(client, answer, sizeof answer, MSG_DONTWAIT) > 0) {
    }
    for (int i = 0; i < tries; ++i) {
        sendto(client, request.constData(), static_cast<size_t>(request.size()), 0,
               reinterpret_cast<const sockaddr*>(&server.address), server.length);
        for (;;) {
            const ssize_t received = recv(client, answer, sizeof answer, 0);
            if (received <= 0)
                return false;
            if (QByteArray(answer, static_cast<qsizetype>(received)) == expected)
                break;
        }
    }
    return true;
}

// Seconds per round trip of one `request` sent, then its answer awaited on
// the client's own bound socket, after a few unmeasured ones; NaN when the
// answer is not `expected`, infinity when one never came.
inline double timedRoundTrips(int client, const DatagramAddress& server, const QByteArray& request,
                              const QByteArray& expected, int rounds)
{
    if (!answered(client, server, request, expected, 10))
        return std::numeric_limits<double>::quiet_NaN();
    char answer[kDatagramSize];
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        sendto(client, request.constData(), static_cast<size_t>(request.size()), 0,
               reinterpret_cast<const sockaddr*>(&server.address), server.length);
        if (recv(client, answer, sizeof answer, 0) <= 0)
            return std::numeric_limits<double>::infinity();
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return elapsed.count() / rounds;
}

// The floor: the C echo server built with the benchmarks
// (PALISOR_BENCH_ECHO_PATH), in a process of its own, on the same kind of
// socket the agent binds.
class EchoProcess
{
public:
    // With `count`, the plainest reader of that many datagrams instead,
    // which answers none and ends once it has them all.
    explicit EchoProcess(const QString& program, qint64 count = 0)
        : m_dir(QStringLiteral("/tmp/palisor-bench.XXXXXX"))
        , m_server(datagramAddress(m_dir.filePath(QStringLiteral("echo"))))
        , m_client(boundDatagramSocket(datagramAddress(m_dir.filePath(QStringLiteral("client")))))
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{path()};
        if (count > 0)
            arguments.append(QString::number(count));
        m_process.start(program, arguments);
        m_process.waitForStarted();
        for (int i = 0; i < 5000 && !QFile::exists(path()); ++i)
            QThread::usleep(1000);
    }

    ~EchoProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
        close(m_client);
    }

    QString path() const { return m_dir.filePath(QStringLiteral("echo")); }

    // The reader has had all its datagrams.
    bool waitForFinished() { return m_process.waitForFinished(120000) && m_process.exitCode() == 0; }

    // Seconds per round trip of `request`; NaN or infinity as timedRoundTrips.
    double roundTripSeconds(const QByteArray& request, int rounds)
    {
        return timedRoundTrips(m_client, m_server, request, request, rounds);
    }

private:
    QTemporaryDir m_dir;
    DatagramAddress m_server;
    int m_client;
    QProcess m_process;
};

// Times the floor and the agent with 100 and with 10,000 apps in turn, each
// a function returning seconds per round trip, the best of five runs each,
// so that a busy moment of the machine does not land on one side of a ratio;
// then prints the figures with their goals. A failed run (NaN or infinity)
// spoils the best.
template <typename Bare, typename Small, typename Large>
void timeAgainstTheFloor(benchmark::State& state, Bare bare, Small small, Large large)
{
    auto best = [](double a, double b) { return std::isfinite(b) ? std::min(a, b) : b; };
    double bareSeconds = 1e9, apps100 = 1e9, apps10000 = 1e9;
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            bareSeconds = best(bareSeconds, bare());
            apps100 = best(apps100, small());
            apps10000 = best(apps10000, large());
        }
        if (!std::isfinite(bareSeconds) || !std::isfinite(apps100) || !std::isfinite(apps10000)) {
            state.SkipWithError("a server did not load, answered otherwise or not at all");
            return;
        }
        state.SetIterationTime(apps10000);
    }
    state.counters["bare_us"] = bareSeconds * 1e6;
    state.counters["apps100_us"] = apps100 * 1e6;
    state.counters["apps10000_us"] = apps10000 * 1e6;
    state.counters["apps100_over_bare"] = apps100 / bareSeconds;
    state.counters["ours_over_bare"] = apps10000 / bareSeconds;
    state.counters["ours_over_bare_goal"] = 3;
    state.counters["ours_over_bare_aim"] = 1.5;
    state.counters["apps10000_over_apps100"] = apps10000 / apps100;
    state.counters["apps10000_over_apps100_goal"] = 1.2;
}

} // namespace roundtrip
