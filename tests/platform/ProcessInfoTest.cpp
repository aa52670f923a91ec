/*
 * Exercises ProcessInfo's lookups of other processes on Linux: the executable path and whether its
 * name is verified, the effective uid, one environment variable, whether a process shares this
 * program's root, the list of pids, and termination guarded by the expected executable. Children
 * are forked directly or started through QProcess, usually running /bin/sleep or a copy of it.
 * waitForExec holds each test until the child runs its program, so /proc no longer shows the
 * parent's image. Tests that need another user drop to nobody and run only as root, skipping
 * otherwise.
 */
#include "platform/ProcessInfo.h"

#include "platform/Paths.h"
#include "support/Privileges.h"
#include "support/ProcessWaits.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that exits at once and is reaped, so the returned pid names no running process unless
// the system hands it out again.
pid_t reapedChildPid()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

// What an unprivileged agent must make of a process it may not inspect: a
// name, never the "gone" marker.
bool isBestName(pid_t pid, const QString& name)
{
    // Passes a name that is neither the marker nor empty and is either an absolute path or the
    // command name the process itself reports.
    return name != QLatin1String("error") && !name.isEmpty() &&
           (name.startsWith(QLatin1Char('/')) || name == ProcessInfo::commandName(pid));
}

} // namespace

TEST(ProcessInfoTest, GoneProcessIsErrorAndHasNothingToRead)
{
    // A reaped pid, 0 and a negative pid are all handled as gone: each lookup returns its empty
    // value, which is "error", -1, an empty string or nullopt.
    for (const pid_t pid : {reapedChildPid(), pid_t(0), pid_t(-4)}) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(ProcessInfo::pathForPid(pid), QStringLiteral("error"));
        EXPECT_EQ(ProcessInfo::effectiveUid(pid), -1);
        EXPECT_EQ(ProcessInfo::commandName(pid), QString());
        EXPECT_EQ(ProcessInfo::environmentValue(pid, QStringLiteral("PATH")), std::nullopt);
    }
}

