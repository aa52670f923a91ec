/*
 * Checks the lock on a desktop without a system tray, where locking only minimises the main
 * window. The test opens the rules popover and the presets window, locks, restores the window,
 * then tries eight ways to make a change. After each one it checks that no menu, sheet or popover
 * came up, that the app, Global Rules, Managed Folders and the root preference are as before, and
 * that nothing was posted. It then checks that the menu bar still offers "Unlock..." and that
 * clearing the lock flag re-enables the windows. The two helpers send synthetic Qt events in the
 * order a real drag or right-click delivers them.
 */
#include "app/MainInterface.h"
#include "core/PAApplication.h"
#include "core/PAExclusion.h"
#include "core/SharedState.h"
#include "mainwindow/PACollectionView.h"
#include "mainwindow/PAController.h"
#include "platform/widgets/Popover.h"
#include "platform/widgets/SystemTray.h"
#include "ruleeditors/PAAppPopover.h"
#include "ruleeditors/PAExclusionController.h"
#include "ruleeditors/PAManagedRecordsController.h"
#include "setup/PACustomPresetsWindowController.h"
#include "setup/PAPreferencesController.h"
#include "support/EventLoop.h"
#include "support/widgets/AgentFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

class LockedWindowsTest : public AgentFixture
{
protected:
    // A drag of `path` from the file manager, dropped on `view` as the
    // window hands it on.
    static void dropFile(QWidget* view, const QString& path)
    {
        // The mime data lives on the stack because both events only point at it, so it must
        // outlive the two sendEvent calls.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at = view->rect().center();
        // A real drag sends the enter first and drops only if the view accepted it. A view that
        // refuses returns here with no drop, and the caller then sees nothing change.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        if (!enter.isAccepted())
            return;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        // Lets any alert or posted handler that the drop queued run before the caller's checks.
        drainEvents();
    }

    // A right-click on the first app, and the menu's `item` chosen if the
    // menu comes up.
    void chooseFromContextMenu(QAction* item)
    {
        // Uses the first row of the apps view, so the test must have added at least one app.
        auto* view = controller().appsViewContainer()->findChild<PACollectionView*>();
        const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
        // The local position is on the viewport and the global one is mapped from it, which is how
        // a mouse right-click arrives there.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &click);
        drainEvents();
        // The active popup is non-null only if a menu actually came up. The item is clicked only
        // when it is visible, and the menu is hidden either way so the caller's checks start with
        // no popup.
        if (QWidget* menu = QApplication::activePopupWidget()) {
            if (auto* shown = qobject_cast<QMenu*>(menu); shown && item->isVisible())
                QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(item).center());
            menu->hide();
            drainEvents();
        }
    }
};

} // namespace

