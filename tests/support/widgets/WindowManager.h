#pragma once

#include <QProcess>
#include <QString>

// openbox on the test's X display, for the tests of what a window manager
// does to a window and of keys a user types through it (xdotool). On a
// display that has a window manager of its own (a developer's desktop) it
// leaves that one alone; on one without (the test run's Xvfb) openbox must
// start and take the display, or the test fails: a skip there would hide that
// nothing was tried.
class WindowManager
{
public:
    enum class Outcome {
        // openbox manages the display until this object goes.
        Started,
        // Not an X display, no openbox or xdotool, or a window manager of the
        // display's own: the test has nothing to do here.
        Skip,
        // openbox did not take the display.
        Failed,
    };

    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    Outcome outcome() const { return m_outcome; }
    // Why it skipped or failed.
    const QString& reason() const { return m_reason; }

    // Runs xdotool with `arguments`; whether it ended well within 5 s.
    bool xdotool(const QStringList& arguments) const;

private:
    bool m_managed() const;

    QString m_xdotool;
    QProcess m_openbox;
    Outcome m_outcome = Outcome::Skip;
    QString m_reason;
};
