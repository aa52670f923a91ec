/*
 * Starts copies of /bin/sleep as real child processes and keeps each one, so the destructor can
 * end them all. run and runAsNobody both go through start, which returns the pid only after
 * waiting for the exec to show. runAsNobody first opens the copy and its folders up to /tmp, then
 * drops privileges in the child between fork and exec. gonePid forks a child that exits at once
 * and reaps it, giving the pid of a process that has already ended.
 */
#include "support/SleepingChildren.h"

#include "support/Privileges.h"
#include "support/ProcessWaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Kill comes before the wait because each child sleeps for 60 seconds, so waiting alone would
// block; the 2-second wait reaps the killed child.
SleepingChildren::~SleepingChildren()
{
    for (auto& child : m_children) {
        child->kill();
        child->waitForFinished(2000);
    }
}

// None of the three calls is checked, so a failed copy shows only when the path is started; the
// copy is readable and executable by its owner alone until runAsNobody widens it.
QString SleepingChildren::copyOfSleep(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::copy(QStringLiteral("/bin/sleep"), path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return path;
}

qint64 SleepingChildren::run(const QString& path)
{
    return start(std::make_unique<QProcess>(), path);
}

qint64 SleepingChildren::runAsNobody(const QString& path)
{
    // Test folders are made under /tmp, and only those are opened up.
    if (::geteuid() != 0 || !path.startsWith(QLatin1String("/tmp/")))
        return 0;
    // Climbs from the file through its parents, setting each to 0755, and stops after the folder
    // that sits directly in /tmp. For example, /tmp/x/bin/sleep sets sleep, then bin, then x; x's
    // parent is /tmp, so the loop breaks and /tmp itself is left as it is.
    for (QFileInfo entry(path); entry.absoluteFilePath() != QLatin1String("/");
         entry = QFileInfo(entry.absolutePath())) {
        if (::chmod(QFile::encodeName(entry.absoluteFilePath()).constData(), 0755) != 0)
            return 0;
        if (entry.absolutePath() == QLatin1String("/tmp"))
            break;
    }
    auto child = std::make_unique<QProcess>();
    // Runs in the child after fork and before exec; exiting with 127 there keeps the copy from
    // running with root's rights.
    child->setChildProcessModifier([] {
        if (!dropPrivilegesToNobody())
            ::_exit(127);
    });
    return start(std::move(child), path);
}

qint64 SleepingChildren::start(std::unique_ptr<QProcess> child, const QString& path)
{
    // The "60" is sleep's time in seconds. EXPECT rather than ASSERT lets the child still be kept
    // and killed by the destructor when a wait fails.
    child->start(path, {QStringLiteral("60")});
    EXPECT_TRUE(child->waitForStarted(5000));
    const qint64 pid = child->processId();
    // Until exec, the child still runs the test's own image, so a pid handed out any earlier could
    // be seen as the test program.
    EXPECT_TRUE(waitForExec(static_cast<pid_t>(pid), path));
    m_children.push_back(std::move(child));
    return pid;
}

qint64 SleepingChildren::gonePid()
{
    // The child only calls _exit. The waitpid reaps it, so the pid no longer names even a zombie.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}
