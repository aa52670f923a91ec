#include "bench/AgentBenchmarkMain.h"
#include "bench/ConnectionRecord.h"
#include "bench/DatagramRoundTrip.h"
#include "mainwindow/PAConnectionsModel.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The real PalisorAgent started as the login helper starts it, offscreen, in
// a system root of its own with the simulated daemon and a saved
// configuration of 100 or 10,000 apps (10 binaries and 10 matches each), the
// last of them a running program's: how long until its daemon socket takes a
// datagram and until the first saved-rule request is answered, how much
// memory it holds once loaded with its main window up, and the saved-rule
// round trip as the daemon times it, against a C echo server in a process of
// its own timed by the same client.
namespace {

using roundtrip::DatagramAddress;

QByteArray configuration(int applicationCount, const QString& target)
{
    QVariantList records{QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")},
                                     {"enableNotifications", true},
                                     {"automaticXPC", true}}};
    for (int i = 0; i < applicationCount - 1; ++i) {
        QVariantList binaries;
        QVariantList matches;
        for (int b = 0; b < 10; ++b)
            binaries.append(
                QStringLiteral("/Applications/Application %1.app/Contents/MacOS/tool%2").arg(i).arg(b));
        for (int m = 0; m < 10; ++m)
            matches.append(m % 2 == 0
                               ? QStringLiteral("@10.%1.%2.%3").arg(i % 256).arg(m).arg((i * 7 + m) % 256)
                               : QStringLiteral("#_range%1:%2").arg(1000 * m).arg(1000 * m + i % 1000));
        records.append(QVariantMap{{"PalisorClassName", QStringLiteral("PAApplication")},
                                   {"appName", QStringLiteral("Application %1.app").arg(i)},
                                   {"appPath", QStringLiteral("/Applications/Application %1.app").arg(i)},
                                   {"appBinaries", binaries},
                                   {"appIsBundle", true},
                                   {"appIsBlockedOrAllowed", qlonglong(i % 5)},
                                   {"appMatches", matches}});
    }
    // The deciding app, a tool that passes: its state answers.
    records.append(QVariantMap{{"PalisorClassName", QStringLiteral("PAApplication")},
                               {"appName", QFileInfo(target).fileName()},
                               {"appPath", target},
                               {"appBinaries", QVariantList{target}},
                               {"appIsBundle", false},
                               {"appIsBlockedOrAllowed", qlonglong(0)},
                               {"appMatches", QVariantList{}}});
    return PropertyList::toData(
        QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PalisorConfiguration")},
                                 {"PalisorConfiguration", KeyedArchive::archive(records)},
                                 {"PalisorVersion", QStringLiteral("1.0.0")}}},
        PropertyList::Format::Binary);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An installed system as the agent's readiness check looks at it, as the
// demo lays it out; the simulator is the running daemon.
bool layOut(const QString& root, int applicationCount, const QString& target)
{
    const QString kext = root + QStringLiteral("/Library/Extensions/palisornke.kext/Contents/Info.plist");
    const QString daemon = root + QStringLiteral("/Library/LaunchDaemons/zz.tolvane.palisorafd.plist");
    const QString agentFolder = root + QStringLiteral("/var/run/palisor/agent");
    if (!writeFile(kext, PropertyList::toData(QVariantMap{{"CFBundleVersion", QStringLiteral("2.1.0")}})) ||
        !writeFile(daemon,
                   PropertyList::toData(QVariantMap{{"Label", QStringLiteral("zz.tolvane.palisorafd")}})) ||
        !QDir().mkpath(root + QStringLiteral("/sys/module/palisornke")) || !QDir().mkpath(agentFolder) ||
        !QDir().mkpath(root + QStringLiteral("/home")))
        return false;
    for (const QString& folder : {root + QStringLiteral("/var/run/palisor"), agentFolder})
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    return writeFile(root + QStringLiteral("/etc/palisor.conf"), configuration(applicationCount, target));
}

double residentMB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

template <typename Done> bool waitFor(Done done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::usleep(200);
    }
    return true;
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(2000);
}

