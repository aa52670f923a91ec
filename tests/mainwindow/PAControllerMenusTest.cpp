/*
 * Exercises the controller's menus (the status menu, the apps context menu, the sort and tools
 * menus) by setting the shared switches, selecting apps and triggering items, then checking
 * visible titles, enabled states, published rule sets and effects on files, alerts and the main
 * window. The fixture's helpers read a menu as the user sees it, open it through popup so its
 * show-time logic runs, select apps through the library controller and fire actions named by
 * member pointer. Tests that need no tray swap in an availability check that reports none and
 * restore the default with a scope guard. The PAControllerMenusOnDisplay tests drive real pointer
 * and key input and wait for exposed windows.
 */
#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "core/PAApplication.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "mainwindow/PACollectionView.h"
#include "mainwindow/PAConnection.h"
#include "mainwindow/PAConnectionController.h"
#include "mainwindow/PAConnectionsModel.h"
#include "mainwindow/PAController.h"
#include "platform/SerialQueue.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/SystemTray.h"
#include "setup/PACustomPresetsWindowController.h"
#include "support/EventLoop.h"
#include "support/FakeFileManager.h"
#include "support/widgets/AgentFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using Item = QPointer<QAction> PAController::*;

// Builds on AgentFixture, which supplies the controller, the interface, the shared switches and
// the fakes for files, alerts and the clock used below.
class PAControllerMenusTest : public AgentFixture
{
protected:
    // The menu as the user sees it: the titles of its visible items, "-" for
    // a separator.
    static QStringList visibleItems(const QMenu* menu)
    {
        QStringList titles;
        // Hidden actions are skipped entirely, so a case lists only what would be drawn; a visible
        // separator still counts as an item.
        for (const QAction* item : menu->actions())
            if (item->isVisible())
                titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
        return titles;
    }

    // Opens the menu as a click does, so its opening decides what shows.
    static QStringList openAndRead(QMenu* menu)
    {
        // QMenu::popup emits aboutToShow before the menu appears, so any slot on it has already
        // run when the titles are read right after.
        menu->popup(QPoint(10, 10));
        const QStringList titles = visibleItems(menu);
        // Hiding at once leaves no popup open to grab input in the next step, and lets a later
        // call run the opening logic again.
        menu->hide();
        return titles;
    }

    void select(const std::vector<std::shared_ptr<PAApplication>>& apps)
    {
        // An empty vector clears the selection, which the context-menu test uses to reach its
        // empty menu.
        controller().appsLibraryController->setSelectedObjects(apps);
    }

    // Resolves the member pointer against the current controller, so case tables can name items by
    // pointer instead of holding QAction pointers.
    void trigger(Item item) { (controller().*item)->trigger(); }

    AppDelegate& delegate() { return *m_interface->appDelegate(); }
};

// The complete status menu in display order; each test derives its expected list by removing the
// titles its switches hide.
const QStringList kEveryStatusItem{"Open Palisor",
                                   "Palisor Status...",
                                   "-",
                                   "Enable Firewall",
                                   "Disable Firewall",
                                   "Lock",
                                   "Debug",
                                   "-",
                                   "About Palisor",
                                   "Preferences...",
                                   "Check for Updates...",
                                   "Quit Palisor"};
// Appended after the state-dependent items whenever an app is selected; a state with no state
// items, such as 7 below, shows only these.
const QStringList kSelectionItems{"-", "Copy Rules",           "Paste Rules",
                                  "-", "Show in File Manager", "Remove from Managed Apps"};

