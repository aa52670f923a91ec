/*
 * Builds the main window's status, tools, sort and right-click menus into the shared
 * PAMainMenuItems, then refreshes their items each time one is about to show. The constructor
 * builds every menu first, then connects each aboutToShow to menuWillOpen, which dispatches by
 * menu identity to a per-menu handler. Those handlers read shared flags such as isLocked,
 * firewallEnabled and isNotifyWindowOpen, the selection in the apps controller, and a pasteboard
 * state held by reference. An event filter on the tools menu lets Alt swap the import and export
 * items while it is open. resetUserDefaults clears the remembered warning choices.
 */
#include "mainwindow/PAMainMenus.h"

#include "core/PASettingsTable.h"
#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "platform/widgets/MenuPopup.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QToolButton>

#include <iterator>

PAMainMenus::PAMainMenus(PAMainMenuItems& items, QWidget* window, QToolButton* toolsBtn, QToolButton* sortBtn,
                         const QList<QAction*>& sortItems, ArrayController<PAApplication>& apps,
                         const qint64& pasteboardState, QObject* parent)
    : QObject(parent)
    , m_items(items)
    , m_apps(apps)
    , m_pasteboardState(pasteboardState)
{
    // The menus must exist before the loop below and the event filter, which take the menus from
    // these QPointers.
    m_buildStatusBarMenu(window);
    m_buildSortMenu(window, sortBtn, sortItems);
    m_buildToolsMenu(window, toolsBtn);
    m_buildRightClickMenu(window);
    // Capturing the menu lets one lambda serve all five menus; menuWillOpen then chooses the
    // handler by comparing pointers.
    for (QMenu* menu : {m_items.statusBarMenu.data(), m_items.windowStatusMenu.data(),
                        m_items.toolsMenu.data(), m_items.appSortMenu.data(), m_items.rightClickMenu.data()})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuWillOpen(menu); });
    // The filter is installed only on the tools menu, and eventFilter reacts to no other watched
    // object.
    m_items.toolsMenu->installEventFilter(this);
    // Some tray hosts never report that their menu opens: the status menu
    // follows its switches, whoever sets them.
    connect(&PASettingsTable::shared(), &PASettingsTable::statusSwitchesChanged, this,
            [this] { menuWillOpen(m_items.statusBarMenu); });
}

void PAMainMenus::m_buildStatusBarMenu(QWidget* window)
{
    // A menu without a parent widget; the main window owns it so that it goes
    // with the window.
    m_items.statusBarMenu = new QMenu(window);
    m_items.statusBarMenu->setObjectName(QStringLiteral("statusBarMenu"));
    m_items.openItem = m_items.statusBarMenu->addAction(tr("Open Palisor"));
    QAction* status = m_items.statusBarMenu->addAction(tr("Palisor Status..."));
    // Only Status and About are connected here; the other items are kept in m_items for the owner
    // to connect.
    connect(status, &QAction::triggered, this, &PAMainMenus::statusWanted);
    m_items.statusBarMenu->addSeparator();
    m_items.enableFW = m_items.statusBarMenu->addAction(tr("Enable Firewall"));
    m_items.disableFW = m_items.statusBarMenu->addAction(tr("Disable Firewall"));
    m_items.lockItem = m_items.statusBarMenu->addAction(QStringLiteral("Lock"));
    m_items.debugMenuItem = m_items.statusBarMenu->addAction(tr("Debug"));
    m_items.statusBarMenu->addSeparator();
    QAction* about = m_items.statusBarMenu->addAction(tr("About Palisor"));
    connect(about, &QAction::triggered, this, &PAMainMenus::aboutWanted);
    m_items.preferencesItem = m_items.statusBarMenu->addAction(tr("Preferences..."));
    m_items.checkUpdatesItem = m_items.statusBarMenu->addAction(tr("Check for Updates..."));
    m_items.quitItem = m_items.statusBarMenu->addAction(tr("Quit Palisor"));
    // The very items, separators included, so that what the status menu
    // decides about them holds in both.
    m_items.windowStatusMenu = new QMenu(tr("Palisor"), window);
    m_items.windowStatusMenu->setObjectName(QStringLiteral("windowStatusMenu"));
    m_items.windowStatusMenu->addActions(m_items.statusBarMenu->actions());
    // Brought up by the tray host or the menu bar too, and emptied by an
    // alert while open: neither may stay up empty.
    MenuPopup::guard(m_items.statusBarMenu);
    MenuPopup::guard(m_items.windowStatusMenu);
}