// One installed system: its root, a private bus, the simulated daemon, a
// running program the last app names, and the agent when started. The bench
// is the daemon's side of the request socket: the simulator runs (the
// agent's readiness check looks for it), but its socket's path is taken
// over by the timing client, where the agent sends its answers.
class AgentSystem
{
public:
    explicit AgentSystem(int applicationCount)
    {
        QByteArray pattern("/tmp/palisor-bench.XXXXXX");
        if (!mkdtemp(pattern.data()))
            return;
        m_root = QString::fromLocal8Bit(pattern);
        const QString target = m_root + QStringLiteral("/bin/target-program");
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(QStringLiteral("/bin/sleep"), target);
        m_target.start(target, {QStringLiteral("600")});
        if (!m_target.waitForStarted() || !layOut(m_root, applicationCount, target))
            return;
        // The exec must be through before the agent looks the path up.
        waitFor(
            [&] {
                return QFileInfo(QStringLiteral("/proc/%1/exe").arg(m_target.processId())).symLinkTarget() ==
                       target;
            },
            5000);

        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        if (!m_bus.waitForReadyRead(10000))
            return;
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("PALISOR_ROOT"), m_root);
        m_environment.insert(QStringLiteral("HOME"), m_root + QStringLiteral("/home"));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/home/.config"));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("PALISOR_DBUS_ADDRESS"),
                             QString::fromLocal8Bit(m_bus.readLine().trimmed()));

        m_daemon.setProcessEnvironment(m_environment);
        m_daemon.setStandardOutputFile(QProcess::nullDevice());
        m_daemon.start(QStringLiteral(PALISOR_BENCH_DAEMON_PATH),
                       {QStringLiteral("--timeout"), QStringLiteral("0"), QStringLiteral("--quiet")});
        const QString daemonSocket = m_root + QStringLiteral("/var/run/palisor/.zz.tolvane.palisor.agentc");
        if (!waitFor([&] { return QFile::exists(daemonSocket); }, 10000))
            return;
        m_client = roundtrip::boundDatagramSocket(roundtrip::datagramAddress(daemonSocket));
        m_agentAddress = roundtrip::datagramAddress(agentSocket());
        const qint64 pid = m_target.processId();
        m_request = roundtrip::datagram(QStringLiteral("1 10.0.0.5 443 %1 TCP 4 0").arg(pid));
        m_answer = roundtrip::datagram(QStringLiteral("1 10.0.0.5 443 %1 TCP 4 0 0 # #").arg(pid));
        m_ready = m_client >= 0;
    }

    ~AgentSystem()
    {
        stop(m_agent);
        stop(m_daemon);
        stop(m_bus);
        m_target.kill();
        m_target.waitForFinished();
        if (m_client >= 0)
            close(m_client);
        if (!m_root.isEmpty())
            QDir(m_root).removeRecursively();
    }

    bool ready() const { return m_ready; }
    QString root() const { return m_root; }
    qint64 targetPid() const { return m_target.processId(); }
    qint64 agentPid() const { return m_agent.processId(); }

    // Settings the agent reads at start, as the user left them.
    bool setUserDefaults(const QVariantMap& values) const
    {
        return writeFile(m_root + QStringLiteral("/home/.config/zz.tolvane.PalisorAgent.plist"),
                         PropertyList::toData(values));
    }

    QByteArray logText() const
    {
        QFile file(log());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the agent and sends the saved-rule request the moment its
    // socket appears. False, with `error` set, when it never opened its
    // socket or never gave the saved answer.
    bool start(const char** error)
    {
        stop(m_agent);
        QFile::remove(agentSocket());
        QFile::remove(log());
        m_agent.setProcessEnvironment(m_environment);
        m_agent.setStandardOutputFile(m_root + QStringLiteral("/agent.out"));
        m_agent.setStandardErrorFile(m_root + QStringLiteral("/agent.err"));
        const auto start = std::chrono::steady_clock::now();
        m_agent.start(QStringLiteral(PALISOR_BENCH_AGENT_PATH), {});
        if (!waitFor([&] { return QFile::exists(agentSocket()); }, 30000)) {
            *error = "the agent never opened its socket";
            return false;
        }
        startToSocket = std::chrono::steady_clock::now() - start;
        // What the agent tells its daemon before its first answer is not the
        // answer.
        if (!roundtrip::answered(m_client, m_agentAddress, m_request, m_answer, 1)) {
            *error = "the agent did not give the saved answer to its first request within 5 s";
            return false;
        }
        startToFirstAnswer = std::chrono::steady_clock::now() - start;
        return true;
    }

    // Without a tray the agent shows its main window after asking for one
    // for a while (30 times a second apart).
    bool waitForShownWindow()
    {
        return waitFor([&] { return logText().contains("showing the main window"); }, 60000);
    }

    double residentMB() const { return ::residentMB(m_agent.processId()); }

    double roundTripSeconds(int rounds)
    {
        return roundtrip::timedRoundTrips(m_client, m_agentAddress, m_request, m_answer, rounds);
    }

    std::chrono::duration<double> startToSocket{};
    std::chrono::duration<double> startToFirstAnswer{};

private:
    QString agentSocket() const
    {
        return m_root + QStringLiteral("/var/run/palisor/agent/.zz.tolvane.palisor.agents");
    }
    QString log() const { return m_root + QStringLiteral("/home/Library/Logs/palisor.log"); }

    QString m_root;
    bool m_ready = false;
    QProcess m_target;
    QProcess m_bus;
    QProcess m_daemon;
    QProcess m_agent;
    QProcessEnvironment m_environment;
    int m_client = -1;
    DatagramAddress m_agentAddress;
    QByteArray m_request;
    QByteArray m_answer;
};