// The status menu shows its items by the switches even where the tray never
// says that the menu opens: each change recomputes it.
TEST_F(PAControllerMenusTest, StatusMenuItemsFollowTheSwitches)
{
    // With the firewall on only "Disable Firewall" shows, so the unlocked list drops "Enable
    // Firewall"; the quiet variant also drops "Debug" for debug mode off.
    QStringList unlockedOn = kEveryStatusItem;
    unlockedOn.removeAll(QStringLiteral("Enable Firewall"));
    QStringList unlockedOnQuiet = unlockedOn;
    unlockedOnQuiet.removeAll(QStringLiteral("Debug"));
    const struct
    {
        bool alert, wizard, locked, enabled, debug;
        QStringList visible;
        const char* lockTitle;
    } cases[] = {
        {false, false, true, true, true, {"Unlock...", "Debug"}, "Unlock..."},
        {true, false, false, true, true, {}, "Unlock..."},
        // Each switch recomputes the menu as it is set: the alert's end shows
        // the unlocked menu, titled "Lock", before the assistant hides it all.
        {false, true, false, false, true, {}, "Lock"},
        {false, false, false, true, false, unlockedOnQuiet, "Lock"},
        {false, false, false, true, true, unlockedOn, "Lock"},
        {false, false, false, false, false, {"Enable Firewall"}, "Lock"},
        {false, false, false, false, true, {"Enable Firewall", "Debug"}, "Lock"},
        {false, false, true, false, false, {"Unlock..."}, "Unlock..."},
    };
    QMenu* menu = controller().statusBarMenu;
    // The switches are not reset between cases, so each case starts from the previous one's values
    // and the table order matters.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "alert " << c.alert << " wizard " << c.wizard << " locked "
                                        << c.locked << " enabled " << c.enabled << " debug " << c.debug);
        // Each assignment may recompute the menu on its own, so intermediate states appear while
        // the five switches are set one after another.
        isNotifyWindowOpen = c.alert;
        wizardIsRunning = c.wizard;
        isLocked = c.locked;
        firewallEnabled = c.enabled;
        debugMode = c.debug;
        // Read without opening the menu, this check shows that the assignments themselves updated
        // visibility.
        EXPECT_EQ(visibleItems(menu), c.visible) << "recomputed on the change";
        EXPECT_EQ(controller().lockItem->text(), c.lockTitle);
        EXPECT_EQ(openAndRead(menu), c.visible) << "and at the opening";
    }
    isNotifyWindowOpen = false;
    wizardIsRunning = false;
}

// The delegate's commands change the switches; the menu follows at once.
TEST_F(PAControllerMenusTest, FirewallAndLockCommandsRecomputeTheStatusMenu)
{
    QMenu* menu = controller().statusBarMenu;
    // Expecting only "Enable Firewall" assumes the fixture starts unlocked with debug mode off;
    // otherwise "Unlock..." or "Debug" would also show.
    delegate().disableFirewall();
    EXPECT_EQ(visibleItems(menu), QStringList{"Enable Firewall"});
    // Triggering the action must flip the switch back and recompute the menu just as the
    // delegate's command did.
    controller().enableFW->trigger();
    EXPECT_TRUE(visibleItems(menu).contains("Disable Firewall"));
    EXPECT_FALSE(visibleItems(menu).contains("Enable Firewall"));

    enableNotifications = false;
    controller().lockItem->trigger();
    // Locking finishes later than the trigger returns, so events are processed until the switch
    // reads locked.
    ASSERT_TRUE(processEventsUntil([] { return isLocked; }));
    EXPECT_EQ(visibleItems(menu), QStringList{"Unlock..."});
}

TEST_F(PAControllerMenusTest, ContextMenuFollowsTheFirstSelectedAppsState)
{
    const struct
    {
        std::vector<qint64> selected; // rule states, first first
        bool alerts;
        bool copied;
        QStringList stateItems;
    } cases[] = {
        {{0}, true, false, {"Ask About This App", "Block This App"}},
        {{2}, false, false, {"Block This App"}},
        {{1}, true, true, {"Ask About This App", "Pass This App"}},
        {{3}, false, false, {"Pass This App"}},
        {{4}, true, false, {"Pass This App Without Asking", "Block This App Without Asking"}},
        {{4, 0}, true, true, {"Pass This App Without Asking", "Block This App Without Asking"}},
        {{1, 4}, false, false, {"Pass This App"}},
        {{7}, true, false, {}},
    };
    QMenu* menu = controller().rightClickMenu;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "first state " << c.selected.front() << " of " << c.selected.size()
                                        << ", alerts " << c.alerts << ", copied " << c.copied);
        std::vector<std::shared_ptr<PAApplication>> apps;
        // Every app in a case shares the name and path; only the rule state set here tells them
        // apart.
        for (const qint64 state : c.selected) {
            apps.push_back(addApp("app", "/app", 0));
            apps.back()->setAppIsBlockedOrAllowed(state);
        }
        select(apps);
        enableNotifications = c.alerts;
        // copied maps to 3 and otherwise to 5; across these cases only 3 leaves Paste Rules
        // enabled, as the check two lines down expects.
        controller().pasteboardIsBlockedOrAllowed = c.copied ? 3 : 5;
        // State items come first, chosen by the first selected app alone: for {4, 0} the items of
        // state 4 show though the second app is 0, and for {1, 4} those of state 1.
        EXPECT_EQ(openAndRead(menu), c.stateItems + kSelectionItems);
        EXPECT_EQ(controller().pasteRulesItem->isEnabled(), c.copied);
        // Copy Rules stays enabled even when several apps are selected.
        EXPECT_TRUE(controller().copyRulesItem->isEnabled()) << "shown, if doing nothing, for several apps";
    }
    // With no selection even the selection items vanish, leaving nothing.
    select({});
    EXPECT_EQ(openAndRead(menu), QStringList{}) << "nothing selected: an empty menu";
}