void PAMainMenus::m_buildToolsMenu(QWidget* window, QToolButton* toolsBtn)
{
    m_items.toolsMenu = new QMenu(window);
    m_items.toolsMenu->setObjectName(QStringLiteral("toolsMenu"));
    m_items.importItem = m_items.toolsMenu->addAction(tr("Import Configuration..."));
    m_items.importItemAlt = m_items.toolsMenu->addAction(tr("Import Encoded Configuration..."));
    m_items.exportItem = m_items.toolsMenu->addAction(tr("Export Configuration..."));
    m_items.exportItemAlt = m_items.toolsMenu->addAction(tr("Export Encoded Configuration..."));
    m_items.toolsMenu->addSeparator();
    m_items.custompresetsItem = m_items.toolsMenu->addAction(tr("Custom Presets..."));
    m_items.toolsPreferencesItem = m_items.toolsMenu->addAction(tr("Preferences..."));
    m_items.emptyAllItem = m_items.toolsMenu->addAction(tr("Clear Apps List..."));
    m_items.restoreWarningsItem = m_items.toolsMenu->addAction(tr("Restore All Warnings"));
    m_items.toolsMenu->addSeparator();
    m_items.manualItem = m_items.toolsMenu->addAction(tr("Palisor Help"));
    // Starts with the plain import and export items shown and the encoded ones hidden until Alt is
    // held.
    m_showAlternateItems(false);
    MenuPopup::guard(m_items.toolsMenu);
    toolsBtn->setMenu(m_items.toolsMenu);
}

void PAMainMenus::m_buildRightClickMenu(QWidget* window)
{
    m_items.rightClickMenu = new QMenu(window);
    m_items.rightClickMenu->setObjectName(QStringLiteral("rightClickMenu"));
    m_items.enableNotificationsForThisApp = m_items.rightClickMenu->addAction(tr("Ask About This App"));
    m_items.passThisApp = m_items.rightClickMenu->addAction(tr("Pass This App"));
    m_items.blockThisApp = m_items.rightClickMenu->addAction(tr("Block This App"));
    m_items.passAndDisableNotifications =
        m_items.rightClickMenu->addAction(tr("Pass This App Without Asking"));
    m_items.blockAndDisableNotifications =
        m_items.rightClickMenu->addAction(tr("Block This App Without Asking"));
    m_items.rightClickMenuSeparator1 = m_items.rightClickMenu->addSeparator();
    m_items.copyRulesItem = m_items.rightClickMenu->addAction(tr("Copy Rules"));
    m_items.pasteRulesItem = m_items.rightClickMenu->addAction(tr("Paste Rules"));
    m_items.rightClickMenuSeparator2 = m_items.rightClickMenu->addSeparator();
    m_items.revealAppInMacOSFinder = m_items.rightClickMenu->addAction(tr("Show in File Manager"));
    m_items.removeAppFromManagedApps = m_items.rightClickMenu->addAction(tr("Remove from Managed Apps"));
    // Every item starts hidden; m_rightClickMenuWillOpen decides on each opening what the current
    // selection shows.
    for (QAction* item : m_items.rightClickMenu->actions())
        item->setVisible(false);
}

void PAMainMenus::menuWillOpen(QMenu* menu)
{
    // Callers pass QPointer members, which turn null once their menu is destroyed; that case does
    // nothing.
    if (!menu)
        return;
    // Both status menus share one handler because they hold the very same QAction objects.
    if (menu == m_items.statusBarMenu || menu == m_items.windowStatusMenu) {
        m_statusMenuWillOpen();
    } else if (menu == m_items.toolsMenu) {
        m_toolsMenuWillOpen();
    } else if (menu == m_items.appSortMenu) {
        // Both items exist only when the caller passed at least seven sort actions; with fewer,
        // they stay null and nothing is changed.
        if (m_items.miAppleFirst && m_items.miThirdPartyFirst) {
            // They follow verifySignatures afresh on every opening.
            m_items.miAppleFirst->setVisible(verifySignatures);
            m_items.miThirdPartyFirst->setVisible(verifySignatures);
        }
    } else if (menu == m_items.rightClickMenu) {
        m_rightClickMenuWillOpen();
    }
}

