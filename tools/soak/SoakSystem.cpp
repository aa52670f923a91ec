/*
 * Sets up a throwaway installation for a long soak of the agent. It creates a root with mkdtemp
 * and exports it as PALISOR_ROOT, starts a private session dbus-daemon and exports its address,
 * and lays out the files the agent checks for. It also runs copies of sleep under the daemon's
 * path and under the program paths named in the saved rules, and writes a rules file. setUp must
 * succeed before startAgent, which launches the agent with that root and bus and waits for its
 * startAgent notification. The destructor kills every started process and removes the root unless
 * m_keep is set.
 */
#include "soak/SoakSystem.h"

#include "palisorafd-sim/SimulatedDaemon.h"
#include "platform/DBusDistributedNotificationCenter.h"
#include "platform/ProcessInfo.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>

namespace {

// A soak ended early (interrupted, its output's reader gone) must not leave
// an agent, a bus or sleeping programs behind.
void endsWithUs(QProcess& process)
{
    // The modifier runs in the child before exec, so the started program itself receives SIGKILL
    // when its parent dies.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// Each program gets its own copy so it runs under a distinct path, readable and executable by the
// owner only. A failed copy shows up later when m_run cannot start it.
QString copyOfSleep(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::copy(QStringLiteral("/bin/sleep"), path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

SoakSystem::SoakSystem() = default;

// The agent is stopped first, then the sleeping programs and the bus, and only then is the root
// removed.
SoakSystem::~SoakSystem()
{
    if (m_agent.state() != QProcess::NotRunning) {
        m_agent.kill();
        m_agent.waitForFinished(5000);
    }
    for (auto& child : m_children) {
        child->kill();
        child->waitForFinished(2000);
    }
    m_bus.kill();
    m_bus.waitForFinished(2000);
    if (!m_root.isEmpty() && !m_keep)
        QDir(m_root).removeRecursively();
}

QString SoakSystem::agentOutputPath() const
{
    return m_root + QStringLiteral("/agent-output.txt");
}

// Lines starting "[CONN]" are skipped. To bound memory, once more than four times lines are
// collected only the last lines are kept: with lines = 10, the 41st line cuts the list to 10. The
// output file is read before the log, so the tail favours the log's last lines.
QString SoakSystem::agentOutputTail(int lines) const
{
    // What it printed before its log took standard error over, then the
    // log's own lines; the connection lines of the flood would bury them.
    QStringList all;
    for (const QString& path :
         {agentOutputPath(), m_root + QStringLiteral("/home/Library/Logs/palisor.log")}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty() && !line.startsWith("[CONN]"))
                all << QString::fromUtf8(line);
            if (all.size() > 4 * lines)
                all = all.mid(all.size() - lines);
        }
    }
    return all.mid(qMax<qsizetype>(0, all.size() - lines)).join(QLatin1Char('\n'));
}

bool SoakSystem::setUp(QString* error)
{
    // Under /tmp, so the socket paths stay short.
    QByteArray pattern("/tmp/palisor-soak.XXXXXX");
    // mkdtemp replaces the six X characters in place, so pattern then holds the created folder's
    // path.
    if (!::mkdtemp(pattern.data()))
        return fail(error, QStringLiteral("cannot make a temporary root under /tmp"));
    m_root = QString::fromLocal8Bit(pattern);
    // Set in this process's environment so path resolution here and children started later see the
    // same root.
    qputenv("PALISOR_ROOT", pattern);

    endsWithUs(m_bus);
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_bus.waitForStarted(5000))
        return fail(error, QStringLiteral("cannot start dbus-daemon for a private bus"));
    QDeadlineTimer deadline(5000);
    // With --print-address the bus writes its address as its first line; this waits up to five
    // seconds for it.
    while (!m_bus.canReadLine() && !deadline.hasExpired())
        m_bus.waitForReadyRead(100);
    const QByteArray address = m_bus.readLine().trimmed();
    if (address.isEmpty())
        return fail(error, QStringLiteral("the private dbus-daemon gave no address"));
    qputenv("PALISOR_DBUS_ADDRESS", address);

    // What the agent's readiness check looks at.
    const QString kext = m_root + QStringLiteral("/Library/Extensions/palisornke.kext/Contents");
    const QString daemonPlist = m_root + QStringLiteral("/Library/LaunchDaemons/zz.tolvane.palisorafd.plist");
    QDir().mkpath(kext);
    QDir().mkpath(QFileInfo(daemonPlist).absolutePath());
    QDir().mkpath(m_root + QStringLiteral("/sys/module/palisornke"));
    QDir().mkpath(m_root + QStringLiteral("/home"));
    if (!PropertyList::writeFile(kext + QStringLiteral("/Info.plist"),
                                 QVariantMap{{"CFBundleVersion", QStringLiteral("2.1.0")}}) ||
        !PropertyList::writeFile(daemonPlist,
                                 QVariantMap{{"Label", QStringLiteral("zz.tolvane.palisorafd")}}))
        return fail(error, QStringLiteral("cannot lay out the installation in %1").arg(m_root));
    // A process must be running under the daemon's path; a pid of zero or less means it failed and
    // error is set.
    if (m_run(copyOfSleep(m_root + QStringLiteral("/bin/palisorafd")), error) <= 0)
        return false;

    m_programs.passPath = copyOfSleep(m_root + QStringLiteral("/bin/pass-tool"));
    m_programs.blockPath = copyOfSleep(m_root + QStringLiteral("/bin/block-tool"));
    m_programs.matchPath = copyOfSleep(m_root + QStringLiteral("/bin/match-tool"));
    m_programs.threePath = copyOfSleep(m_root + QStringLiteral("/bin/three-tool"));
    m_programs.askPath = copyOfSleep(m_root + QStringLiteral("/bin/ask-tool"));
    // All five programs are started before any check, so error holds the reason of the last one
    // that failed.
    m_programs.passPid = m_run(m_programs.passPath, error);
    m_programs.blockPid = m_run(m_programs.blockPath, error);
    m_programs.matchPid = m_run(m_programs.matchPath, error);
    m_programs.threePid = m_run(m_programs.threePath, error);
    m_programs.askPid = m_run(m_programs.askPath, error);
    if (m_programs.passPid <= 0 || m_programs.blockPid <= 0 || m_programs.matchPid <= 0 ||
        m_programs.threePid <= 0 || m_programs.askPid <= 0)
        return false;

    // The preferences record comes first, then one rule per program with states 0, 1, 4 and 4;
    // ask-tool has no rule.
    const QVariantList configuration{
        QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")},
                    {"enableNotifications", m_alertsOn},
                    {"notificationsTimeOut", m_alertTimeoutS}},
        SimulatedDaemon::appRecord(m_programs.passPath, 0),
        SimulatedDaemon::appRecord(m_programs.blockPath, 1),
        SimulatedDaemon::appRecord(m_programs.matchPath, 4,
                                   {QStringLiteral("@10.0.0.5"), QStringLiteral("#443")}),
        SimulatedDaemon::appRecord(
            m_programs.threePath, 4,
            {QStringLiteral("@10.0.0.5"), QStringLiteral("#443"), QStringLiteral("#10.0.0.0/24")}),
    };
    QDir().mkpath(m_root + QStringLiteral("/etc"));
    if (!PropertyList::writeFile(m_root + QStringLiteral("/etc/palisor.conf"), configuration))
        return fail(error, QStringLiteral("cannot write the saved rules"));
    return true;
}

