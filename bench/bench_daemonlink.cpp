#include "app/MainInterface.h"
#include "bench/AgentBenchmarkMain.h"
#include "bench/DatagramRoundTrip.h"
#include "bench/QuietCenter.h"
#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PAConfigurationRecords.h"
#include "core/SharedState.h"
#include "daemonlink/PAAppsIndex.h"
#include "daemonlink/PASavedRuleDecision.h"
#include "daemonlink/managesocketagent.h"
#include "platform/AlertPresenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "setup/PAPresetsController.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using roundtrip::boundDatagramSocket;
using roundtrip::datagram;
using roundtrip::datagramAddress;
using roundtrip::DatagramAddress;

static_assert(roundtrip::kDatagramSize == managesocketagent::kDatagramSize);

// The floor: a C echo server in a process of its own, on the same kind of
// socket, timed by the same client as the agent.
double bareRoundTripSeconds(int rounds)
{
    roundtrip::EchoProcess echo(QStringLiteral(PALISOR_BENCH_ECHO_PATH));
    return echo.roundTripSeconds(datagram(QStringLiteral("1 10.0.0.5 443 4242 TCP 4 0")), rounds);
}

// --- The agent.

// A saved configuration of `apps` managed apps as users have them: bundles
// with a few binaries and command-line tools, each with addresses, networks
// and ports among its matches and every state among them; the deciding app,
// a tool that passes, last.
QByteArray configurationFile(int apps, const QString& target)
{
    QVariantList records{PAConfigurationRecords::preferencesRecord()};
    for (int i = 0; i < apps - 1; ++i) {
        const bool bundle = i % 2 == 0;
        const QString name =
            bundle ? QStringLiteral("Application %1.app").arg(i) : QStringLiteral("tool-%1").arg(i);
        const QString path =
            bundle ? QStringLiteral("/Applications/") + name : QStringLiteral("/usr/local/bin/") + name;
        const QStringList binaries =
            bundle
                ? QStringList{name + QLatin1Char('/'), QStringLiteral("%1 Helper.app/").arg(name.chopped(4)),
                              QStringLiteral("%1 Updater.xpc/").arg(name.chopped(4))}
                : QStringList{path};
        QVariantList matches;
        for (int m = 0; m < 10; ++m) {
            const QChar side = m % 2 == 0 ? QLatin1Char('@') : QLatin1Char('#');
            switch (m % 3) {
            case 0:
                matches.append(side +
                               QStringLiteral("10.%1.%2.%3").arg(i % 256).arg(m).arg((i * 7 + m) % 256));
                break;
            case 1:
                matches.append(side + QStringLiteral("172.%1.%2.0/24").arg(16 + i % 16).arg(m));
                break;
            default:
                matches.append(side + QString::number(1000 + m * 100 + i % 100));
                break;
            }
        }
        records.append(QVariantMap{{"PalisorClassName", QStringLiteral("PAApplication")},
                                   {"appName", name},
                                   {"appPath", path},
                                   {"appBinaries", binaries},
                                   {"appIsBundle", bundle},
                                   {"appIsBlockedOrAllowed", qlonglong(i % 5)},
                                   {"appMatches", matches}});
    }
    records.append(QVariantMap{{"PalisorClassName", QStringLiteral("PAApplication")},
                               {"appName", QFileInfo(target).fileName()},
                               {"appPath", target},
                               {"appBinaries", QStringList{target}},
                               {"appIsBundle", false},
                               {"appIsBlockedOrAllowed", qlonglong(0)},
                               {"appMatches", QVariantList{}}});
    return PropertyList::toData(records, PropertyList::Format::Binary);
}

// The agent as it runs: its configuration loaded by its own loader, its
// receive loop on its own thread, a real process asking.
class AgentRig
{
public:
    explicit AgentRig(int apps)
        : m_root(QStringLiteral("/tmp/palisor-bench.XXXXXX"))
    {
        qputenv("PALISOR_ROOT", m_root.path().toLocal8Bit());
        QDir().mkpath(m_root.filePath(QStringLiteral("var/run/palisor/agent")));
        const QString program = m_root.filePath(QStringLiteral("bin/target-program"));
        QDir().mkpath(QFileInfo(program).absolutePath());
        QFile::copy(QStringLiteral("/bin/sleep"), program);
        m_child.start(program, {QStringLiteral("600")});
        m_child.waitForStarted();
        m_pid = m_child.processId();
        // The exec must be through before the path is looked up.
        while (QFileInfo(QStringLiteral("/proc/%1/exe").arg(m_pid)).symLinkTarget() != program)
            std::this_thread::yield();

        DistributedNotificationCenter::setDefaultCenter(&m_center);
        m_interface = std::make_unique<MainInterface>();
        const QString configuration = m_root.filePath(QStringLiteral("palisor.conf"));
        QFile file(configuration);
        if (file.open(QIODevice::WriteOnly))
            file.write(configurationFile(apps, program));
        file.close();
        m_loaded =
            m_interface->configuration()->loadConf(configuration) && sharedAppsLibrary.size() == size_t(apps);
        enableNotifications = true;

        m_daemon = boundDatagramSocket(datagramAddress(managesocketagent::daemonSocketPath()));
        QString error;
        managesocketagent::setUpSocket(&error);
        managesocketagent* endpoint = m_interface->socketAgent();
        m_loop = std::thread([endpoint] { endpoint->receiveLoop(); });
        m_request = datagram(QStringLiteral("1 10.0.0.5 443 %1 TCP 4 0").arg(m_pid));
        // The deciding app passes: its state answers.
        m_answer = datagram(QStringLiteral("1 10.0.0.5 443 %1 TCP 4 0 0 # #").arg(m_pid));
    }