TEST_F(PAControllerMenusTest, SignatureOrdersShowOnlyWhileSignaturesAreVerified)
{
    // Two passes: with verification off five sort orders show; turning it on adds the two
    // signature orders, giving seven.
    for (const bool verify : {false, true}) {
        verifySignatures = verify;
        const QStringList visible = openAndRead(controller().appSortMenu);
        EXPECT_EQ(visible.contains("System-Signed First"), verify);
        EXPECT_EQ(visible.contains("Third-Party First"), verify);
        EXPECT_EQ(visible.size(), verify ? 7 : 5);
    }
}

TEST_F(PAControllerMenusTest, AltSwapsTheEncodedItemsWhileTheToolsMenuIsOpen)
{
    QMenu* menu = controller().toolsMenu;
    const QStringList rest{
        "-", "Custom Presets...", "Preferences...", "Clear Apps List...", "Restore All Warnings",
        "-", "Palisor Help"};
    // The menu is opened first, because the Alt key events are sent to the open menu itself.
    menu->popup(QPoint(10, 10));
    EXPECT_EQ(visibleItems(menu), QStringList({"Import Configuration...", "Export Configuration..."}) + rest);

    // Alt held retitles the import and export items to their encoded forms while the menu stays
    // open; the rest of the menu is unchanged.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(menu, &press);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(visibleItems(menu),
              QStringList({"Import Encoded Configuration...", "Export Encoded Configuration..."}) + rest);

    // Releasing Alt brings the plain titles back.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &release);
    EXPECT_EQ(visibleItems(menu), QStringList({"Import Configuration...", "Export Configuration..."}) + rest);
    menu->hide();
}

TEST_F(PAControllerMenusTest, ContextItemsPublishTheirRuleState)
{
    const struct
    {
        Item item;
        qint64 state;
        QStringList published;
    } cases[] = {
        {&PAController::enableNotificationsForThisApp, 0, {"/keep 1 ", "/app 4 "}},
        {&PAController::passThisApp, 1, {"/keep 1 ", "/app 0 "}},
        {&PAController::blockThisApp, 0, {"/keep 1 ", "/app 1 "}},
        {&PAController::passAndDisableNotifications, 4, {"/keep 1 ", "/app 0 "}},
        {&PAController::blockAndDisableNotifications, 4, {"/keep 1 ", "/app 1 "}},
        {&PAController::removeAppFromManagedApps, 0, {"/keep 1 "}},
    };
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE((controller().*c.item)->text().toStdString());
        // Emptying the apps before each case keeps every published set down to the two apps added
        // here.
        ruleLists().replaceApps({});
        addApp("keep", "/keep", 1);
        // Apps in state 4 get a match list, so the items that leave that state act on an app
        // carrying matches.
        auto app = addApp("app", "/app", c.state, c.state == 4 ? QStringList{"@1.1.1.1"} : QStringList{});
        select({app});
        trigger(c.item);
        // The count of sent rule sets grows across cases, so the wait is for the running total
        // rather than for one.
        ASSERT_TRUE(waitForRuleSets(++sent));
        EXPECT_EQ(lastRuleSet(), c.published);
    }
}

