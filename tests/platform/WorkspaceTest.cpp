/*
 * Exercises the workspace layer that lists running programs as applications, reads bundle
 * identifiers, tells bundles apart from other items, and launches and ends bundled programs. The
 * fixture builds fake .app bundles in a temporary folder, each with a copy of /bin/sleep as its
 * executable and an Info.plist only when given one, so a launched bundle just sleeps for the
 * seconds passed to it. Listings can lag behind launches and exits, so waitForApplications polls
 * until the expected count shows, and TearDown kills every listed application whose executable
 * lies in the folder so a failed test leaves no sleepers behind.
 */
#include "platform/Workspace.h"

#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/PropertyList.h"
#include "support/ProcessWaits.h"
#include "support/SleepingChildren.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class WorkspaceTest : public ::testing::Test
{
protected:
    // An ASSERT in SetUp stops the test before its body runs when the temporary folder could not
    // be made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void TearDown() override
    {
        // Only processes that runningApplications lists are caught here, so a child it leaves out,
        // such as one with another root, has to be killed by its own test.
        for (const RunningApplication& application : Workspace::runningApplications()) {
            if (application.executablePath.startsWith(m_dir.path()))
                Workspace::forceTerminate(application.pid);
        }
    }

    // <dir>/<name>.app with a copy of sleep as its executable.
    QString makeBundle(const QString& name, const QVariantMap& info)
    {
        const QString bundle = m_dir.filePath(name + QStringLiteral(".app"));
        // Without CFBundleExecutable the executable takes the bundle's name, so Plain gives
        // Plain.app/Contents/MacOS/Plain.
        const QString executable = info.value(QStringLiteral("CFBundleExecutable"), name).toString();
        EXPECT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")));
        EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"),
                                bundle + QStringLiteral("/Contents/MacOS/") + executable));
        // An empty map writes no Info.plist at all, which leaves the path free for tests that
        // plant their own.
        if (!info.isEmpty()) {
            EXPECT_TRUE(PropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), info));
        }
        return bundle;
    }

    // Polls every 20 ms for up to 5 s and returns the last list either way, so callers still check
    // its size; a count of 0 waits for the applications to go.
    static QList<RunningApplication> waitForApplications(const QString& bundleIdentifier, qsizetype count)
    {
        QDeadlineTimer deadline(5000);
        QList<RunningApplication> applications;
        do {
            applications = Workspace::runningApplicationsWithBundleIdentifier(bundleIdentifier);
            if (applications.size() == count)
                break;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return applications;
    }

    QTemporaryDir m_dir{QStringLiteral("/tmp/palisor-ws-XXXXXX")};
};

} // namespace

TEST_F(WorkspaceTest, SeesBundlesOfOurRootOnly)
{
    const QString named =
        makeBundle(QStringLiteral("Named"), {{"CFBundleIdentifier", "zz.tolvane.test.named"},
                                             {"CFBundleName", "Named App"},
                                             {"CFBundleExecutable", "namedexe"}});
    const QString plain =
        makeBundle(QStringLiteral("Plain"), {{"CFBundleIdentifier", "zz.tolvane.test.plain"}});
    EXPECT_EQ(Workspace::bundleIdentifierOfBundle(named), QStringLiteral("zz.tolvane.test.named"));

    // The launched one inherits our environment; of the two plain ones only
    // the first lives under our root.
    ASSERT_TRUE(Workspace::launchApplication(named, {QStringLiteral("30")}));
    // ours inherits the test's environment, while elsewhere gets PALISOR_ROOT pointing to another
    // folder, so only ours shares our root.
    QProcess ours;
    QProcess elsewhere;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PALISOR_ROOT"), m_dir.filePath(QStringLiteral("elsewhere")));
    elsewhere.setProcessEnvironment(environment);
    // Both run the same bundle's executable; each is awaited with waitForExec before the listing
    // is read.
    for (QProcess* process : {&ours, &elsewhere}) {
        process->start(plain + QStringLiteral("/Contents/MacOS/Plain"), {QStringLiteral("30")});
        ASSERT_TRUE(process->waitForStarted());
        ASSERT_TRUE(waitForExec(process->processId(), plain + QStringLiteral("/Contents/MacOS/Plain")));
    }

    // The launched process is polled for rather than read from the listing at once.
    const QList<RunningApplication> namedApplications =
        waitForApplications(QStringLiteral("zz.tolvane.test.named"), 1);
    ASSERT_EQ(namedApplications.size(), 1);
    EXPECT_EQ(namedApplications[0].executablePath, named + QStringLiteral("/Contents/MacOS/namedexe"));
    EXPECT_EQ(namedApplications[0].bundlePath, named);
    EXPECT_EQ(namedApplications[0].localizedName, QStringLiteral("Named App"));

    const QList<RunningApplication> plainApplications =
        Workspace::runningApplicationsWithBundleIdentifier(QStringLiteral("zz.tolvane.test.plain"));
    // Only one of the two plain processes is listed: elsewhere is left out for its different root.
    ASSERT_EQ(plainApplications.size(), 1);
    EXPECT_EQ(plainApplications[0].pid, ours.processId());
    EXPECT_EQ(plainApplications[0].bundlePath, plain);
    // With no CFBundleName the name comes out as Plain, which here is both the bundle's base name
    // and its executable's.
    EXPECT_EQ(plainApplications[0].localizedName, QStringLiteral("Plain"));
    EXPECT_FALSE(ProcessInfo::sharesOurRoot(elsewhere.processId()));

    EXPECT_TRUE(Workspace::terminate(namedApplications[0].pid));
    EXPECT_TRUE(waitForApplications(QStringLiteral("zz.tolvane.test.named"), 0).isEmpty());
    EXPECT_TRUE(Workspace::forceTerminate(ours.processId()));
    EXPECT_TRUE(ours.waitForFinished());
    // A forced end shows to QProcess as a crash exit, meaning the child died by a signal rather
    // than exiting.
    EXPECT_EQ(ours.exitStatus(), QProcess::CrashExit);
    // elsewhere is not listed, so TearDown would not catch it; it is killed here.
    elsewhere.kill();
    elsewhere.waitForFinished();
}