void agentStartAndMemory(benchmark::State& state)
{
    AgentSystem system(static_cast<int>(state.range(0)));
    if (!system.ready()) {
        state.SkipWithError("the system could not be laid out (root, private bus, simulated daemon)");
        return;
    }
    for (auto _ : state) {
        // The median of three starts: a start is a single event, and one busy
        // moment of the machine would make it.
        std::vector<double> toSocket;
        std::vector<double> toFirstAnswer;
        const char* error = nullptr;
        while (toFirstAnswer.size() < 3 && system.start(&error)) {
            toSocket.push_back(system.startToSocket.count());
            toFirstAnswer.push_back(system.startToFirstAnswer.count());
        }
        if (error) {
            state.SkipWithError(error);
            break;
        }
        std::sort(toSocket.begin(), toSocket.end());
        std::sort(toFirstAnswer.begin(), toFirstAnswer.end());
        if (!system.waitForShownWindow()) {
            state.SkipWithError("the main window was never shown");
            break;
        }
        // Let the shown window paint before its memory is read.
        QThread::msleep(500);
        const double rss = system.residentMB();
        state.SetIterationTime(toFirstAnswer[1]);
        state.counters["start_to_socket_s"] = toSocket[1];
        state.counters["start_to_first_answer_s"] = toFirstAnswer[1];
        state.counters["start_to_first_answer_s_goal"] = 0.3;
        state.counters["rss_MB"] = rss;
        state.counters["rss_MB_goal"] = 60;
    }
}
BENCHMARK(agentStartAndMemory)
    ->ArgName("apps")
    ->Arg(100)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The round trip a connection waits for, measured from outside: the agents