TEST_F(PAControllerMenusTest, CopyPasteAndRevealReachTheirCommands)
{
    // Records the URLs that would be opened in the desktop file manager instead of opening them.
    FakeFileManager desktop;
    auto source = addApp("source", "/source", 3, {"@1.1.1.1", "@2.2.2.2"});
    // The target lies under the fixture root, so revealing it opens its parent folder,
    // m_root/Apps, as checked below.
    auto target = addApp("target", m_root.path() + "/Apps/Target.app", 0);
    select({source});
    trigger(&PAController::copyRulesItem);
    select({target});
    trigger(&PAController::pasteRulesItem);
    // Pasting carries over both the source's state and its full match list.
    EXPECT_EQ(target->appIsBlockedOrAllowed(), 3);
    EXPECT_EQ(target->appMatches(), (QStringList{"@1.1.1.1", "@2.2.2.2"}));

    trigger(&PAController::revealAppInMacOSFinder);
    // The reveal reaches the file manager asynchronously, hence the wait for a recorded URL.
    ASSERT_TRUE(processEventsUntil([&] { return !desktop.openedUrls().isEmpty(); }));
    EXPECT_EQ(desktop.openedUrls(), QList<QUrl>{QUrl::fromLocalFile(m_root.path() + "/Apps")});
}

TEST_F(PAControllerMenusTest, ToolsItemsReachTheirCommands)
{
    addApp("curl", "/usr/bin/curl", 1);
    const QString plain = homePath("rules");
    const QString encoded = homePath("rules-encoded");
    // Each queued path answers the next save dialog, so a queue call must precede each export
    // trigger.
    m_files->queueSave(plain);
    trigger(&PAController::exportItem);
    m_files->queueSave(encoded);
    trigger(&PAController::exportItemAlt);
    ASSERT_TRUE(QFile::exists(plain));
    ASSERT_TRUE(QFile::exists(encoded));
    // The plain and encoded exports of the same single app must differ in content.
    EXPECT_NE(readText(plain), readText(encoded));

    for (const Item import : {&PAController::importItem, &PAController::importItemAlt}) {
        // Clearing the library before each import makes a size of one prove the import itself
        // restored "curl".
        sharedAppsLibrary.clear();
        m_files->queueOpen(import == &PAController::importItem ? plain : encoded);
        trigger(import);
        ASSERT_EQ(sharedAppsLibrary.size(), 1u);
        EXPECT_EQ(sharedAppsLibrary.front()->appName(), "curl");
    }

    // Writes one preset file under the fixture root's shared folder; the Custom Presets item
    // should list exactly that preset.
    writePlist(rootPath("/Users/Shared/Palisor/office.plist"),
               QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")},
                                        {"presetName", QStringLiteral("Office")},
                                        {"presetLocationID", QStringLiteral("L1")}}});
    trigger(&PAController::custompresetsItem);
    // The folder is read on a worker thread.
    ASSERT_TRUE(processEventsUntil([this] { return !m_interface->customPresetsController()->isListing(); }));
    EXPECT_EQ(m_interface->customPresetsController()->customPresetsLibrary.size(), 1u);

    // Restoring warnings reports through an alert whose text is "Done".
    trigger(&PAController::restoreWarningsItem);
    ASSERT_FALSE(m_alerts->shown().isEmpty());
    EXPECT_EQ(m_alerts->shown().last().messageText, "Done");

    // The queued first-button answer confirms the "Are you sure?" prompt, so both the shared
    // library and the controller's own copy end empty.
    m_alerts->queueAnswer(AlertFirstButtonReturn);
    trigger(&PAController::emptyAllItem);
    EXPECT_EQ(m_alerts->shown().last().messageText, "Are you sure?");
    EXPECT_TRUE(sharedAppsLibrary.empty());
    EXPECT_TRUE(controller().appsLibrary.empty());
}

TEST_F(PAControllerMenusTest, OpenItemLockButtonAndAlertsSwitchReachTheirCommands)
{
    trigger(&PAController::openItem);
    EXPECT_TRUE(controller().window()->isVisible());

    auto app = addApp("app", "/app", 0);
    select({app});
    // The lock button acts on the selected app, publishing it as "/app 1 ".
    controller().appLockerBtn()->click();
    ASSERT_TRUE(waitForRuleSets(1));
    EXPECT_EQ(lastRuleSet(), QStringList{"/app 1 "});

    enableNotifications = true;
    // Brings the toolbar button in line with the switch before its checked state is read.
    controller().updateToolbarLeds();
    QAbstractButton* alerts = controller().toggleNotificationsBtn();
    ASSERT_TRUE(alerts->isChecked());
    alerts->click();
    EXPECT_FALSE(enableNotifications);
    EXPECT_FALSE(alerts->isChecked());
    // Two rule sets in all: the first came from the lock button above.
    EXPECT_TRUE(waitForRuleSets(2)) << "the switch sends the rules";
    alerts->click();
    EXPECT_TRUE(enableNotifications);
    EXPECT_TRUE(alerts->isChecked());
}

