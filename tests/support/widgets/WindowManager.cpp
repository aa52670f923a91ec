/*
 * Gives tests on X a window manager. The constructor checks the platform and tools, then probes
 * with xdotool get_desktop whether a manager already runs. If none does, it starts openbox and
 * polls that probe for up to 10 seconds. The result is left in m_outcome and m_reason, and the
 * destructor stops openbox only if it is still running.
 */
#include "support/widgets/WindowManager.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>

WindowManager::WindowManager()
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        m_reason = QStringLiteral("needs an X display");
        return;
    }
    if (openbox.isEmpty() || m_xdotool.isEmpty()) {
        m_reason = QStringLiteral("needs openbox and xdotool (scripts/deps.sh installs them)");
        return;
    }
    // A manager that already answers the probe is left alone and nothing is started.
    if (m_managed()) {
        m_reason = QStringLiteral("the display has a window manager of its own");
        return;
    }
    // Merged channels let readAll at the end collect everything openbox wrote, so its complaint
    // can go into m_reason.
    m_openbox.setProcessChannelMode(QProcess::MergedChannels);
    m_openbox.start(openbox, {QStringLiteral("--sm-disable")});
    if (!m_openbox.waitForStarted()) {
        m_outcome = Outcome::Failed;
        m_reason = m_openbox.errorString();
        return;
    }
    QElapsedTimer started;
    started.start();
    // waitForFinished(100) serves as a 100 ms pause that also ends the loop at once if openbox
    // exits early. The loop stops at exit, at success, or after 10 seconds.
    while (m_openbox.state() == QProcess::Running && started.elapsed() < 10000) {
        if (m_managed()) {
            m_outcome = Outcome::Started;
            return;
        }
        m_openbox.waitForFinished(100);
    }
    const QString said = QString::fromLocal8Bit(m_openbox.readAll());
    // One without the common hints was there before it.
    if (m_openbox.state() != QProcess::Running &&
        said.contains(QLatin1String("window manager is already running"))) {
        m_reason = QStringLiteral("the display has a window manager of its own");
        return;
    }
    // Reached when openbox still runs without the probe succeeding after 10 seconds, or when it
    // exited for another reason; its output is kept in the reason.
    m_outcome = Outcome::Failed;
    m_reason = QStringLiteral("openbox did not take the display: ") + said;
}

// Nothing is stopped when openbox was never started or has already exited. terminate gives it the
// chance to leave the display, kill follows after 5 seconds, and the last wait reaps it.
WindowManager::~WindowManager()
{
    if (m_openbox.state() == QProcess::NotRunning)
        return;
    m_openbox.terminate();
    if (!m_openbox.waitForFinished(5000))
        m_openbox.kill();
    m_openbox.waitForFinished(1000);
}

// A run that has not finished after 5 seconds is killed. It counts as success only on a normal
// exit with code 0.
bool WindowManager::xdotool(const QStringList& arguments) const
{
    QProcess run;
    run.start(m_xdotool, arguments);
    const bool ended = run.waitForFinished(5000);
    if (!ended)
        run.kill();
    return ended && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

bool WindowManager::m_managed() const
{
    // A window manager that follows the common hints names the current
    // desktop; without one xdotool cannot.
    return xdotool({QStringLiteral("get_desktop")});
}
