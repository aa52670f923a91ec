/*
 * Runs the built helper as a separate process against a temporary root named by PALISOR_ROOT. The
 * root holds the agent bundle, extension files, the daemon's plist and a configuration. A private
 * session bus carries the agent's notifications, and a private system bus is where StandInLogind
 * answers as logind. Tests start the helper with startHelper, read its standard output through
 * helperLines, which keeps only the helper's own known lines, and wait with processEventsUntil for
 * lines, notifications or agent processes. TearDown ends the helper first, then every agent it
 * left running, then the daemon.
 */
#include "platform/DBusDistributedNotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/Workspace.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StandInLogind.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

const QString kAgentIdentifier = QStringLiteral("zz.tolvane.PalisorAgent");
const QString kAgentBundle = QStringLiteral("Library/Application Support/Palisor/Agent/Palisor.app");
// Every line the helper itself prints; any other output on its standard output, such as the
// agent's, is dropped by helperLines.
const QStringList kHelperTexts{QStringLiteral("Palisor Agent already running"),
                               QStringLiteral("Attempting to start Palisor Agent..."),
                               QStringLiteral("...Palisor Agent started"),
                               QStringLiteral("...Error starting Palisor Agent"),
                               QStringLiteral("Session resign active: quit Palisor Agent"),
                               QStringLiteral("Session become active: start Palisor Agent...")};

// Copies each regular and hidden file under from, recursing into subdirectories, to the same
// relative path under to, and creates parent directories as needed. For example, from /a and
// source /a/x/y give to + /x/y. It returns false at the first directory or copy that fails, and
// QFile::copy fails when the target already exists.
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// The real Palisor-Helper in a root of its own, with the real agent bundle
// installed there, the simulated daemon, a private session bus for the
// agent's notifications and a private system bus for logind.
class HelperEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(m_sessionBus.isRunning());
        ASSERT_TRUE(m_systemBus.isRunning());
        // The root variable is set in the test process too, but only after the root and both buses
        // have been checked, and it is held in m_rootVariable for the life of the fixture.
        m_rootVariable =
            std::make_unique<ScopedEnvironmentVariable>("PALISOR_ROOT", m_root.path().toLocal8Bit());
    }

    void TearDown() override
    {
        // The helper goes first. Each remaining agent is then asked to terminate, any agent still
        // present after 10 seconds is force-terminated, and only then is the daemon killed.
        m_helper.kill();
        m_helper.waitForFinished(5000);
        // The agent outlives the helper, as it should: end it here.
        for (const RunningApplication& agent :
             Workspace::runningApplicationsWithBundleIdentifier(kAgentIdentifier))
            Workspace::terminate(agent.pid);
        if (!processEventsUntil([] { return agents().isEmpty(); }, 10000))
            for (const RunningApplication& agent : agents())
                Workspace::forceTerminate(agent.pid);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    static QList<RunningApplication> agents()
    {
        return Workspace::runningApplicationsWithBundleIdentifier(kAgentIdentifier);
    }

    // What a process was started with, its program left out.
    static QStringList argumentsOf(pid_t pid)
    {
        // Reads at most 4096 bytes of /proc/<pid>/cmdline, whose arguments are NUL-separated. For
        // example, prog\0--at-login\0 splits into prog and --at-login, the empty tail is skipped
        // and prog is dropped. An unreadable file gives a marker list that matches no expected
        // arguments.
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("(unreadable)")};
        QStringList arguments = QString::fromLocal8Bit(file.read(4096)).split(QChar(0), Qt::SkipEmptyParts);
        if (!arguments.isEmpty())
            arguments.removeFirst();
        return arguments;
    }

    QString rootPath(const QString& relative) const { return m_root.filePath(relative); }

    // The installed agent, its daemon and extension as its readiness check
    // looks at them, and a configuration to load.
    void layOutSystem()
    {
        ASSERT_TRUE(copyTree(QStringLiteral(PALISOR_TEST_BUNDLE_DIR), rootPath(kAgentBundle)));
        const QString kext = rootPath(QStringLiteral("Library/Extensions/palisornke.kext/Contents"));
        QDir().mkpath(kext);
        // Only CFBundleVersion is written into the extension's Info.plist, and the launchd plist
        // holds only the daemon's Label.
        ASSERT_TRUE(PropertyList::writeFile(kext + QStringLiteral("/Info.plist"),
                                            QVariantMap{{"CFBundleVersion", QStringLiteral("2.1.0")}}));
        QDir().mkpath(rootPath(QStringLiteral("sys/module/palisornke")));
        QDir().mkpath(rootPath(QStringLiteral("Library/LaunchDaemons")));
        ASSERT_TRUE(PropertyList::writeFile(
            rootPath(QStringLiteral("Library/LaunchDaemons/zz.tolvane.palisorafd.plist")),
            QVariantMap{{"Label", QStringLiteral("zz.tolvane.palisorafd")}}));
        QDir().mkpath(rootPath(QStringLiteral("etc")));
        ASSERT_TRUE(PropertyList::writeFile(
            rootPath(QStringLiteral("etc/palisor.conf")),
            QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")},
                                     {"enableNotifications", true}}}));

        // The daemon gets the same environment as the helper, so it binds its socket under the
        // root. layOutSystem returns only once that socket file exists.
        m_daemon.setProcessEnvironment(environment());
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral(PALISORAFD_PATH),
                       {QStringLiteral("--quiet"), QStringLiteral("--timeout"), QStringLiteral("600")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(processEventsUntil([&] {
            return QFileInfo::exists(rootPath(QStringLiteral("var/run/palisor/.zz.tolvane.palisor.agentc")));
        })) << "the simulated daemon did not bind its socket";
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PALISOR_ROOT"), m_root.path());
        // HOME and XDG_CONFIG_HOME point into the root, so anything written per user stays there.
        // The offscreen platform lets Qt run without a display, and the two bus addresses send the
        // helper and the agent to the private buses.
        environment.insert(QStringLiteral("HOME"), rootPath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), rootPath(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("PALISOR_DBUS_ADDRESS"),
                           QString::fromLocal8Bit(m_sessionBus.address()));
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QString::fromLocal8Bit(m_systemBus.address()));
        // As a user service runs: outside the session, which logind names.
        environment.remove(QStringLiteral("XDG_SESSION_ID"));
        return environment;
    }

    void startHelper()
    {
        m_helper.setProcessEnvironment(environment());
        m_helper.start(QStringLiteral(PALISOR_HELPER_PATH), {});
        ASSERT_TRUE(m_helper.waitForStarted(5000));
    }

    // The helper's own lines so far (the agent it starts shares its output).
    QStringList helperLines()
    {
        // readAllStandardOutput drains what it returns, so output accumulates in m_output and each
        // call filters everything printed since start. A line split across two reads matches once
        // its rest has arrived.
        m_output += m_helper.readAllStandardOutput();
        QStringList lines;
        for (const QString& line : QString::fromLocal8Bit(m_output).split(QLatin1Char('\n')))
            if (kHelperTexts.contains(line))
                lines << line;
        return lines;
    }

    QString helperErrors()
    {
        m_errors += m_helper.readAllStandardError();
        return QString::fromLocal8Bit(m_errors);
    }

    bool waitForLines(const QStringList& expected, int timeoutMs = 15000)
    {
        // This succeeds only when the filtered lines equal expected exactly and in order. An extra
        // or missing line fails after timeoutMs, 15 seconds by default, and the failure shows what
        // was printed and the standard error so far.
        const bool seen = processEventsUntil([&] { return helperLines() == expected; }, timeoutMs);
        if (!seen)
            ADD_FAILURE() << "helper printed " << helperLines().join(QLatin1String(" | ")).toStdString()
                          << "\nstandard error: " << helperErrors().toStdString();
        return seen;
    }

    // QTemporaryDir replaces XXXXXX with a unique suffix and removes the directory when the
    // fixture is destroyed.
    QTemporaryDir m_root{QStringLiteral("/tmp/palisor-helper.XXXXXX")};
    std::unique_ptr<ScopedEnvironmentVariable> m_rootVariable;
    PrivateBus m_sessionBus;
    PrivateBus m_systemBus{nullptr};
    QProcess m_daemon;
    QProcess m_helper;
    QByteArray m_output;
    QByteArray m_errors;
};

} // namespace