TEST(ProcessInfoTest, OwnProcess)
{
    const pid_t self = getpid();
    EXPECT_EQ(ProcessInfo::pathForPid(self), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(ProcessInfo::nameForPid(self).verified);
    EXPECT_EQ(ProcessInfo::effectiveUid(self), int(geteuid()));
    EXPECT_EQ(ProcessInfo::xpcHost(self), QString());
    EXPECT_TRUE(ProcessInfo::sharesOurRoot(self));
    EXPECT_TRUE(ProcessInfo::allPids().contains(self));
    // Pid 1 is expected to be running, so the listing must include it alongside our own.
    EXPECT_TRUE(ProcessInfo::allPids().contains(1));
}

TEST(ProcessInfoTest, ProcessWeMayNotInspectIsNamedNotError)
{
    if (geteuid() != 0) {
        // When pid 1 runs as this same user it can be inspected fully, so the check of an
        // uninspectable process has nothing to test.
        if (ProcessInfo::effectiveUid(1) == int(geteuid()))
            GTEST_SKIP() << "pid 1 is ours here";
        EXPECT_TRUE(isBestName(1, ProcessInfo::pathForPid(1))) << ProcessInfo::pathForPid(1).toStdString();
        EXPECT_FALSE(ProcessInfo::nameForPid(1).verified) << "only a name it gave itself";
        return;
    }
    // As nobody, the root-owned test runner that started this child.
    EXPECT_EXIT(
        {
            const pid_t runner = getppid();
            if (!dropPrivilegesToNobody())
                _exit(2);
            const QString name = ProcessInfo::pathForPid(runner);
            std::fprintf(stderr, "named \"%s\"\n", qPrintable(name));
            _exit(isBestName(runner, name) && !ProcessInfo::nameForPid(runner).verified &&
                          ProcessInfo::effectiveUid(runner) == 0
                      ? 0
                      : 1);
        },
        ::testing::ExitedWithCode(0), "named");
}

// The kernel marks a removed executable " (deleted)", and the program is
// known by the path it was started from. A file named with that mark on
// purpose is another program, and must not pass for the one it names.
TEST(ProcessInfoTest, OnlyTheKernelsDeletedMarkIsTakenOff)
{
    const QString plain = QStringLiteral("sleeper");
    const QString marked = QStringLiteral("sleeper (deleted)");
    struct Case
    {
        const char* what;
        QString file;
        bool removeAfterStart;
        // Other programs in the folder, each a copy of its own.
        QStringList others;
        QString expected;
    };
    // In the second case the link reads ".../sleeper (deleted)" and a file of that name exists,
    // yet the answer stays "sleeper". In the third the file really is called "sleeper (deleted)"
    // and is still there, so the mark is its name and nothing is cut. In the fourth the link ends
    // in the mark twice, and only the kernel's last one goes.
    const QList<Case> cases = {
        {"removed after start", plain, true, {}, plain},
        {"removed, another file bearing the marked name", plain, true, {marked}, plain},
        {"named with the mark beside the program it names", marked, false, {plain}, marked},
        {"named with the mark, then removed", marked, true, {plain}, marked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir(QStringLiteral("/tmp/palisor-proc-XXXXXX"));
        ASSERT_TRUE(dir.isValid());
        const QString program = dir.filePath(c.file);
        // Each case runs its own copy of sleep, so removing it leaves /bin/sleep in place.
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
        QProcess child;
        child.start(program, {QStringLiteral("30")});
        ASSERT_TRUE(child.waitForStarted());
        // Until the child has exec'd, /proc would still show this test's own executable.
        ASSERT_TRUE(waitForExec(child.processId(), program));
        if (c.removeAfterStart) {
            ASSERT_TRUE(QFile::remove(program));
        }
        // The other files are copied in only after the child started, so it never runs them.
        for (const QString& other : c.others) {
            ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), dir.filePath(other)));
        }

        EXPECT_EQ(ProcessInfo::pathForPid(child.processId()), dir.filePath(c.expected));
        EXPECT_TRUE(ProcessInfo::nameForPid(child.processId()).verified);
        // The expected path must also pass the termination check, and passing it ends the sleeper
        // before the folder is removed.
        EXPECT_TRUE(ProcessInfo::terminateIfExecutable(child.processId(), dir.filePath(c.expected)));
        child.waitForFinished();
    }
}