// Where no tray shows the status item, the main window's menu bar holds the
// status menu's very items, shown and titled as the status menu decides.
TEST_F(PAControllerMenusTest, WithoutATrayTheWindowsMenuOffersTheStatusItems)
{
    // An availability check returning false makes the controller act as if no tray existed;
    // passing nullptr in the guard puts the default back for later tests.
    SystemTray::setAvailability([] { return false; });
    const auto restore = qScopeGuard([] { SystemTray::setAvailability(nullptr); });
    // Redrawing the status item makes the controller notice the missing tray and show the menu
    // bar.
    controller().drawMenulet();
    QMainWindow* window = controller().window();
    QMenu* menu = controller().windowStatusMenu;
    ASSERT_TRUE(window->menuBar()->isVisibleTo(window));
    EXPECT_EQ(menu->title(), "Palisor");
    // Because the actions are the very same objects, any visibility or title the status menu sets
    // shows in the window's menu too.
    EXPECT_EQ(menu->actions(), controller().statusBarMenu->actions()) << "the same items, not copies";

    QStringList unlockedOn = kEveryStatusItem;
    unlockedOn.removeAll(QStringLiteral("Enable Firewall"));
    unlockedOn.removeAll(QStringLiteral("Debug"));
    const struct
    {
        bool alert, locked, enabled;
        QStringList visible;
        const char* lockTitle;
    } cases[] = {
        {false, true, true, {"Unlock..."}, "Unlock..."},
        {false, false, false, {"Enable Firewall"}, "Lock"},
        {true, false, true, {}, "Lock"},
        {false, false, true, unlockedOn, "Lock"},
    };
    // Debug and assistant are fixed off so only the three switches in the table vary.
    debugMode = false;
    wizardIsRunning = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "alert " << c.alert << " locked " << c.locked << " enabled " << c.enabled);
        isNotifyWindowOpen = c.alert;
        isLocked = c.locked;
        firewallEnabled = c.enabled;
        EXPECT_EQ(openAndRead(menu), c.visible);
        EXPECT_EQ(controller().lockItem->text(), c.lockTitle);
        // The alert case leaves no visible items, and the menu bar entry is disabled for it.
        EXPECT_EQ(menu->menuAction()->isEnabled(), !c.alert) << "an empty menu is not offered";
    }
    isNotifyWindowOpen = false;

    // Chosen in the window, Quit ends the agent.
    ASSERT_TRUE(menu->actions().contains(controller().quitItem.data()));
    controller().quitItem->trigger();
    // Quitting ends the delegate asynchronously, so events run until it reports termination.
    EXPECT_TRUE(processEventsUntil([&] { return delegate().hasTerminated(); }));
}

