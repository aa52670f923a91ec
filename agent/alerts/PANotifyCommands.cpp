/*
 * Builds the process menu behind processNameMenuButton and carries out its commands for the
 * request on show. showRequest stores the pid, path, address, port and executable that the copy,
 * reveal and terminate commands later use, and puts the path into the menu's view; showHostName
 * may follow once a host name is known and shows the item that copies it. The menu and its view
 * belong to the alert's window.
 */
#include "alerts/PANotifyCommands.h"

#include "core/SharedState.h"
#include "platform/ConsoleUser.h"
#include "platform/ProcessInfo.h"
#include "platform/SoundPlayer.h"
#include "platform/Workspace.h"
#include "platform/widgets/MenuPopup.h"
#include "ui_PANotifyWindowController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <limits>

namespace {

// Each copy command of the menu goes through here with one stored value of the request.
void putOnClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

PANotifyCommands::PANotifyCommands(PANotifyCommandItems& items, Ui::PANotifyWindowController& form,
                                   QWidget* window, QObject* parent)
    : QObject(parent)
    , m_items(items)
    , m_window(window)
{
    QMenu* menu = new QMenu(window);
    items.processNameMenu = menu;
    items.processNameMenuTitleItem = menu->addAction(QString());
    items.processNameMenuTitleItem->setEnabled(false);
    items.processNameMenuView = new QWidget(window);
    auto* viewLayout = new QVBoxLayout(items.processNameMenuView);
    viewLayout->setContentsMargins(12, 2, 12, 2);
    // Found again by this object name when showRequest sets the path.
    auto* pathLabel = new QLabel(items.processNameMenuView);
    pathLabel->setObjectName(QStringLiteral("processNameMenuPath"));
    // Plain text, so a path that looks like markup shows as written.
    pathLabel->setTextFormat(Qt::PlainText);
    viewLayout->addWidget(pathLabel);
    items.processNameMenuViewItem = new QWidgetAction(menu);
    // A menu takes an item's view when the item is added; a view given
    // later never reaches it.
    items.processNameMenuViewItem->setDefaultWidget(items.processNameMenuView);
    menu->addAction(items.processNameMenuViewItem);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Copy IP Address")), &QAction::triggered, this,
            &PANotifyCommands::copyIPToClipboard);
    connect(menu->addAction(QStringLiteral("Copy Port")), &QAction::triggered, this,
            &PANotifyCommands::copyPortToClipboard);
    connect(menu->addAction(QStringLiteral("Copy Path")), &QAction::triggered, this,
            &PANotifyCommands::copyPathToClipboard);
    // Hidden until showHostName receives a name that is not empty.
    items.copyHostnameToClipboardItem = menu->addAction(QStringLiteral("Copy Host Name"));
    items.copyHostnameToClipboardItem->setVisible(false);
    connect(items.copyHostnameToClipboardItem, &QAction::triggered, this,
            &PANotifyCommands::copyHostnameToClipboard);
    menu->addSeparator();
    items.soundMenuItem = menu->addAction(QStringLiteral("Disable notification sound"));
    connect(items.soundMenuItem, &QAction::triggered, this, &PANotifyCommands::clickSoundBtn);
    connect(menu->addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, this,
            &PANotifyCommands::revealAppInFinder);
    // Shown by showRequest only for requests of the console user.
    items.terminateProcessMenuItem = menu->addAction(QStringLiteral("Terminate Process"));
    connect(items.terminateProcessMenuItem, &QAction::triggered, this, &PANotifyCommands::killProcess);
    MenuPopup::guard(menu);
    form.processNameMenuButton->setMenu(menu);
}

void PANotifyCommands::showRequest(const QString& pid, const QString& uid, const QString& path,
                                   const QString& address, const QString& port, const QString& executable)
{
    m_pid = pid;
    m_path = path;
    m_address = address;
    m_port = port;
    m_executable = executable;
    if (auto* label = m_items.processNameMenuView->findChild<QLabel*>(QStringLiteral("processNameMenuPath")))
        label->setText(path);
    m_items.processNameMenuViewItem->setDefaultWidget(m_items.processNameMenuView);
    m_items.processNameMenuTitleItem->setText(QString());
    // An item without a title would show as a blank row.
    m_items.processNameMenuTitleItem->setVisible(!m_items.processNameMenuTitleItem->text().isEmpty());
    // Compared as text: with console user 501 only a request with uid 501 shows the item; with no
    // console user the comparison is against 0.
    m_items.terminateProcessMenuItem->setVisible(uid == currentUID());
}

void PANotifyCommands::showHostName(const QString& host)
{
    // An empty name keeps the last one stored but hides its item, so it cannot be copied.
    if (!host.isEmpty())
        m_host = host;
    m_items.copyHostnameToClipboardItem->setVisible(!host.isEmpty());
}

QString PANotifyCommands::currentUID()
{
    const std::optional<uid_t> console = ConsoleUser::uid();
    // With no console user the result is 0.
    return console ? QString::number(*console) : QStringLiteral("0");
}

void PANotifyCommands::copyIPToClipboard()
{
    putOnClipboard(m_address);
}

void PANotifyCommands::copyPortToClipboard()
{
    putOnClipboard(m_port);
}

void PANotifyCommands::copyPathToClipboard()
{
    putOnClipboard(m_path);
}

void PANotifyCommands::copyHostnameToClipboard()
{
    putOnClipboard(m_host);
}

void PANotifyCommands::clickSoundBtn()
{
    const bool wasOn = popSound;
    // Switching the sound on plays it once; switching it off plays nothing.
    popSound = !popSound;
    if (!wasOn)
        playAlertSound();
}

void PANotifyCommands::revealAppInFinder()
{
    Workspace::showInFileManager(m_path, m_window);
}

void PANotifyCommands::killProcess()
{
    bool ok = false;
    // Base 10: 1234 parses, while text such as 12ab fails and leaves ok false.
    const qint64 pid = m_pid.toLongLong(&ok, 10);
    // Only the process that made the request, and only while it still runs
    // what it ran then: a pid reused by another program is left alone.
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return;
    ProcessInfo::terminateIfExecutable(static_cast<pid_t>(pid), m_executable);
}

void PANotifyCommands::playAlertSound()
{
    // The sound is looked up by soundName with .aiff appended.
    SoundPlayer::shared().playSystemSound(soundName + QStringLiteral(".aiff"));
}