TEST(ProcessInfoTest, EnvironmentAndRoot)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PALISOR_TEST_VALUE"), QStringLiteral("a=b c"));
    environment.insert(QStringLiteral("PALISOR_TEST_EMPTY"), QString());
    struct Case
    {
        QString root;
        bool shared;
    };
    const QString ours = Paths::root();
    // The child's PALISOR_ROOT decides sharesOurRoot: this program's root written with a trailing
    // slash (or "/" when the root is empty) counts as shared, while another folder does not.
    const QList<Case> cases = {
        {ours.isEmpty() ? QStringLiteral("/") : ours + QLatin1Char('/'), true},
        {QStringLiteral("/tmp/palisor-elsewhere"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        QProcessEnvironment childEnvironment = environment;
        childEnvironment.insert(QStringLiteral("PALISOR_ROOT"), c.root);
        QProcess child;
        child.setProcessEnvironment(childEnvironment);
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(child.waitForStarted());
        const pid_t pid = child.processId();
        ASSERT_TRUE(waitForExec(pid, QStringLiteral("/bin/sleep")));

        EXPECT_EQ(ProcessInfo::environmentValue(pid, QStringLiteral("PALISOR_TEST_VALUE")),
                  QStringLiteral("a=b c"));
        // An empty value is distinct from an absent one: it reads back as an empty string, not
        // nullopt. The prefix "PALISOR_TEST" matches neither variable.
        EXPECT_EQ(ProcessInfo::environmentValue(pid, QStringLiteral("PALISOR_TEST_EMPTY")), QString());
        EXPECT_EQ(ProcessInfo::environmentValue(pid, QStringLiteral("PALISOR_TEST")), std::nullopt);
        EXPECT_EQ(ProcessInfo::environmentValue(pid, QStringLiteral("PALISOR_ROOT")), c.root);
        EXPECT_EQ(ProcessInfo::sharesOurRoot(pid), c.shared);
        child.kill();
        child.waitForFinished();
    }
}

namespace {

// A child that becomes nobody, optionally hides its ids (not dumpable), and
// waits to be looked at.
pid_t sleepingNobody(bool dumpable, int readyPipe)
{
    const pid_t child = fork();
    if (child == 0) {
        // Credential changes can reset the dumpable flag, so a hidden child clears it both before
        // and after dropping to nobody.
        if (!dumpable)
            prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        const bool dropped = dropPrivilegesToNobody();
        if (!dumpable)
            prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        // Reports through the pipe whether the drop worked, then waits in pause until the parent
        // kills it.
        const char ready = dropped ? 'y' : 'n';
        (void)!write(readyPipe, &ready, 1);
        pause();
        _exit(0);
    }
    return child;
}

} // namespace

TEST(ProcessInfoTest, EffectiveUserOfDumpableAndHiddenProcesses)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a process of another user";
    for (const bool dumpable : {true, false}) {
        SCOPED_TRACE(dumpable ? "dumpable" : "not dumpable");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = sleepingNobody(dumpable, fds[1]);
        char ready = 0;
        // Blocks until the child has dropped its privileges, so the checks below see it as nobody.
        ASSERT_EQ(read(fds[0], &ready, 1), 1);
        ASSERT_EQ(ready, 'y');
        struct stat folder;
        ASSERT_EQ(stat(QStringLiteral("/proc/%1").arg(child).toLocal8Bit().constData(), &folder), 0);
        EXPECT_EQ(folder.st_uid, 65534u) << "the folder carries the effective user, dumpable or not";
        EXPECT_EQ(ProcessInfo::effectiveUid(child), 65534);
        // SIGKILL ends the pause; waitpid reaps the child, and both pipe ends are closed before
        // the next round.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(fds[0]);
        close(fds[1]);
    }
}

TEST(ProcessInfoTest, TerminatesOnlyTheProcessThatRunsTheExpectedProgram)
{
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const pid_t pid = child.processId();
    ASSERT_TRUE(waitForExec(pid, QStringLiteral("/bin/sleep")));

    // A pid that now runs another program, and the pids that would signal
    // whole groups, are left alone.
    EXPECT_FALSE(ProcessInfo::terminateIfExecutable(pid, QStringLiteral("/usr/bin/cat")));
    EXPECT_FALSE(ProcessInfo::terminateIfExecutable(pid, QString()));
    EXPECT_FALSE(ProcessInfo::terminateIfExecutable(0, QStringLiteral("/bin/sleep")));
    EXPECT_FALSE(ProcessInfo::terminateIfExecutable(-1, QStringLiteral("/bin/sleep")));
    // Fifty milliseconds with no exit show that none of the refused calls signalled the child.
    EXPECT_FALSE(child.waitForFinished(50));
    EXPECT_EQ(child.state(), QProcess::Running);

    // "/bin/sleep" is the path it was started by; /proc shows it resolved.
    EXPECT_TRUE(ProcessInfo::terminateIfExecutable(pid, QStringLiteral("/bin/sleep")));
    ASSERT_TRUE(child.waitForFinished(5000));
    // A crash exit means the child was ended by a signal.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // A reaped pid has nothing to terminate.
    EXPECT_FALSE(ProcessInfo::terminateIfExecutable(reapedChildPid(), QStringLiteral("/bin/sleep")));
}