// "Disable Firewall" gives the status item the look of a button that
// appears disabled, faded but there, and "Enable Firewall" gives it its
// normal look back, locked or not: the tray's icon, and without a tray the
// window's menu bar, which stands for it and still opens the status menu.
TEST_F(PAControllerMenusTest, TheStatusItemLooksDisabledWhileTheFirewallIsOff)
{
    // Counts differing pixels; a size mismatch returns -1, which fails both the "more than 20" and
    // the "exactly 0" checks below.
    const auto differing = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size())
            return -1;
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        return count;
    };
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // Takes the picture with the firewall on, off and on again, and leaves the firewall on when it
    // returns.
    const auto looksChange = [&](const char* name, const std::function<QImage()>& picture) {
        const QImage on = picture();
        delegate().disableFirewall();
        const QImage off = picture();
        delegate().enableFirewall();
        const QImage onAgain = picture();
        on.save(folder + QStringLiteral("/status-item-%1-on.png").arg(QLatin1String(name)));
        off.save(folder + QStringLiteral("/status-item-%1-off.png").arg(QLatin1String(name)));
        EXPECT_GT(differing(on, off), 20) << "faded while off";
        EXPECT_EQ(differing(on, onAgain), 0) << "as before once on again";
        // Faded, not gone: the picture is still there to click.
        int seen = 0;
        // Counts pixels that are not fully transparent and differ from the top-left corner pixel,
        // which is taken as the background; more than 20 means the faded picture is still drawn.
        for (int y = 0; y < off.height(); ++y)
            for (int x = 0; x < off.width(); ++x)
                seen += qAlpha(off.pixel(x, y)) > 0 && off.pixel(x, y) != off.pixel(0, 0) ? 1 : 0;
        EXPECT_GT(seen, 20);
    };
    controller().drawMenulet();
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        isLocked = locked;
        // Redraws the icon for the new lock state before pictures are compared, so both lock
        // states are checked.
        controller().updateMenuletIcon();
        looksChange(locked ? "tray-locked" : "tray",
                    [&] { return controller().statusBarItem()->icon().pixmap(22, 22).toImage(); });
    }
    isLocked = false;

    SCOPED_TRACE("without a tray");
    SystemTray::setAvailability([] { return false; });
    const auto restore = qScopeGuard([] { SystemTray::setAvailability(nullptr); });
    controller().drawMenulet();
    QMenuBar* bar = controller().window()->menuBar();
    ASSERT_TRUE(bar->isVisibleTo(controller().window()));
    // Without a tray the menu bar stands in for the icon, so a grab of the bar is compared
    // instead.
    looksChange("menu-bar", [&] { return bar->grab().toImage(); });
    delegate().disableFirewall();
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_TRUE(controller().windowStatusMenu->menuAction()->isEnabled()) << "it still opens the status menu";
    delegate().enableFirewall();
}

// Without a tray, whoever closes the main window (its close button, the
// firewall switch, the lock) leaves it minimised and within reach; Open
// brings it back. The assistant still takes its place while it runs.
TEST_F(PAControllerMenusTest, WithoutATrayClosingTheMainWindowOnlyMinimisesIt)
{
    SystemTray::setAvailability([] { return false; });
    const auto restore = qScopeGuard([] { SystemTray::setAvailability(nullptr); });
    controller().drawMenulet();
    QMainWindow* window = controller().window();
    // Cleared before the lock case, as in the lock test above.
    enableNotifications = false;
    const struct
    {
        const char* how;
        std::function<void()> close;
    } closes[] = {
        {"its close button", [&] { window->close(); }},
        {"the firewall switched off", [&] { controller().disableFW->trigger(); }},
        {"the lock", [&] { controller().lockItem->trigger(); }},
    };
    for (const auto& each : closes) {
        SCOPED_TRACE(each.how);
        // Each pass reopens the window through Open, which must also undo the minimising left by
        // the previous pass.
        trigger(&PAController::openItem);
        ASSERT_TRUE(window->isVisible());
        ASSERT_FALSE(window->isMinimized()) << "Open brings a minimised window back";
        each.close();
        drainEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isMinimized());
    }
    // The lock case runs last, so the agent is still locked when the loop ends.
    ASSERT_TRUE(isLocked);

    trigger(&PAController::openItem);
    // While the assistant runs, closing really hides the window instead of minimising it.
    wizardIsRunning = true;
    window->close();
    EXPECT_FALSE(window->isVisible()) << "the assistant closes the window it stands in for";
    wizardIsRunning = false;
    // Switching the firewall off must not bring back a window that is already hidden.
    controller().disableFW->trigger();
    drainEvents();
    EXPECT_FALSE(window->isVisible()) << "a hidden window stays hidden";
}