void PAMainMenus::m_statusMenuWillOpen()
{
    if (!m_items.lockItem || !m_items.enableFW || !m_items.disableFW || !m_items.debugMenuItem)
        return;
    // The status bar menu's list covers the window menu too: both hold the same actions, so hiding
    // one hides it in both.
    const QList<QAction*> items = m_items.statusBarMenu->actions();
    const auto showAll = [&items](bool visible) {
        for (QAction* item : items)
            item->setVisible(visible);
    };
    // An alert or the assistant holds the rules: nothing may be started from
    // the menu meanwhile.
    const bool held = isNotifyWindowOpen || wizardIsRunning;
    // The window's menu offers nothing meanwhile: its title says so rather
    // than opening empty.
    if (m_items.windowStatusMenu)
        m_items.windowStatusMenu->menuAction()->setEnabled(!held);
    if (held) {
        showAll(false);
        return;
    }
    // Locked: every item is hidden except the lock item, which now reads Unlock....
    if (isLocked) {
        showAll(false);
        m_items.lockItem->setText(QStringLiteral("Unlock..."));
        m_items.lockItem->setVisible(true);
    } else {
        showAll(true);
        m_items.lockItem->setText(QStringLiteral("Lock"));
        // With the firewall on, every item shows except Enable Firewall.
        if (firewallEnabled) {
            m_items.enableFW->setVisible(false);
            m_items.disableFW->setVisible(true);
        } else {
            showAll(false);
            m_items.enableFW->setVisible(true);
        }
    }
    // Applied last so the Debug item follows debugMode whatever showAll did above; the held case
    // has already returned, leaving it hidden.
    m_items.debugMenuItem->setVisible(debugMode);
}

