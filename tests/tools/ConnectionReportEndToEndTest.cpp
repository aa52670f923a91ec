/*
 * These tests start the agent's objects under a fixture root and check how connection reports
 * become connection rows and "[CONN]" log lines. Reports are sent through a simulated daemon,
 * through raw kernel-event records, or by running the simulator program. Reports refer to live or
 * exited child processes, so the reported pid either resolves to a path or fails. SetUp prepares
 * the run folder, announces the only instance and waits for the report reader. Every test depends
 * on that reader being up before anything is sent, and TearDown expects it stopped again.
 */
#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "core/SharedState.h"
#include "daemonlink/Socketcon.h"
#include "mainwindow/PAConnectionController.h"
#include "palisorafd-sim/SimulatedDaemon.h"
#include "platform/KernelEventSocket.h"
#include "platform/UnixSocket.h"
#include "support/CapturedLog.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"
#include "support/SleepingChildren.h"
#include "support/widgets/AgentFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The agent's objects wired as at start, reading the kernel-event socket of
// its root, and reports sent to it as the connection-report extension sends
// them, for real processes.
class ConnectionReportEndToEndTest : public AgentFixture
{
protected:
    void SetUp() override
    {
        // The run folder as the daemon lays it out, before the reader starts.
        const QString folder = rootPath(QStringLiteral("/var/run/palisor/agent"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), 01777);
        AgentFixture::SetUp();
        // Report lines are logged only while this flag is on; NoLinesWhileLoggingToFileIsOff
        // clears it to check the opposite.
        loggaSuFile = true;
        // As the launch does once it finds no other agent running.
        emit m_interface->appDelegate()->onlyInstance();
        // Reports sent before the reader runs would find nothing bound at its path, so each test
        // starts only once it reads.
        ASSERT_TRUE(processEventsUntil([] { return Socketcon::isReading(); }));
    }

    void TearDown() override
    {
        AgentFixture::TearDown();
        // The fixture's teardown must have stopped the reader.
        EXPECT_FALSE(Socketcon::isReading());
        // The child processes are released only after the agent's objects are gone.
        m_children.reset();
    }

    PAConnectionController& connections() { return *m_interface->connectionController(); }

    QString program(const QString& name)
    {
        // The expected lines show the given name as PROC and this returned path as PATH for
        // children run from it.
        return SleepingChildren::copyOfSleep(rootPath(QStringLiteral("/bin/") + name));
    }

    qint64 run(const QString& path) { return m_children->run(path); }

    // Whole seconds of the fixture clock with ".0" added, as in the lines' time field; for
    // example, 100 seconds gives "100.0".
    QString time() { return QString::number(m_clock->now().toSecsSinceEpoch()) + QStringLiteral(".0"); }

    QStringList connectionLines(const CapturedLog& log) const
    {
        QStringList lines;
        for (const QString& message : log.messages())
            if (message.startsWith(QStringLiteral("[CONN] #")))
                lines << message;
        // Sorting lets comparisons ignore the order in which reports were handled.
        lines.sort();
        return lines;
    }

    std::unique_ptr<SleepingChildren> m_children = std::make_unique<SleepingChildren>();
};