TEST_F(HelperEndToEndTest, StartsTheAgentAndFollowsTheSessionAway)
{
    // logind is up on the private system bus before the helper starts, because the helper asks it
    // for the session, as askedSessions shows.
    StandInLogind logind(m_systemBus.address());
    ASSERT_TRUE(logind.isRunning());
    DBusDistributedNotificationCenter bus;
    int started = 0;
    int configurations = 0;
    // These observers count the agent's notifications: startAgent once per start, and
    // writePalisorConfiguration when the agent sends its configuration on the way out.
    bus.addObserver(QStringLiteral("startAgent"), QString(),
                    [&](const DistributedNotificationCenter::Notification&) { ++started; });
    bus.addObserver(QStringLiteral("writePalisorConfiguration"), QString(),
                    [&](const DistributedNotificationCenter::Notification&) { ++configurations; });
    layOutSystem();

    startHelper();
    QStringList expected{QStringLiteral("Attempting to start Palisor Agent..."),
                         QStringLiteral("...Palisor Agent started")};
    ASSERT_TRUE(waitForLines(expected));
    ASSERT_TRUE(processEventsUntil([&] { return started == 1; }, 15000)) << "the agent did not start";
    const QList<RunningApplication> running = agents();
    ASSERT_EQ(running.size(), 1);
    // Exactly one agent runs, from the copy under the root, and the helper asked logind for the
    // session named auto.
    EXPECT_TRUE(running.first().executablePath.startsWith(rootPath(kAgentBundle)));
    EXPECT_EQ(argumentsOf(running.first().pid), QStringList{QStringLiteral("--at-login")})
        << "started with the session, it may come up before the tray";
    EXPECT_EQ(logind.askedSessions(), QStringList{QStringLiteral("auto")});

    // Switched away: the agent ends and sends its configuration.
    logind.setActive(false);
    // Each wait compares the whole list since start, so expected grows by one step at a time.
    expected << QStringLiteral("Session resign active: quit Palisor Agent");
    ASSERT_TRUE(waitForLines(expected));
    ASSERT_TRUE(processEventsUntil([] { return agents().isEmpty(); }, 10000)) << "the agent did not end";
    EXPECT_TRUE(processEventsUntil([&] { return configurations == 1; }));

    // Active again, announced as logind may: the agent starts again.
    logind.setActive(true, false);
    // On becoming active the helper prints both the become line and the started line.
    expected << QStringLiteral("Session become active: start Palisor Agent...")
             << QStringLiteral("...Palisor Agent started");
    ASSERT_TRUE(waitForLines(expected));
    ASSERT_TRUE(processEventsUntil([&] { return started == 2; }, 15000)) << "the agent did not start again";
    ASSERT_EQ(agents().size(), 1);
    EXPECT_TRUE(argumentsOf(agents().constFirst().pid).isEmpty()) << "the session is running by now";
    EXPECT_EQ(m_helper.state(), QProcess::Running);
}

