#include "support/widgets/WindowManager.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>

ScopedWindowManager::ScopedWindowManager()
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    outcome = Outcome::Skip;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        said = QStringLiteral("needs an X display");
        return;
    }
    if (openbox.isEmpty() || xdotool.isEmpty()) {
        said = QStringLiteral("needs openbox and xdotool (scripts/deps.sh installs them)");
        return;
    }
    // A window manager that follows the common hints names the current
    // desktop; without one xdotool cannot.
    const auto managed = [this] {
        QProcess ask;
        ask.start(xdotool, {QStringLiteral("get_desktop")});
        const bool answered = ask.waitForFinished(5000);
        if (!answered)
            ask.kill();
        return answered && ask.exitStatus() == QProcess::NormalExit && ask.exitCode() == 0;
    };
    if (managed()) {
        said = QStringLiteral("the display has a window manager of its own");
        return;
    }
    m_manager.setProcessChannelMode(QProcess::MergedChannels);
    m_manager.start(openbox, {QStringLiteral("--sm-disable")});
    if (!m_manager.waitForStarted()) {
        outcome = Outcome::Failed;
        said = m_manager.errorString();
        return;
    }
    QElapsedTimer started;
    started.start();
    while (m_manager.state() == QProcess::Running && started.elapsed() < 10000) {
        if (managed()) {
            outcome = Outcome::Ready;
            return;
        }
        m_manager.waitForFinished(100);
    }
    said = QString::fromLocal8Bit(m_manager.readAll());
    // One without the common hints was there before it.
    outcome = m_manager.state() != QProcess::Running &&
                      said.contains(QLatin1String("window manager is already running"))
                  ? Outcome::Skip
                  : Outcome::Failed;
}

ScopedWindowManager::~ScopedWindowManager()
{
    if (m_manager.state() == QProcess::NotRunning)
        return;
    m_manager.terminate();
    if (!m_manager.waitForFinished(5000))
        m_manager.kill();
    m_manager.waitForFinished(1000);
}