TEST_F(ConnectionReportEndToEndTest, ReportsBecomeRowsAndLogLinesOnceEach)
{
    CapturedLog log;
    SimulatedDaemon reporter;
    const QString curl = program(QStringLiteral("curl"));
    const qint64 pid = run(curl);
    // Nothing runs under this pid, so its lookup fails: the expected lines give UID -1, and PROC
    // and PATH "error" unless the report carries a path.
    const qint64 gone = SleepingChildren::gonePid();
    const QString uid = QString::number(getuid());
    const QString p = QString::number(pid);
    const QString g = QString::number(gone);

    // Going by the expected lines, a report with a path after its sixth field comes out as BLOCK
    // and one without it as PASS. The path is taken whole, blanks included. Reports whose first
    // field is not 0, that have too few fields, or whose pid is not a plain number give neither a
    // row nor a line.
    const QStringList reports = {
        QStringLiteral("0 10.0.0.5 443 %1 6 0").arg(p),
        QStringLiteral("0 10.0.0.6 80 %1 6 0 %2").arg(p, curl),
        // A blocked process that has gone, its path split at its blank.
        QStringLiteral("0 10.0.0.7 22 %1 6 0 /opt/My App/bin/tool").arg(g),
        // Gone and passed: no row, but its line.
        QStringLiteral("0 10.0.0.8 53 %1 6 0").arg(g),
        // A control character in the address does not break the line.
        QStringLiteral("0 10.0.0.9\r\x1b[2J 443 %1 6 0").arg(p),
        // Not ours to read.
        QStringLiteral("1 10.0.0.5 443 %1 6 0").arg(p),
        QStringLiteral("0 10.0.0.5 443"),
        QStringLiteral("0 10.0.0.5 443 %1x 6 0").arg(p),
    };
    for (const QString& report : reports) {
        QString error;
        ASSERT_TRUE(reporter.sendConnectionReport(report, &error)) << error.toStdString();
    }
    // More than an event's data holds is refused, not cut.
    QString tooLong;
    // 129 characters is one over the limit, and the error names that limit.
    EXPECT_FALSE(reporter.sendConnectionReport(QString(129, QLatin1Char('0')), &tooLong));
    EXPECT_TRUE(tooLong.contains(QStringLiteral("at most 128"))) << tooLong.toStdString();
    // Records that are no connection events.
    const uid_t me = getuid();
    // Records that differ from a report in framing or header fields; none of them may add a row or
    // a line.
    ASSERT_TRUE(KernelEventSocket::send(QByteArray("0 10.0.0.5"), me));
    ASSERT_TRUE(KernelEventSocket::send(KernelEventSocket::encode(4243, "0 10.0.0.5 443 1 6 0"), me));
    ASSERT_TRUE(KernelEventSocket::send(KernelEventSocket::encode(4242, "0 10.0.0.5 443 1 6 0", 0, 7), me));
    // And a last one, so that everything before it has been read.
    ASSERT_TRUE(reporter.sendConnectionReport(QStringLiteral("0 10.0.0.10 8080 %1 6 0").arg(p)));

    // Six lines are expected, one for each accepted report. Draining afterwards lets any stray
    // extra row or line show up before the counts are checked.
    ASSERT_TRUE(processEventsUntil([&] { return connectionLines(log).size() >= 6; }));
    drainEvents();
    // Five rows: every accepted report except the one that passed for an exited process.
    EXPECT_EQ(connections().connectionCount(), 5);
    const QString t = time();
    QStringList expected = {
        QStringLiteral("[CONN] #%1# #PASS# PROC:#curl### PID:#%2# UID:#%3# PATH:#%4# ADDR:#10.0.0.5#443")
            .arg(t, p, uid, curl),
        QStringLiteral("[CONN] #%1# #BLOCK# PROC:#curl### PID:#%2# UID:#%3# PATH:#%4# ADDR:#10.0.0.6#80")
            .arg(t, p, uid, curl),
        QStringLiteral("[CONN] #%1# #BLOCK# PROC:#tool### PID:#%2# UID:#-1# PATH:#/opt/My App/bin/tool# "
                       "ADDR:#10.0.0.7#22")
            .arg(t, g),
        QStringLiteral("[CONN] #%1# #PASS# PROC:#error### PID:#%2# UID:#-1# PATH:#error# ADDR:#10.0.0.8#53")
            .arg(t, g),
        QStringLiteral(
            "[CONN] #%1# #PASS# PROC:#curl### PID:#%2# UID:#%3# PATH:#%4# ADDR:#10.0.0.9\\x0d\\x1b[2J#443")
            .arg(t, p, uid, curl),
        QStringLiteral("[CONN] #%1# #PASS# PROC:#curl### PID:#%2# UID:#%3# PATH:#%4# ADDR:#10.0.0.10#8080")
            .arg(t, p, uid, curl),
    };
    expected.sort();
    EXPECT_EQ(connectionLines(log), expected);
}

TEST_F(ConnectionReportEndToEndTest, NoLinesWhileLoggingToFileIsOff)
{
    // Cleared before anything is sent, so no report is handled while the flag is still on.
    loggaSuFile = false;
    CapturedLog log;
    const qint64 pid = run(program(QStringLiteral("curl")));
    SimulatedDaemon reporter;
    ASSERT_TRUE(reporter.sendConnectionReport(QStringLiteral("0 10.0.0.5 443 %1 6 0").arg(pid)));
    // The row still appears, so the report was handled; only its line is held back.
    ASSERT_TRUE(processEventsUntil([&] { return connections().connectionCount() == 1; }));
    drainEvents();
    EXPECT_TRUE(connectionLines(log).isEmpty());
}

TEST_F(ConnectionReportEndToEndTest, TheExtensionRunsWhileItsModuleIsLoaded)
{
    // Only the presence of the logging module's folder under the root counts.
    EXPECT_FALSE(connections().connKextIsRunning());
    // The filter extension's module is another one.
    ASSERT_TRUE(QDir().mkpath(rootPath(QStringLiteral("/sys/module/palisornke"))));
    EXPECT_FALSE(connections().connKextIsRunning());
    ASSERT_TRUE(QDir().mkpath(rootPath(QStringLiteral("/sys/module/palisorlogsnke"))));
    EXPECT_TRUE(connections().connKextIsRunning());
}