// A right-click on an app selects it before its menu opens: pictures of the
// context menu and the status menu, for a reviewer to look at.
TEST_F(PAControllerMenusTest, ScreenshotsOfTheContextAndStatusMenus)
{
    // Three apps in different states; the third, "ssh", is in state 4, which gives the "Without
    // Asking" items.
    const std::pair<const char*, qint64> apps[] = {{"Safari", 0}, {"curl", 1}, {"ssh", 4}};
    for (const auto& [name, state] : apps) {
        auto app = addApp(QLatin1String(name), QStringLiteral("/usr/bin/") + QLatin1String(name), state);
        app->setAppLocalizedName(QLatin1String(name));
        app->setAppLocalizedNameCentered(QLatin1String(name));
    }
    controller().pasteboardIsBlockedOrAllowed = 5;
    QMainWindow* window = controller().window();
    window->resize(1100, 560);
    window->show();
    QCoreApplication::processEvents();
    auto* view = controller().appsViewContainer()->findChild<PACollectionView*>();
    ASSERT_NE(view, nullptr);
    // Row 2 is the third app, so seeing the state 4 items proves the right-click selected it
    // before the menu opened.
    const QModelIndex third = view->model()->index(2, 0);
    const QPoint at = view->visualRect(third).center();
    // The event goes to the viewport, where the view handles context menus.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &click);
    QMenu* menu = controller().rightClickMenu;
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(visibleItems(menu),
              QStringList({"Pass This App Without Asking", "Block This App Without Asking"}) +
                  kSelectionItems);

    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(menu->grab().save(folder + QStringLiteral("/menu-context-ask.png")));
    menu->hide();

    // Debug mode on so the "Debug" item appears in both status menu pictures.
    debugMode = true;
    for (const bool locked : {false, true}) {
        isLocked = locked;
        QMenu* status = controller().statusBarMenu;
        status->popup(QPoint(10, 10));
        EXPECT_TRUE(status->grab().save(
            folder +
            QStringLiteral("/menu-status-%1.png").arg(QLatin1String(locked ? "locked" : "unlocked"))));
        status->hide();
    }
}

} // namespace

namespace {

// The status menu on an X server as well, where a menu takes the pointer and
// the keyboard while it is open.
using PAControllerMenusOnDisplay = PAControllerMenusTest;

} // namespace

TEST_F(PAControllerMenusOnDisplay, TheStatusMenuComesUpWithItsItemsAndGoesByEscapeOrAChoice)
{
    // All switches are set explicitly, so the expected list is exactly the full menu minus "Enable
    // Firewall" and "Debug".
    isNotifyWindowOpen = false;
    wizardIsRunning = false;
    isLocked = false;
    firewallEnabled = true;
    debugMode = false;
    QStringList expected = kEveryStatusItem;
    expected.removeAll(QStringLiteral("Enable Firewall"));
    expected.removeAll(QStringLiteral("Debug"));
    QMenu* menu = controller().statusBarMenu;
    // A menu counts as shown only once its native window is exposed; gone requires both the widget
    // hidden and the window no longer exposed.
    const auto shown = [menu] { return menu->windowHandle() && menu->windowHandle()->isExposed(); };
    const auto gone = [menu] { return !menu->isVisible() && !menu->windowHandle()->isExposed(); };

    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(processEventsUntil(shown));
    EXPECT_EQ(visibleItems(menu), expected);
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(processEventsUntil(gone)) << "Escape";

    // The first item chosen by the keyboard runs once and closes the menu.
    QSignalSpy chosen(menu->actions().first(), &QAction::triggered);
    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(processEventsUntil(shown));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(processEventsUntil(gone)) << "a choice";
    EXPECT_EQ(chosen.count(), 1);
}

// On an X server without a tray host: the window comes up with the menu bar,
// a click on its title opens the status items, and Quit chosen there ends
// the agent.
TEST_F(PAControllerMenusOnDisplay, WithoutATrayTheWindowsMenuBarOpensTheStatusItems)
{
    // The check only means something where no tray host exists.
    if (SystemTray::isAvailable())
        GTEST_SKIP() << "this display has a tray";
    isNotifyWindowOpen = false;
    wizardIsRunning = false;
    isLocked = false;
    firewallEnabled = true;
    debugMode = false;
    controller().drawMenulet();
    // Advances the fixture clock by the retry interval times the retry count, the whole span the
    // controller's tray retries take.
    m_clock->advance(PAController::kTrayRetryInterval * PAController::kTrayRetries);
    QMainWindow* window = controller().window();
    ASSERT_TRUE(processEventsUntil([window] { return window->windowHandle()->isExposed(); }));
    // Closing here only minimises, so the window stays visible; Open then brings it back before
    // the menu bar is clicked.
    window->close();
    drainEvents();
    EXPECT_TRUE(window->isVisible()) << "closed, it stays within reach";
    trigger(&PAController::openItem);
    ASSERT_TRUE(processEventsUntil([window] { return window->windowHandle()->isExposed(); }));

    QMenuBar* bar = window->menuBar();
    QMenu* menu = controller().windowStatusMenu;
    // Clicks the centre of the status menu's title in the bar, as the user would.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(
        processEventsUntil([menu] { return menu->windowHandle() && menu->windowHandle()->isExposed(); }));
    QStringList expected = kEveryStatusItem;
    expected.removeAll(QStringLiteral("Enable Firewall"));
    expected.removeAll(QStringLiteral("Debug"));
    EXPECT_EQ(visibleItems(menu), expected);

    // Clicks Quit inside the opened menu; the menu must close and the agent end.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(controller().quitItem).center());
    EXPECT_TRUE(processEventsUntil([&] { return delegate().hasTerminated(); }));
    EXPECT_FALSE(menu->isVisible());
}

