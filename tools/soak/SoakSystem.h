#pragma once

#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

// An installed system in a temporary root for the real PalisorAgent, as the
// end-to-end tests lay it out: the filter extension's bundle and module, the
// daemon's launch plist and a process named palisorafd of this root, a
// private bus, and three managed programs that really run (copies of sleep)
// so that requests carry pids the agent can name.
class SoakSystem
{
public:
    // The saved rules: one program passed, one blocked, one judged by its
    // matches (10.0.0.5 passed, port 443 blocked), one whose three matches
    // all judge 10.0.0.5 port 443 (the address passed, the port blocked, the
    // network 10.0.0.0/24 blocked); and one that no rule names, for which
    // the user is asked.
    struct Programs
    {
        QString passPath;
        QString blockPath;
        QString matchPath;
        QString threePath;
        QString askPath;
        qint64 passPid = 0;
        qint64 blockPid = 0;
        qint64 matchPid = 0;
        qint64 threePid = 0;
        qint64 askPid = 0;
    };

    SoakSystem();
    ~SoakSystem();
    SoakSystem(const SoakSystem&) = delete;
    SoakSystem& operator=(const SoakSystem&) = delete;

    // Before setUp(): whether the saved preferences have alerts on (as
    // here by default) and how long an alert waits for the user.
    void setAlerts(bool on, double timeoutS)
    {
        m_alertsOn = on;
        m_alertTimeoutS = timeoutS;
    }
    // Makes the root, the bus and the programs, and writes the saved rules.
    // PALISOR_ROOT and PALISOR_DBUS_ADDRESS of this process point at them
    // from here on. False with a reason.
    bool setUp(QString* error);
    // Starts the agent and returns once it has loaded its rules and said
    // "startAgent" on the bus. Its output goes to agentOutputPath().
    bool startAgent(const QString& agentPath, int timeoutMs, QString* error);

    const QString& root() const { return m_root; }
    const Programs& programs() const { return m_programs; }
    QProcess& agent() { return m_agent; }
    QString agentOutputPath() const;
    // The last lines of what the agent wrote and logged (but its connection
    // lines), for a failure's report.
    QString agentOutputTail(int lines) const;
    // Leaves the root on disk (its path is printed) rather than removing it.
    void keepRoot() { m_keep = true; }

private:
    qint64 m_run(const QString& path, QString* error);

    QString m_root;
    QProcess m_bus;
    QProcess m_agent;
    Programs m_programs;
    std::vector<std::unique_ptr<QProcess>> m_children;
    bool m_keep = false;
    bool m_alertsOn = true;
    double m_alertTimeoutS = 60.0;
};