TEST_F(ConnectionReportEndToEndTest, TheSimulatorReportsForItsChildFromTheCommandLine)
{
    PrivateBus bus;
    // The simulator runs as a separate process and needs this bus to reach the agent.
    ASSERT_TRUE(bus.isRunning());
    CapturedLog log;
    const QString curl = program(QStringLiteral("curl"));
    QProcess simulator;
    // The simulator spawns the program with argument 60 and sends both reports with {pid} replaced
    // by that child's pid. It gives up after 10 seconds.
    simulator.start(QStringLiteral(PALISORAFD_PATH),
                    {QStringLiteral("--root"), m_root.path(), QStringLiteral("--spawn"),
                     curl + QStringLiteral(" 60"), QStringLiteral("--report"),
                     QStringLiteral("0 10.0.0.5 443 {pid} 6 0"), QStringLiteral("--report"),
                     QStringLiteral("0 10.0.0.6 443 {pid} 6 0 ") + curl, QStringLiteral("--timeout"),
                     QStringLiteral("10")});
    // The separate process needs up to 10 s; its stderr is printed if no rows come.
    ASSERT_TRUE(processEventsUntil([&] { return connections().connectionCount() == 2; }, 10000))
        << simulator.readAllStandardError().toStdString();
    drainEvents();
    const QStringList lines = connectionLines(log);
    ASSERT_EQ(lines.size(), 2);
    // Both lines are expected to carry the same time, so sorting puts BLOCK before PASS.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("#BLOCK# PROC:#curl### PID:#"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("#PASS# PROC:#curl### PID:#"))) << lines[1].toStdString();
    simulator.terminate();
    ASSERT_TRUE(simulator.waitForFinished(5000));
    const QString output = QString::fromUtf8(simulator.readAllStandardOutput());
    // The simulator prints each report it sent, with its pid filled in.
    EXPECT_TRUE(output.contains(QStringLiteral("reported 0 10.0.0.5 443 "))) << output.toStdString();
}

// The run folder is shared by every user: another can bind our reports' path
// first and read what is meant for us. The user is told, as of the requests'
// socket, and the agent runs on without the reports.
TEST_F(ConnectionReportEndToEndTest, AReportsPathTheAgentCannotBindIsToldAndTheAgentRunsOn)
{
    const QString path = KernelEventSocket::socketPath();
    const QByteArray file = QFile::encodeName(path);
    const QString folder = rootPath(QStringLiteral("/var/run/palisor/agent"));
    // Expected text for both rows where something else already occupies the path.
    const QString held =
        QStringLiteral("Another process holds %1, where Palisor Agent receives the reports of your "
                       "connections. The connections log stays empty until Palisor Agent starts again.")
            .arg(path);
    struct Row
    {
        const char* name;
        // Lays out what the agent finds at the path; returns a socket to close
        // afterwards, or -1.
        std::function<int()> occupy;
        QString told;
    };
    const std::vector<Row> rows = {
        {"a live socket of another user",
         [&] {
             sockaddr_un address;
             socklen_t length = 0;
             EXPECT_TRUE(UnixSocket::address(path, &address, &length));
             // A datagram socket bound at the path first, so the agent's own bind fails.
             const int other = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
             EXPECT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&address), length), 0);
             // Only root can give it away; the agent's refusal is the same.
             if (getuid() == 0)
                 EXPECT_EQ(::chown(file.constData(), 65534, 65534), 0);
             return other;
         },
         held},
        {"something that cannot be removed",
         [&] {
             // A folder with content at the path cannot be unlinked before binding.
             EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
             return -1;
         },
         held},
        {"no run folder",
         [&] {
             // Without the folder, bind fails with ENOENT, and that error appears in the text.
             EXPECT_TRUE(QDir(folder).removeRecursively());
             return -1;
         },
         QStringLiteral("Palisor Agent cannot open %1, where it receives the reports of your connections "
                        "(bind %1: No such file or directory). The connections log stays empty until "
                        "Palisor Agent starts again.")
             .arg(path)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row restarts reading from a stopped reader and an empty path.
        Socketcon::stopReadingAndWait();
        QDir(path).removeRecursively();
        ::unlink(file.constData());
        const int other = row.occupy();
        m_alerts->clear();
        CapturedLog log;

        // Repeats the start, so the agent tries to bind again against this row's layout.
        emit m_interface->appDelegate()->onlyInstance();
        // The result is kept rather than asserted so the cleanup below always runs. That cleanup
        // restores the folder for the next row and for TearDown.
        const bool told = processEventsUntil([&] { return !m_alerts->shown().isEmpty(); });
        if (other >= 0)
            ::close(other);
        QDir(path).removeRecursively();
        ::unlink(file.constData());
        QDir().mkpath(folder);

        ASSERT_TRUE(told) << "the agent went without a word";
        // Exactly one alert per failed start.
        ASSERT_EQ(m_alerts->shown().size(), 1);
        EXPECT_EQ(m_alerts->shown().at(0).messageText, "Palisor cannot receive the connection reports");
        EXPECT_EQ(m_alerts->shown().at(0).informativeText, row.told);
        EXPECT_EQ(m_alerts->shownOn().at(0), m_interface->appDelegate()->window) << "a sheet on the window";
        // The failure is also logged once.
        EXPECT_EQ(log.count(QStringLiteral("[PALISOR AGENT] connection reports socket: ")), 1);
        EXPECT_FALSE(Socketcon::isReading());
        // Failing to bind disables only the reports: the agent neither terminates nor sets an exit
        // status.
        EXPECT_FALSE(m_interface->appDelegate()->hasTerminated()) << "the agent runs on";
        EXPECT_EQ(m_interface->appDelegate()->exitStatus(), 0);
    }
}

} // namespace