// A right-click where a context menu has nothing to offer, Escape, then a
// right-click on an item: the empty menu never comes up to hold the pointer,
// the second one comes up with its items and takes the click on one of them.
// In the apps view and in the connections log, with the pointer driven as the
// display drives it.
TEST_F(PAControllerMenusOnDisplay, AnEmptyContextMenuLeavesTheNextOneWholeAndItsClick)
{
    auto app = addApp("app", "/app", 0);
    PAConnectionController& log = *m_interface->connectionController();
    // One connection is added and the pending list flushed so the log's table has a first row to
    // right-click.
    log.addConnection(new PAConnection(QStringLiteral("/app"), QStringLiteral("192.0.2.7"), 443, 4242,
                                       QStringLiteral("501"), false, QString(), QString(), false));
    log.allConsLibraryController()->flushPending();
    auto* appsView = controller().appsViewContainer()->findChild<PACollectionView*>();
    ASSERT_NE(appsView, nullptr);
    PATableView* table = log.allConnsTableView();
    const struct
    {
        const char* where;
        int tab;
        QAbstractItemView* view;
        QMenu* menu;
        QAction* item;
    } views[] = {
        {"apps view", 0, appsView, controller().rightClickMenu, controller().copyRulesItem},
        {"connections log", 1, table, log.contextualMenu, log.copyIPItem},
    };
    QMainWindow* window = controller().window();
    window->resize(1100, 560);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Presses and releases through the window's native handle, so the event takes the path real
    // pointer input takes.
    const auto rightClick = [window](QWidget* at, QPoint point) {
        const QPoint inWindow = at->mapTo(window, point);
        QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, inWindow);
        QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, inWindow);
        drainEvents();
    };
    for (const auto& each : views) {
        SCOPED_TRACE(each.where);
        controller().mainTabView()->setCurrentIndex(each.tab);
        QWidget* viewport = each.view->viewport();
        ASSERT_TRUE(processEventsUntil([viewport] { return viewport->isVisible(); }));
        const QRect first = each.view->visualRect(each.view->model()->index(0, 0));
        ASSERT_TRUE(first.isValid());
        // A spot near the viewport's bottom-right corner, asserted to hold no item.
        const QPoint empty(viewport->width() - 4, viewport->height() - 4);
        ASSERT_FALSE(each.view->indexAt(empty).isValid()) << "a spot with no item";
        // With no app selected, the apps view's menu has nothing to offer;
        // the log's clears its selection itself.
        each.view->selectionModel()->clearSelection();
        drainEvents();

        rightClick(viewport, empty);
        // No active popup means the empty menu never opened to grab the pointer.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "an empty menu holds no pointer";
        QTest::keyClick(window, Qt::Key_Escape);
        drainEvents();

        rightClick(viewport, first.center());
        QMenu* menu = each.menu;
        // On failure the menu is hidden and the next view is tried, so one broken view doesn't
        // hide the other's result.
        if (!processEventsUntil([menu] {
                return menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed();
            })) {
            ADD_FAILURE() << "the second menu is not on the display";
            menu->hide();
            drainEvents();
            continue;
        }
        EXPECT_FALSE(menu->isEmpty());
        ASSERT_TRUE(each.item->isVisible());
        QSignalSpy chosen(each.item, &QAction::triggered);
        const QPoint onItem = menu->actionGeometry(each.item).center();
        // The click goes to the menu's native window at the item's centre, and the spy must see
        // exactly one trigger.
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, onItem);
        drainEvents();
        EXPECT_EQ(chosen.count(), 1) << "the click lands on the item";
        EXPECT_TRUE(processEventsUntil([menu] { return !menu->isVisible(); }));
    }
}