void PAMainMenus::m_toolsMenuWillOpen()
{
    if (!m_items.importItem || !m_items.exportItem || !m_items.exportItemAlt)
        return;
    // The modifiers are read at opening because Alt may already be held down, and the filter only
    // sees presses and releases made while the menu is open.
    m_showAlternateItems(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
}

void PAMainMenus::m_showAlternateItems(bool alternate)
{
    // Each pair is a plain item and its encoded twin; exactly one of the two is shown.
    const std::pair<QAction*, QAction*> pairs[] = {{m_items.importItem, m_items.importItemAlt},
                                                   {m_items.exportItem, m_items.exportItemAlt}};
    for (const auto& [plain, other] : pairs) {
        if (!plain || !other)
            continue;
        plain->setVisible(!alternate);
        other->setVisible(alternate);
    }
}

bool PAMainMenus::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type first: the menu's own destruction passes events here
    // too, and by then it can no longer be looked at as a menu.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        watched == m_items.toolsMenu) {
        // The type check above ensures this is a key event.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt) {
            // Press shows the encoded items, release brings back the plain ones.
            m_showAlternateItems(event->type() == QEvent::KeyPress);
            // Alt only swaps the items here; the menu stays open.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PAMainMenus::m_rightClickMenuWillOpen()
{
    // All eleven items are dereferenced below without further checks, so any one of them missing
    // skips the whole update.
    const QList<QAction*> named = {m_items.enableNotificationsForThisApp,
                                   m_items.passThisApp,
                                   m_items.blockThisApp,
                                   m_items.passAndDisableNotifications,
                                   m_items.blockAndDisableNotifications,
                                   m_items.removeAppFromManagedApps,
                                   m_items.revealAppInMacOSFinder,
                                   m_items.rightClickMenuSeparator1,
                                   m_items.rightClickMenuSeparator2,
                                   m_items.copyRulesItem,
                                   m_items.pasteRulesItem};
    if (named.contains(nullptr))
        return;
    const QList<QAction*> items = m_items.rightClickMenu->actions();
    // Everything is hidden first so no item from a previous selection lingers; with nothing
    // selected the menu stays entirely hidden.
    for (QAction* item : items)
        item->setVisible(false);
    const auto selected = m_apps.selectedObjects();
    if (selected.empty())
        return;
    // Re-enables every item, Paste Rules included, whose state is decided again at the end.
    for (QAction* item : items)
        item->setEnabled(true);
    // Only the first selected app decides: values 0 and 2 offer Block, 1 and 3 offer Pass, 4
    // offers both "Without Asking" items, and any other value adds none of these.
    switch (selected.front()->appIsBlockedOrAllowed()) {
    case 0:
    case 2:
        m_items.blockThisApp->setVisible(true);
        // Ask About This App appears next to Block or Pass only while enableNotifications is set.
        m_items.enableNotificationsForThisApp->setVisible(enableNotifications);
        break;
    case 1:
    case 3:
        m_items.passThisApp->setVisible(true);
        m_items.enableNotificationsForThisApp->setVisible(enableNotifications);
        break;
    case 4:
        m_items.passAndDisableNotifications->setVisible(true);
        m_items.blockAndDisableNotifications->setVisible(true);
        break;
    default:
        break;
    }
    // These six show for any selection, whatever its value above.
    for (QAction* item : {m_items.removeAppFromManagedApps.data(), m_items.revealAppInMacOSFinder.data(),
                          m_items.rightClickMenuSeparator1.data(), m_items.rightClickMenuSeparator2.data(),
                          m_items.copyRulesItem.data(), m_items.pasteRulesItem.data()})
        item->setVisible(true);
    // m_pasteboardState is a reference to the owner's value, so the current state is read on each
    // opening.
    m_items.pasteRulesItem->setEnabled(m_pasteboardState != 5);
}

void PAMainMenus::m_buildSortMenu(QWidget* window, QToolButton* sortBtn, const QList<QAction*>& sortItems)
{
    m_items.appSortMenu = new QMenu(window);
    m_items.appSortMenu->setObjectName(QStringLiteral("appSortMenu"));
    // Addresses of the QPointer fields in the order the sort actions are expected to arrive;
    // sortItems[i] fills named[i].
    QPointer<QAction>* const named[] = {
        &m_items.miByName,        &m_items.miPassedFirst, &m_items.miBlockedFirst,   &m_items.miBundlesFirst,
        &m_items.miBinariesFirst, &m_items.miAppleFirst,  &m_items.miThirdPartyFirst};
    // Stops at the shorter list: extra actions are ignored, and fields past the end of sortItems
    // stay null.
    for (qsizetype i = 0; i < sortItems.size() && i < qsizetype(std::size(named)); ++i) {
        *named[i] = sortItems[i];
        // The caller's own actions are added; QWidget::addAction does not take ownership of them.
        m_items.appSortMenu->addAction(sortItems[i]);
    }
    MenuPopup::guard(m_items.appSortMenu);
    sortBtn->setMenu(m_items.appSortMenu);
}

const QStringList& PAMainMenus::silencedWarningKeys()
{
    // A function-local static is built once on first call, so the returned reference stays valid
    // for the program's lifetime.
    static const QStringList keys{
        QStringLiteral("autoupdate"),
        QStringLiteral("DoNotDisplayWarningWhenDraggingManagedAddress"),
        QStringLiteral("DoNotDisplayWarningWhenDraggingManagedFolders"),
        QStringLiteral("DoNotDisplayWarningWhenStartingStrategy"),
        QStringLiteral("DoNotDisplayWarningWhenQuitting"),
        QStringLiteral("DoNotDisplayWarningWhenOverwritingPreset"),
        QStringLiteral("DoNotDisplayWarningWhenDeletingPreset"),
        QStringLiteral("DoNotDisplayWarningWhenEnablingPreset"),
        QStringLiteral("DoNotDisplayWarningWhenCleaningAllApps"),
    };
    return keys;
}

void PAMainMenus::resetUserDefaults(QWidget* window)
{
    UserDefaults& defaults = userDefaults();
    // Removing each key drops the stored choice, so its default applies again.
    for (const QString& key : silencedWarningKeys())
        defaults.removeObjectForKey(key);
    // Written out before the confirmation appears.
    defaults.synchronize();
    Alert alert;
    alert.messageText = QStringLiteral("Done");
    alert.informativeText = QStringLiteral("All warnings has been restored");
    alert.buttons = {QStringLiteral("OK")};
    // A sheet on the main window: a connection alert can still be answered.
    AlertPresenter::shared().beginSheet(alert, window, [](AlertResult) {});
}
