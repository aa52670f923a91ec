#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QWidget;
class QWidgetAction;

namespace Ui {
class PANotifyWindowController;
}

// The actions menu's items, under the names the alert is known by; the alert
// carries them and PANotifyCommands builds them.
struct PANotifyCommandItems
{
    QMenu* processNameMenu = nullptr;
    QAction* processNameMenuTitleItem = nullptr;
    QWidgetAction* processNameMenuViewItem = nullptr;
    QAction* terminateProcessMenuItem = nullptr;
    // Shown once a host name is found for the address.
    QAction* copyHostnameToClipboardItem = nullptr;
    QAction* soundMenuItem = nullptr;
    QPointer<QWidget> processNameMenuView;
};

// The alert's actions menu and its commands: copying the request's address,
// port, path or host name, the alert sound on or off, showing the app in the
// file manager, and ending the request's process. Made with the alert's
// window; main thread only.
class PANotifyCommands : public QObject
{
    Q_OBJECT

public:
    // The menu belongs to `window` and drops down from `form`'s actions
    // button.
    PANotifyCommands(PANotifyCommandItems& items, Ui::PANotifyWindowController& form, QWidget* window,
                     QObject* parent = nullptr);

    // The request the commands act on: `executable` is what its process ran
    // when it asked; `uid` its user's, whose processes only the console user
    // may end.
    void showRequest(const QString& pid, const QString& uid, const QString& path, const QString& address,
                     const QString& port, const QString& executable);
    // An empty name hides the host name's item and keeps the one found last.
    void showHostName(const QString& host);

    void copyIPToClipboard();
    void copyPortToClipboard();
    void copyPathToClipboard();
    void copyHostnameToClipboard();
    static void clickSoundBtn();
    void revealAppInFinder();
    void killProcess();
    static void playAlertSound();
    // The console user's uid, "0" without one.
    static QString currentUID();

private:
    PANotifyCommandItems& m_items;
    // Where a file that cannot be shown is said so.
    QPointer<QWidget> m_window;
    QString m_pid;
    QString m_path;
    QString m_address;
    QString m_port;
    QString m_executable;
    QString m_host;
};