// with 100 and 10,000 apps and the echo process are all up at once, settled
// with their windows shown, and timed in turn.
void agentSavedRuleRoundTrip(benchmark::State& state)
{
    constexpr int rounds = 2000;
    AgentSystem small(100);
    AgentSystem large(10000);
    if (!small.ready() || !large.ready()) {
        state.SkipWithError("the system could not be laid out (root, private bus, simulated daemon)");
        return;
    }
    const char* error = nullptr;
    if (!small.start(&error) || !large.start(&error)) {
        state.SkipWithError(error);
        return;
    }
    small.waitForShownWindow();
    large.waitForShownWindow();
    roundtrip::EchoProcess echo(QStringLiteral(PALISOR_BENCH_ECHO_PATH));
    const QByteArray request = roundtrip::datagram(QStringLiteral("1 10.0.0.5 443 4242 TCP 4 0"));
    roundtrip::timeAgainstTheFloor(
        state, [&] { return echo.roundTripSeconds(request, rounds); },
        [&] { return small.roundTripSeconds(rounds); }, [&] { return large.roundTripSeconds(rounds); });
}
BENCHMARK(agentSavedRuleRoundTrip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// --- The connections log of the program as a user runs it, its window
// shown, one live process reported on by one sender, with a lifetime that
// keeps every row. The agent drops what waits past its bound rather than let
// the daemon's requests wait, so its rate is the fastest steady pace it takes
// without dropping: a ladder of paces, each rung 20,000 reports, up to the
// first that drops. The C reader (the echo program given a count), fed by the
// same sender, takes them as fast as it can.

int droppedEpisodes(const AgentSystem& system)
{
    return system.logText().count("later ones are dropped");
}

// The agent's processor time so far, in clock ticks.
qint64 processorTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command's closing parenthesis: utime is field 14, stime 15.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Waits until the agent has had nothing to do for a quarter of a second:
// what it was sent is listed.
void waitForIdle(qint64 pid)
{
    const auto start = std::chrono::steady_clock::now();
    auto lastWork = start;
    qint64 ticks = processorTicks(pid);
    while (std::chrono::steady_clock::now() - lastWork < std::chrono::milliseconds(250) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        QThread::msleep(10);
        const qint64 now = processorTicks(pid);
        if (now != ticks)
            lastWork = std::chrono::steady_clock::now();
        ticks = now;
    }
}

// Sends reports `first` to `first + count` about `pid` to the socket at
// `path`, `perSecond` of them a second (0: as fast as the socket takes them),
// each send waiting for room in its queue. Seconds it took, or -1 when the
// socket would not take them.
double sendReports(const QString& path, qint64 first, qint64 count, double perSecond, qint64 pid,
                   const QByteArray& program)
{
    const DatagramAddress address = roundtrip::datagramAddress(path);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool sent = connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0;
    const auto start = std::chrono::steady_clock::now();
    for (qint64 n = 0; n < count && sent; ++n) {
        if (perSecond > 0 && n % 100 == 0)
            std::this_thread::sleep_until(start + std::chrono::duration<double>(n / perSecond));
        const QByteArray record = connectionRecord(first + n, pid, program);
        sent = send(fd, record.constData(), size_t(record.size()), MSG_NOSIGNAL) == record.size();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    close(fd);
    return sent ? seconds.count() : -1;
}

void agentConnectionsLog(benchmark::State& state)
{
    // As many reports as the log keeps rows, at 10,000 a second.
    constexpr qint64 rows = PAConnectionsModel::kMostRows;
    constexpr qint64 rung = 20000;
    AgentSystem system(100);
    if (!system.ready() || !system.setUserDefaults({{"connectionsTTL", 3600.0}})) {
        state.SkipWithError("the system could not be laid out (root, private bus, simulated daemon)");
        return;
    }
    const QString reportSocket =
        system.root() + QStringLiteral("/var/run/palisor/agent/.zz.tolvane.palisor.raw.%1").arg(getuid());
    const QByteArray program = QFile::encodeName(system.root() + QStringLiteral("/bin/target-program"));
    const qint64 pid = system.targetPid();
    for (auto _ : state) {
        const char* error = nullptr;
        if (!system.start(&error)) {
            state.SkipWithError(error);
            break;
        }
        system.waitForShownWindow();
        QThread::msleep(500);
        if (!waitFor([&] { return QFile::exists(reportSocket); }, 10000)) {
            state.SkipWithError("the agent never opened its report socket");
            break;
        }
        const double before = system.residentMB();
        if (sendReports(reportSocket, 0, rows, 10000, pid, program) < 0) {
            state.SkipWithError("the agent's report socket did not take the reports");
            break;
        }
        waitForIdle(system.agentPid());
        const double grownMB = system.residentMB() - before;
        const bool droppedAtDesignLoad = droppedEpisodes(system) > 0;

        double fastest = 0;
        qint64 sent = rows;
        for (double pace = 5000; pace <= 500000; pace *= 1.2, sent += rung) {
            const int dropsBefore = droppedEpisodes(system);
            if (sendReports(reportSocket, sent, rung, pace, pid, program) < 0)
                break;
            waitForIdle(system.agentPid());
            if (droppedEpisodes(system) != dropsBefore)
                break;
            fastest = pace;
        }

        roundtrip::EchoProcess reader(QStringLiteral(PALISOR_BENCH_ECHO_PATH), rows);
        const double readerSeconds = sendReports(reader.path(), 0, rows, 0, pid, program);
        if (readerSeconds < 0 || !reader.waitForFinished()) {
            state.SkipWithError("the C reader did not take the reports");
            break;
        }

        state.SetIterationTime(fastest > 0 ? rows / fastest : 0);
        state.counters["bytes_per_row"] = grownMB * 1024 * 1024 / rows;
        state.counters["bytes_per_row_goal"] = 500;
        // The rows are fewer than the reports: bytes_per_row is too low.
        state.counters["dropped_at_10000_per_s"] = droppedAtDesignLoad ? 1 : 0;
        state.counters["reports_per_s"] = fastest;
        state.counters["recv_reports_per_s"] = rows / readerSeconds;
        state.counters["ours_over_recv"] = fastest * readerSeconds / rows;
        state.counters["ours_over_recv_goal"] = 0.25;
    }
}
BENCHMARK(agentConnectionsLog)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runAgentBenchmarks(argc, argv);
}