// Returns the pid, or -1 with a reason. The child is kept only once it runs; otherwise the
// unique_ptr destroys the QProcess on return.
qint64 SoakSystem::m_run(const QString& path, QString* error)
{
    auto child = std::make_unique<QProcess>();
    endsWithUs(*child);
    child->start(path, {QStringLiteral("infinity")});
    if (!child->waitForStarted(5000)) {
        fail(error, QStringLiteral("cannot start %1").arg(path));
        return -1;
    }
    const qint64 pid = child->processId();
    // The agent names a request's program from /proc: the pid is of use only
    // once the copy runs there.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QDeadlineTimer deadline(5000);
    // Polls every 2 ms for up to five seconds until the pid's path equals the copy's canonical
    // path.
    while (ProcessInfo::pathForPid(pid_t(pid)) != canonical) {
        if (deadline.hasExpired()) {
            fail(error, QStringLiteral("%1 did not start running").arg(path));
            return -1;
        }
        QThread::msleep(2);
    }
    m_children.push_back(std::move(child));
    return pid;
}

bool SoakSystem::startAgent(const QString& agentPath, int timeoutMs, QString* error)
{
    // The observer is added before the agent starts so an early post is not missed, and it lasts
    // only as long as this local connection.
    DBusDistributedNotificationCenter bus;
    bool started = false;
    bus.addObserver(QStringLiteral("startAgent"), QString(),
                    [&](const DistributedNotificationCenter::Notification&) { started = true; });

    // Starts from this process's environment and overrides the root, home and config folders, the
    // Qt platform and the bus address, so the agent's home and configuration lie inside the
    // temporary root.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PALISOR_ROOT"), m_root);
    environment.insert(QStringLiteral("HOME"), m_root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/home/.config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PALISOR_DBUS_ADDRESS"),
                       QString::fromLocal8Bit(qgetenv("PALISOR_DBUS_ADDRESS")));
    // A resolver that does not answer must not hold the connections log's
    // name look-ups for long.
    if (!environment.contains(QStringLiteral("RES_OPTIONS")))
        environment.insert(QStringLiteral("RES_OPTIONS"), QStringLiteral("timeout:1 attempts:1"));
    m_agent.setProcessEnvironment(environment);
    m_agent.setStandardOutputFile(agentOutputPath());
    // Both streams go to one file, with standard error appending so neither truncates the other.
    m_agent.setStandardErrorFile(agentOutputPath(), QIODevice::Append);
    endsWithUs(m_agent);
    m_agent.start(agentPath, {});
    if (!m_agent.waitForStarted(5000))
        return fail(error, QStringLiteral("cannot start %1: %2").arg(agentPath, m_agent.errorString()));

    QDeadlineTimer deadline(timeoutMs);
    // Events are processed in 50 ms slices so the observer can fire, and waitForFinished(5) lets
    // QProcess notice an exit. A stopped agent or an expired deadline ends the wait with a
    // failure.
    while (!started) {
        if (m_agent.state() == QProcess::NotRunning || deadline.hasExpired())
            return fail(error,
                        QStringLiteral("the agent did not say startAgent within %1 ms").arg(timeoutMs));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        m_agent.waitForFinished(5);
    }
    return true;
}