// Another user's agent must not make ours quit as a second instance, nor
// another user's sibling firewall receive our posts: both are found through
// this list, by bundle identifier or by name.
TEST_F(WorkspaceTest, OnlyOurOwnUsersProcessesAreRunningApplications)
{
    // Starting a child under another user needs root, so the test is skipped otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process of another user";
    const QString agent =
        makeBundle(QStringLiteral("Palisor"), {{"CFBundleIdentifier", "zz.tolvane.PalisorAgent"},
                                               {"CFBundleName", "Palisor"},
                                               {"CFBundleExecutable", "PalisorAgent"}});
    // The sibling bundle has no Info.plist, so nothing but its name can identify it.
    const QString sibling = makeBundle(QStringLiteral("Tolvane"), {});
    struct Case
    {
        const char* what;
        QString executable;
        bool nobody;
    };
    const QList<Case> cases = {
        {"our agent", agent + QStringLiteral("/Contents/MacOS/PalisorAgent"), false},
        {"another user's agent", agent + QStringLiteral("/Contents/MacOS/PalisorAgent"), true},
        {"our sibling", sibling + QStringLiteral("/Contents/MacOS/Tolvane"), false},
        {"another user's sibling", sibling + QStringLiteral("/Contents/MacOS/Tolvane"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SleepingChildren children;
        const qint64 pid = c.nobody ? children.runAsNobody(c.executable) : children.run(c.executable);
        ASSERT_GT(pid, 0);
        // The real uid is checked first, 0 for children run as root and 65534 for the others, so
        // each case runs as it claims.
        ASSERT_EQ(ProcessInfo::realUid(pid_t(pid)), c.nobody ? 65534 : 0);

        const QList<RunningApplication> running = Workspace::runningApplications();
        const bool listed = std::any_of(running.cbegin(), running.cend(),
                                        [&](const RunningApplication& a) { return a.pid == pid; });
        // A process of another user must be missing both from the listing and from isOurs.
        EXPECT_EQ(listed, !c.nobody);
        EXPECT_EQ(ProcessInfo::isOurs(pid_t(pid)), !c.nobody);
        // Only the agent has a bundle identifier to look up; the sibling cases skip this.
        if (c.executable.startsWith(agent)) {
            EXPECT_EQ(
                Workspace::runningApplicationsWithBundleIdentifier(QStringLiteral("zz.tolvane.PalisorAgent"))
                    .size(),
                c.nobody ? 0 : 1);
        }
    }
}

TEST_F(WorkspaceTest, PlainProgramsAreNotBundlesAndKernelThreadsNoPrograms)
{
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    // The listing is read only once the child runs /bin/sleep itself.
    ASSERT_TRUE(waitForExec(child.processId(), QStringLiteral("/bin/sleep")));
    bool seen = false;
    for (const RunningApplication& application : Workspace::runningApplications()) {
        // Kernel threads run no program, though an unprivileged scan can only
        // name them (kthreadd is pid 2).
        EXPECT_NE(application.localizedName, QStringLiteral("kthreadd"));
        // Every entry is checked for the kernel thread's name before the others are skipped.
        if (application.pid != child.processId())
            continue;
        seen = true;
        // A program outside a bundle keeps empty bundle fields and is named by its file.
        EXPECT_EQ(application.bundlePath, QString());
        EXPECT_EQ(application.bundleIdentifier, QString());
        EXPECT_EQ(application.localizedName, QStringLiteral("sleep"));
    }
    // seen fails the test when the child was not listed at all.
    EXPECT_TRUE(seen);
    child.kill();
    child.waitForFinished();
}

// An item the user adds is a bundle when it holds Contents/MacOS, whatever
// its name and whether it has an Info.plist.
TEST_F(WorkspaceTest, AnAddedItemIsABundleWhenItHoldsContentsMacOS)
{
    const QString base = m_dir.path();
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Tool.app/Contents/MacOS")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Thing/Contents/MacOS")));
    // Plist.app has an Info.plist but no MacOS folder, so it is not a bundle; file.app below is a
    // regular file with a bundle's suffix.
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Plist.app/Contents")));
    ASSERT_TRUE(
        PropertyList::writeFile(base + QStringLiteral("/Plist.app/Contents/Info.plist"),
                                QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("x")}}));
    QFile file(base + QStringLiteral("/file.app"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct
    {
        QString path;
        bool bundle;
    } cases[] = {
        {base + "/Tool.app", true},   {base + "/Tool.app/", true}, {base + "/Thing", true},
        {base + "/Plist.app", false}, {base + "/file.app", false}, {base + "/missing.app", false},
        {QString(), false},
    };
    // A trailing slash still counts as the bundle, while a missing path and an empty string do
    // not.
    for (const auto& c : cases)
        EXPECT_EQ(Workspace::isApplicationBundle(c.path), c.bundle) << qPrintable(c.path);
}

TEST_F(WorkspaceTest, WhatCannotBeLaunched)
{
    // Each bundle below fails in one way: no Info.plist, an executable removed, an Info.plist cut
    // off mid-key, and an executable without any execute bit.
    const QString noInfo = makeBundle(QStringLiteral("NoInfo"), {});
    const QString missingExecutable =
        makeBundle(QStringLiteral("Missing"), {{"CFBundleExecutable", "Missing"}});
    QFile::remove(missingExecutable + QStringLiteral("/Contents/MacOS/Missing"));
    const QString corrupt = makeBundle(QStringLiteral("Corrupt"), {{"CFBundleIdentifier", "x"}});
    QFile info(corrupt + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The unterminated XML replaces the valid plist makeBundle wrote, so its identifier of x can
    // no longer be read.
    info.write("<plist><dict><key>CFBundleIdentifier");
    info.close();
    const QString notExecutable =
        makeBundle(QStringLiteral("NotExecutable"), {{"CFBundleExecutable", "NotExecutable"}});
    // Owner read and write only: the file exists but cannot be run.
    ASSERT_TRUE(QFile::setPermissions(notExecutable + QStringLiteral("/Contents/MacOS/NotExecutable"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // A path that does not exist and a device that is no folder fail as well.
    for (const QString& path : {noInfo, missingExecutable, corrupt, notExecutable,
                                m_dir.filePath(QStringLiteral("none")), QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(Workspace::launchApplication(path));
    }
    EXPECT_EQ(Workspace::bundleIdentifierOfBundle(corrupt), QString());
    EXPECT_EQ(Workspace::bundleIdentifierOfBundle(m_dir.filePath(QStringLiteral("none"))), QString());
}

// Any user may run a program from a bundle whose Info.plist is a FIFO: the
// scan of running programs (the launch's single-instance check among them)
// never waits on it, and names the program by its file. Should a scan wait,
// the test lets it go by opening the FIFO for writing, then fails.
TEST_F(WorkspaceTest, ABundleWhoseInfoIsAFifoHoldsNoScan)
{
    const QString bundle = makeBundle(QStringLiteral("Held"), {});
    const QString info = bundle + QStringLiteral("/Contents/Info.plist");
    // makeBundle wrote no Info.plist, so mkfifo can create the FIFO at that path.
    ASSERT_EQ(::mkfifo(QFile::encodeName(info).constData(), 0644), 0);
    const QString executable = bundle + QStringLiteral("/Contents/MacOS/Held");
    QProcess held;
    held.start(executable, {QStringLiteral("30")});
    ASSERT_TRUE(held.waitForStarted());
    ASSERT_TRUE(waitForExec(held.processId(), executable));

    std::atomic<bool> ended{false};
    QList<RunningApplication> applications;
    // The scan runs on its own thread so this one can watch the clock and free it if it blocks.
    std::thread scan([&] {
        applications = Workspace::runningApplications();
        ended = true;
    });
    QDeadlineTimer deadline(20000);
    while (!ended && !deadline.hasExpired())
        QThread::msleep(10);
    const bool endedInTime = ended;
    if (!endedInTime) {
        // A non-blocking write-only open of a FIFO succeeds only when some reader has it open or
        // waits in open; opening and closing the write end lets a scan stuck there go on and read
        // end of file.
        const int writer = ::open(QFile::encodeName(info).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // The thread is joined before any ASSERT can return, since it writes to locals of this
    // function.
    scan.join();
    ASSERT_TRUE(endedInTime) << "the scan waited on the FIFO";
    const auto found = std::find_if(applications.cbegin(), applications.cend(),
                                    [&](const RunningApplication& a) { return a.pid == held.processId(); });
    ASSERT_NE(found, applications.cend());
    EXPECT_EQ(found->bundlePath, bundle);
    EXPECT_EQ(found->bundleIdentifier, QString());
    // The name is the executable's file name, Held, while the identifier stays empty.
    EXPECT_EQ(found->localizedName, QStringLiteral("Held"));
    held.kill();
    held.waitForFinished();
}
