#pragma once

#include <QProcess>
#include <QString>

// A window manager for a test on an X display: on one that has its own (a
// developer's desktop) it is left alone; on one without (the test run's
// Xvfb) openbox is started for the test's lifetime and must take the display.
class ScopedWindowManager
{
public:
    enum class Outcome {
        Ready,
        // Nothing to start it with, or the display has a manager of its own.
        Skip,
        // openbox did not take the display: `said` tells why.
        Failed,
    };

    ScopedWindowManager();
    ~ScopedWindowManager();
    ScopedWindowManager(const ScopedWindowManager&) = delete;
    ScopedWindowManager& operator=(const ScopedWindowManager&) = delete;

    Outcome outcome = Outcome::Failed;
    QString said;
    // xdotool, which the tests under a manager press keys with.
    QString xdotool;

private:
    QProcess m_manager;
};