// Standard output a pipe nobody reads any more (`helper | head` after head
// has gone): every printed line is lost, and the helper still starts its
// agent and follows the session.
TEST_F(HelperEndToEndTest, KeepsWorkingWhenTheReaderOfItsOutputHasGone)
{
    StandInLogind logind(m_systemBus.address());
    ASSERT_TRUE(logind.isRunning());
    DBusDistributedNotificationCenter bus;
    int started = 0;
    bus.addObserver(QStringLiteral("startAgent"), QString(),
                    [&](const DistributedNotificationCenter::Notification&) { ++started; });
    layOutSystem();

    // Its standard output a pipe whose reader is closed before it starts.
    int fds[2];
    // O_CLOEXEC keeps the pipe from leaking into other children, and the read end is closed at
    // once, so the pipe has no reader.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    const int writer = fds[1];
    // This runs in the child before exec. dup2 puts the write end on standard output without the
    // close-on-exec flag, so it survives exec while the original descriptor closes.
    m_helper.setChildProcessModifier([writer] { ::dup2(writer, STDOUT_FILENO); });
    startHelper();
    ::close(writer);
    // The parent closes its own copy of the write end after the start, so the helper is the only
    // writer on a pipe nobody reads, where a write raises SIGPIPE or fails with EPIPE. The failure
    // message tells whether the helper still runs, its exit code and whether a signal ended it.
    ASSERT_TRUE(processEventsUntil([&] { return started == 1; }, 15000))
        << "the agent did not start; helper " << (m_helper.state() == QProcess::Running ? "running" : "ended")
        << " with status " << m_helper.exitCode()
        << (m_helper.exitStatus() == QProcess::CrashExit ? " (signal)" : "") << "\n"
        << helperErrors().toStdString();

    // Quitting the agent follows a printed line, so the agent going away
    // shows the helper lived through that line.
    logind.setActive(false);
    // The agent ending shows the helper lived through printing the resign line, and the helper
    // must still be running afterwards.
    ASSERT_TRUE(processEventsUntil([] { return agents().isEmpty(); }, 10000))
        << "the agent did not end; status of the helper " << m_helper.exitCode();
    EXPECT_EQ(m_helper.state(), QProcess::Running);
}

// Nothing to launch: the failure is printed, never the success line. Without
// logind on the system bus the helper says so once and runs on.
TEST_F(HelperEndToEndTest, LaunchThatFailsAtOnceIsReportedAsTheFailure)
{
    // This test lays out nothing else and starts no logind, so no agent can launch and no login
    // session is found.
    const QString executable = rootPath(kAgentBundle + QStringLiteral("/Contents/MacOS/PalisorAgent"));
    // The first pass has no bundle at all. The second copies the bundle and leaves the executable
    // with only owner read and write, so it cannot be run.
    for (const bool bundleInstalled : {false, true}) {
        SCOPED_TRACE(bundleInstalled ? "not executable" : "no bundle");
        if (bundleInstalled) {
            ASSERT_TRUE(copyTree(QStringLiteral(PALISOR_TEST_BUNDLE_DIR), rootPath(kAgentBundle)));
            ASSERT_TRUE(QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        // Each pass starts a new helper, so the buffers left from the last one are cleared first.
        m_output.clear();
        m_errors.clear();
        startHelper();
        ASSERT_TRUE(waitForLines({QStringLiteral("Attempting to start Palisor Agent..."),
                                  QStringLiteral("...Error starting Palisor Agent")}));
        // The logind message must appear, and only once, while the helper keeps running.
        ASSERT_TRUE(processEventsUntil(
            [&] { return helperErrors().contains(QLatin1String("No login session from logind")); }));
        EXPECT_EQ(helperErrors().count(QLatin1String("No login session from logind")), 1)
            << helperErrors().toStdString();
        EXPECT_EQ(m_helper.state(), QProcess::Running);
        // The helper is killed and awaited before the next pass reuses m_helper.
        m_helper.kill();
        m_helper.waitForFinished(5000);
    }
}