    ~AgentRig()
    {
        managesocketagent::stopReceiving();
        m_loop.join();
        close(m_daemon);
        m_interface.reset();
        DistributedNotificationCenter::setDefaultCenter(nullptr);
        m_child.kill();
        m_child.waitForFinished();
        sharedAppsLibrary.clear();
        qunsetenv("PALISOR_ROOT");
    }

    bool loaded() const { return m_loaded; }
    qint64 pid() const { return m_pid; }
    MainInterface& interface() { return *m_interface; }
    // The daemon's socket: requests leave from it and answers come to it.
    int daemonSocket() const { return m_daemon; }

    // Timed from a client thread as the daemon would, while the main thread
    // waits in its event loop.
    double roundTripSeconds(int rounds)
    {
        QEventLoop loop;
        double seconds = 0;
        const DatagramAddress agent = datagramAddress(managesocketagent::agentSocketPath());
        std::thread client([&] {
            seconds = roundtrip::timedRoundTrips(m_daemon, agent, m_request, m_answer, rounds);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        client.join();
        return seconds;
    }

private:
    QTemporaryDir m_root;
    QProcess m_child;
    qint64 m_pid = 0;
    QuietCenter m_center;
    std::unique_ptr<MainInterface> m_interface;
    bool m_loaded = false;
    int m_daemon = -1;
    std::thread m_loop;
    QByteArray m_request;
    QByteArray m_answer;
};

// Seconds per round trip of an agent holding `apps` managed apps; NaN when
// its configuration did not load or it answered otherwise.
double agentRoundTripSeconds(int apps, int rounds)
{
    AgentRig rig(apps);
    return rig.loaded() ? rig.roundTripSeconds(rounds) : std::numeric_limits<double>::quiet_NaN();
}

void savedRuleAnswerRoundTrip(benchmark::State& state)
{
    constexpr int rounds = 2000;
    roundtrip::timeAgainstTheFloor(
        state, [] { return bareRoundTripSeconds(rounds); }, [] { return agentRoundTripSeconds(100, rounds); },
        [] { return agentRoundTripSeconds(10000, rounds); });
}
BENCHMARK(savedRuleAnswerRoundTrip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// The first sheet the agent begins, and when; no dialog shows.
class SheetClock : public AlertPresenter
{
public:
    void beginSheet(const Alert&, QObject*, std::function<void(AlertResult)>) override
    {
        if (!m_shown)
            m_shown = std::chrono::steady_clock::now();
    }
    AlertResult runModal(const Alert&) override { return {}; }
    const std::optional<std::chrono::steady_clock::time_point>& shown() const { return m_shown; }

private:
    std::optional<std::chrono::steady_clock::time_point> m_shown;
};

// A strategy picked while the daemon floods the agent at full speed, alerts
// off, with 1,000 saved apps and every request decided on the main thread
// (more come than it decides, so some always wait there): the time from the
// pick to its options sheet, and every request still answered once and in
// order. The pick waits only for the requests that were waiting when it came.
void strategyPickedDuringAFlood(benchmark::State& state)
{
    constexpr int kRequests = 200000;
    AgentRig rig(1000);
    if (!rig.loaded()) {
        state.SkipWithError("the configuration did not load");
        return;
    }
    enableNotifications = false;
    userDefaults().setBool(true, QStringLiteral("DoNotDisplayWarningWhenStartingStrategy"));
    SheetClock sheets;
    AlertPresenter::setShared(&sheets);
    const QString requestText =
        QStringLiteral("%1 10.0.0.5 443 ") + QString::number(rig.pid()) + QStringLiteral(" TCP 4 0");

    const int fd = rig.daemonSocket();
    const DatagramAddress agent = datagramAddress(managesocketagent::agentSocketPath());
    // Short waits, so that a run that goes wrong still ends.
    const timeval patience{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char earlier[roundtrip::kDatagramSize];
    while (recv(fd, earlier, sizeof earlier, MSG_DONTWAIT) > 0) {
    }
    std::atomic<bool> stop{false};
    std::vector<QByteArray> requests;
    requests.reserve(kRequests);
    for (int serial = 1; serial <= kRequests; ++serial)
        requests.push_back(datagram(requestText.arg(serial)));
    std::thread daemon([&] {
        for (const QByteArray& request : requests) {
            if (stop.load())
                break;
            // A send waits while the agent's socket is full, as the daemon's
            // does.
            while (sendto(fd, request.constData(), size_t(request.size()), 0,
                          reinterpret_cast<const sockaddr*>(&agent.address), agent.length) < 0 &&
                   (errno == EAGAIN || errno == EINTR) && !stop.load()) {
            }
        }
    });
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        char answer[roundtrip::kDatagramSize + 1];
        while (answered.load() < kRequests && !stop.load()) {
            const ssize_t received = recv(fd, answer, roundtrip::kDatagramSize, 0);
            if (received <= 0)
                continue;
            answer[received] = '\0';
            const int next = answered.load() + 1;
            if (QString::fromUtf8(answer) != requestText.arg(next) + QStringLiteral(" 0 # #"))
                ++wrong;
            answered = next;
        }
    });
    const auto processUntil = [](const std::function<bool()>& done, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };

    double pickSeconds = std::numeric_limits<double>::quiet_NaN();
    int waitingAtPick = 0;
    int answeredAtSheet = 0;
    // Picked once the flood is under way and requests wait on the main
    // thread.
    if (processUntil(
            [&] { return answered.load() >= kRequests / 10 && synchronizedQueue().pendingCount() >= 100; },
            120)) {
        waitingAtPick = synchronizedQueue().pendingCount();
        const auto picked = std::chrono::steady_clock::now();
        rig.interface().presetsController()->choosePreset(3, QString());
        if (processUntil([&] { return sheets.shown().has_value(); }, 300)) {
            pickSeconds = std::chrono::duration<double>(*sheets.shown() - picked).count();
            answeredAtSheet = answered.load();
        }
    }
    processUntil([&] { return answered.load() >= kRequests; }, 300);
    stop = true;
    daemon.join();
    reader.join();
    AlertPresenter::setShared(nullptr);

    for (auto _ : state)
        state.SetIterationTime(pickSeconds);
    state.counters["requests"] = kRequests;
    state.counters["answered_in_order"] = answered.load() - wrong.load();
    state.counters["wrong_or_out_of_order"] = wrong.load();
    state.counters["waiting_at_pick"] = waitingAtPick;
    state.counters["answered_before_sheet"] = answeredAtSheet;
    if (std::isnan(pickSeconds))
        state.SkipWithError("no strategy picked while requests waited, or its sheet never showed");
    else if (answered.load() != kRequests || wrong.load() != 0)
        state.SkipWithError("a request was not answered once, rightly and in order");
}
BENCHMARK(strategyPickedDuringAFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Where the time goes.
void handOverToTheMainThread(benchmark::State& state)
{
    for (auto _ : state) {
        std::atomic<bool> ran{false};
        std::thread([&] { synchronizedQueue().asyncBarrier([&] { ran = true; }); }).join();
        while (!ran)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(handOverToTheMainThread)->Unit(benchmark::kMicrosecond);

void processLookUps(benchmark::State& state)
{
    AgentRig rig(1);
    managesocketagent endpoint;
    for (auto _ : state) {
        benchmark::DoNotOptimize(endpoint.infoprocess(static_cast<uint32_t>(rig.pid())));
        benchmark::DoNotOptimize(endpoint.infoRootProcess(static_cast<uint32_t>(rig.pid())));
    }
}
BENCHMARK(processLookUps)->Unit(benchmark::kMicrosecond);

void decision(benchmark::State& state)
{
    AgentRig rig(static_cast<int>(state.range(0)));
    const QString path = QFileInfo(QStringLiteral("/proc/%1/exe").arg(rig.pid())).symLinkTarget();
    const QString request = QStringLiteral("1 10.0.0.5 443 %1 TCP 4 0").arg(rig.pid());
    for (auto _ : state) {
        // The request road's own decision, on the index it keeps current.
        const PASavedRuleDecision answer = PASavedRuleDecision::decide(
            request, path, true, QStringLiteral("10.0.0.5"), QStringLiteral("443"), PAAppsIndex::current());
        benchmark::DoNotOptimize(answer.answers.size());
    }
}
BENCHMARK(decision)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runAgentBenchmarks(argc, argv);
}