// Without a tray the lock only minimises the main window. Restored from the
// window list, none of its ways to change a rule, a folder, a preset or a
// preference does anything, nothing is sent to the daemon, and its menu bar
// still offers "Unlock...".
TEST_F(LockedWindowsTest, WithoutATrayNothingChangesWhileLockedAndUnlockStaysWithinReach)
{
    // Forces the no-tray path for the lock. The scope guard sets the hook back to nullptr when the
    // test returns, including after a failed ASSERT.
    SystemTray::setAvailability([] { return false; });
    const auto restore = qScopeGuard([] { SystemTray::setAvailability(nullptr); });
    enableNotifications = false;
    controller().drawMenulet();
    // The app starts in state 0, which each pass of the loop below expects it to keep.
    auto app = addApp("app", "/app", 0);
    const QString folder = QDir::homePath() + QStringLiteral("/Builds");
    // The folder has to exist so that the drop carries a real local path.
    ASSERT_TRUE(QDir().mkpath(folder));
    PAManagedRecordsController& records = *m_interface->recordsController();
    PAPreferencesController& preferences = *m_interface->preferencesController();
    PACustomPresetsWindowController& presets = *m_interface->customPresetsController();
    QMainWindow* window = controller().window();
    window->resize(1100, 560);
    window->show();
    // The rules popover and the presets window were open when the lock came.
    controller().appsLibraryController->setSelectedObjects({app});
    auto* appsView = controller().appsViewContainer()->findChild<PACollectionView*>();
    controller().openAppPopover(appsView->viewport(), appsView->visualRect(appsView->model()->index(0, 0)));
    presets.showWin();
    drainEvents();

    controller().lockItem->trigger();
    drainEvents();
    ASSERT_TRUE(isLocked);
    ASSERT_TRUE(window->isMinimized());
    // Stands in for the user restoring the minimised window from the window list.
    window->showNormal();
    drainEvents();
    // Clears what the lock itself posted, so postsNamed below sees only what the attempts post.
    // The alert count and the root preference are taken as baselines for the same reason.
    m_center->clear();
    const qsizetype sheetsBefore = m_alerts->shown().size();
    const bool blocksRoot = prefsBlockRoot;
    // Set by the timer in the Tools menu step, because that menu is hidden again before the common
    // checks run.
    bool toolsCameUp = false;

    // Each entry pairs a name, used for SCOPED_TRACE, with the attempt it makes.
    const struct
    {
        const char* way;
        std::function<void()> tryIt;
    } ways[] = {
        {"the lock button", [&] { QTest::mouseClick(controller().appLockerBtn(), Qt::LeftButton); }},
        {"the context menu", [&] { chooseFromContextMenu(controller().blockThisApp); }},
        {"the rules popover's add button",
         [&] {
             QTest::mouseClick(
                 controller().appPopoverView()->findChild<QAbstractButton*>(QStringLiteral("addRecordBtn")),
                 Qt::LeftButton);
         }},
        {"the Global Rules' add button",
         [&] {
             // The address is typed and the first button is queued as the answer, so a sheet that
             // did come up would confirm the add, and the record would then show in the checks.
             records.newIP()->setText(QStringLiteral("10.0.0.0/8"));
             m_alerts->queueAnswer(AlertFirstButtonReturn);
             QTest::mouseClick(records.view()->findChild<QToolButton*>(QStringLiteral("addRecordBtn")),
                               Qt::LeftButton);
         }},
        {"a folder dropped on the Managed Folders",
         [&] {
             m_alerts->queueAnswer(AlertFirstButtonReturn);
             dropFile(controller().exclusionsViewContainer(), folder);
         }},
        {"the Tools menu",
         [&] {
             // A tool button's menu runs a loop of its own while it is up.
             QTimer::singleShot(0, [&] {
                 if (QWidget* menu = QApplication::activePopupWidget()) {
                     toolsCameUp = true;
                     menu->hide();
                 }
             });
             QTest::mouseClick(controller().toolsBtn(), Qt::LeftButton);
         }},
        {"the presets window",
         [&] {
             presets.showWin();
             drainEvents();
             QTest::mouseClick(presets.window->findChild<QAbstractButton*>(QStringLiteral("saveButton")),
                               Qt::LeftButton);
         }},
        {"the preferences",
         [&] {
             preferences.openPreferences();
             drainEvents();
             // Pressing manageRoot would flip prefsBlockRoot, which is compared with the baseline
             // below.
             QTest::mouseClick(preferences.manageRoot, Qt::LeftButton);
         }},
    };
    // Every check runs after every attempt, so a failure is traced to the way that caused it.
    for (const auto& each : ways) {
        SCOPED_TRACE(each.way);
        each.tryIt();
        drainEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu comes up";
        EXPECT_FALSE(toolsCameUp) << "no menu comes up";
        EXPECT_EQ(m_alerts->shown().size(), sheetsBefore) << "no sheet comes up";
        EXPECT_FALSE(controller().addIPPopover()->isVisible()) << "no popover to add an entry";
        EXPECT_EQ(app->appIsBlockedOrAllowed(), 0);
        EXPECT_TRUE(app->appMatches().isEmpty());
        EXPECT_TRUE(records.recordsLibrary.empty());
        EXPECT_FALSE(managedFolderPaths().contains(folder));
        EXPECT_EQ(prefsBlockRoot, blocksRoot);
        EXPECT_TRUE(postsNamed(QStringLiteral("newAppListReceived")).isEmpty()) << "nothing is published";
        // Hides any popup left over, so the next attempt does not start inside one.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->hide();
    }

    // "Unlock..." is in the window's menu bar.
    QMenu* menu = controller().windowStatusMenu;
    EXPECT_TRUE(window->menuBar()->isVisible());
    EXPECT_TRUE(window->menuBar()->isEnabled());
    EXPECT_TRUE(menu->menuAction()->isEnabled());
    // Emitting aboutToShow lets the menu refresh its items without opening a popup that would
    // block.
    emit menu->aboutToShow();
    EXPECT_TRUE(controller().lockItem->isVisible());
    EXPECT_TRUE(controller().lockItem->isEnabled());
    EXPECT_EQ(controller().lockItem->text(), QStringLiteral("Unlock..."));
    // Saves a picture of the locked window under the build directory for inspection.
    const QString shots = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/mainwindow-locked.png")));

    // Unlocked, the windows take input again.
    isLocked = false;
    EXPECT_TRUE(window->centralWidget()->isEnabled());
    EXPECT_TRUE(preferences.prefsWindow->isEnabled());
    EXPECT_TRUE(presets.window->isEnabled());
}
