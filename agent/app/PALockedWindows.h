#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QMainWindow;
class QToolBar;

// While the firewall is locked nothing of the user's can be changed from a
// window, whether or not a tray holds the status item: no rule, folder,
// preset or preference. Without a tray the lock can only minimise the main
// window, which stays within reach for "Unlock..." in its menu bar; so the
// windows themselves take no input while locked (the main window's content,
// not its menu bar), and at the moment of the lock the popovers and sheets
// open on them close as a closed window's do. Opened again while locked, a
// window still takes no input. Connection alerts are not among them: they
// keep answering the daemon while the firewall is locked.
class PALockedWindows : public QObject
{
public:
    explicit PALockedWindows(QObject* parent = nullptr);

    // A window, a window's content or a popover that changes the
    // configuration; `window` gives it, or nullptr while it is not made yet.
    void watch(std::function<QWidget*()> window);

    // While locked, `window` says above its content, which takes no input,
    // that Palisor is locked and where "Unlock..." is: in the status menu
    // while `inTray` answers true, else in its own Palisor menu.
    void tellIn(QMainWindow* window, std::function<bool()> inTray);

    // Follows isLocked from now on: applies it now and at every change.
    void follow();

    // The words of the locked window, by where the status menu is.
    static QString lockedNotice(bool inTray);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void m_apply(bool locking);
    void m_watchShowing(QWidget* widget);
    void m_showNotice();

    QList<std::function<QWidget*()>> m_windows;
    QList<QPointer<QWidget>> m_filtered;
    bool m_wasLocked = false;
    QPointer<QToolBar> m_notice;
    QPointer<QLabel> m_noticeText;
    std::function<bool()> m_inTray;
};
