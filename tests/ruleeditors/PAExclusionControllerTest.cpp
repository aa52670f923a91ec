/*
 * Tests the Managed Folders editor inside the fully wired main window. Each test loads folder
 * rules into the shared rule lists and drives the editor's buttons, menu items, table delegate or
 * notifications. It then checks three things: the list the editor shows, the shared list, and the
 * folder rule set last sent. Alerts are held as pending sheets, so a test can read a sheet's text,
 * buttons and accessory view before answering it. The open panel answers from a queue, and setting
 * isNotifyWindowOpen blocks sheets, panels, drags and drops alike.
 */
#include "ruleeditors/PAExclusionController.h"

#include "app/MainInterface.h"
#include "core/PAConfiguration.h"
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/DialogAlertPresenter.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/PopUpButton.h"
#include "ruleeditors/ExclusionsTableDelegate.h"
#include "support/EventLoop.h"
#include "support/RuleSets.h"
#include "support/widgets/AgentFixture.h"
#include "support/widgets/TopLevelWidgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Expected informative text of the add sheet, compared exactly. Adjacent literals join with no
// added separator, so "without " and "asking " become "without asking ".
const QString kAddInformative = QStringLiteral(
    "All apps within this path will be automatically passed or blocked according to your choice without "
    "asking "
    "permission. Their icon will not be displayed in Managed Apps. Notifications for these apps will be "
    "disabled. Managed Folders rule can be overridden adding apps to Managed Apps.\nIf a connection does not "
    "match any rule in Global Rules and in Managed Apps then it is evaluated here. In case of match the "
    "connections will be passed or blocked accordingly. Rules defined here are overridden by rules defined "
    "in "
    "both Global Rules and Managed Apps.\n\nItems order matters. Drag and drop items to change their order. "
    "Items are evaluated from top to bottom. The first match is the one that wins.");
// Expected text of the reorder warning, compared exactly, including the four trailing newlines.
const QString kWarning = QStringLiteral(
    "Changing Managed Folders order affects firewall rules. Please consider that:\n\n- connections are "
    "evaluated "
    "against Managed Folders from top to bottom\n\n- in case of match the first matching item wins, "
    "connections "
    "will be passed or blocked accordingly\n\nPlease remember that rules defined in Managed Folders are "
    "overriden by all rules defined in Managed Apps and Global Rules.\n\n\n\n");

// The Managed Folders editor in the wired main window: its sheets answered
// from a script, its open panel scripted, its rule sets recorded.
class PAExclusionControllerTest : public AgentFixture
{
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        // A fatal failure in the base setup returns here, so m_alerts is never touched on a
        // fixture that was not built.
        if (HasFatalFailure())
            return;
        // Held sheets stay pending until answerPendingSheet is called, which lets
        // pendingSheetCount and lastAlert inspect them first.
        m_alerts->setHoldSheets(true);
    }

    // Every helper and test reaches the editor through this, dereferencing the interface's pointer
    // without a check.
    PAExclusionController& editor() { return *m_interface->exclusionController(); }

    // Loads `paths` as a configuration would; a trailing "*" makes a
    // built-in rule.
    std::vector<std::shared_ptr<PAExclusion>> load(const QStringList& paths)
    {
        std::vector<std::shared_ptr<PAExclusion>> folders;
        for (QString path : paths) {
            // "/usr/bin/whois*" gives builtIn true and path "/usr/bin/whois"; remove() strips
            // every '*', not only the trailing one.
            const bool builtIn = path.endsWith(QLatin1Char('*'));
            path.remove(QLatin1Char('*'));
            // Every loaded rule starts with rule 0 and not ignored; tests change the rule
            // afterwards through the returned pointers.
            folders.push_back(std::make_shared<PAExclusion>(path, 0, false, builtIn));
        }
        // Replacing the shared list is what fills the editor's exlusionsLibrary, which shown()
        // then reads.
        ruleLists().replaceExclusions(folders);
        // The returned pointers are the objects the editor holds, so tests can compare by
        // identity.
        return folders;
    }

    // Paths in the editor's order; compared with managedFolderPaths() to check the editor and the
    // shared list agree.
    QStringList shown()
    {
        QStringList paths;
        for (const auto& folder : editor().exlusionsLibrary)
            paths << folder->path();
        return paths;
    }

    // An empty vector clears the selection; several rows exercise the single-selection checks.
    void select(const std::vector<int>& rows)
    {
        editor().exclusionLibraryController->setSelectionIndexes(rows);
    }

    // Entries read "path:rule", so a rule added with action index 1 appears as "/srv/data:1".
    QStringList lastSentFolders() { return RuleSets::lastFolders(m_center.center()); }

    const Alert& lastAlert() { return m_alerts->shown().last(); }

    // A reordering drag of `rows` from the editor's table, dropped at `row`.
    bool dragAndDrop(const std::vector<int>& rows, int row)
    {
        ExclusionsTableDelegate& delegate = *editor().tableDelegate();
        QMimeData data;
        // writeRows returns false when no drag may start, for example while isNotifyWindowOpen is
        // set; the drop is then never tried.
        if (!delegate.writeRows(nullptr, rows, data))
            return false;
        // The editor's own table is passed as drop target and the same delegate serves both ends;
        // `row` is the row above which the rule lands, as dropRowAt reports it.
        return delegate.acceptDrop(nullptr, &data, editor().exclusionsTableView(), row);
    }
};

TEST_F(PAExclusionControllerTest, ThePaneShowsTheRulesOfTheSharedList)
{
    load({"/opt/tools", "/usr/bin/whois*"});
    PATableView* table = editor().exclusionsTableView();
    // The table sits inside the main window's Managed Folders container.
    EXPECT_TRUE(controller().exclusionsViewContainer()->isAncestorOf(table));
    // Its rows are dragged through the editor's delegate, with the private type only.
    EXPECT_EQ(table->dragDataSource(), editor().tableDelegate());
    // Only the private reorder type is registered, so plain-text drags are refused.
    EXPECT_EQ(table->registeredDraggedTypes(), QStringList{ExclusionsTableDelegate::reorderType});
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "/opt/tools");
    // The built-in rule shows its path without the '*' marker.
    EXPECT_EQ(table->model()->index(1, 0).data().toString(), "/usr/bin/whois");
    // The editor is wired to the shared configuration and to the main window.
    EXPECT_EQ(editor().palisorconfiguration.data(), &configuration());
    EXPECT_EQ(editor().window.data(), static_cast<QWidget*>(controller().window()));
}

TEST_F(PAExclusionControllerTest, TheAddSheetAddsWhatItHoldsWhenConfirmed)
{
    load({"/a"});
    // Text left in the field is cleared when the add sheet opens, as checked below.
    editor().exclusionPath()->setText(QStringLiteral("left over"));
    editor().addButton()->click();
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    const Alert& sheet = lastAlert();
    EXPECT_EQ(sheet.messageText, "Add New Managed Folder Rule");
    EXPECT_EQ(sheet.informativeText, kAddInformative);
    EXPECT_EQ(sheet.buttons, (QStringList{"Add New Managed Folder Rule", "Cancel"}));
    EXPECT_EQ(sheet.icon, "modal_addfolder");
    EXPECT_EQ(sheet.accessoryView.data(), static_cast<QObject*>(editor().addExclusionView()));
    // The add sheet is attached to the main window.
    EXPECT_EQ(m_alerts->shownOn().last().data(), static_cast<QObject*>(controller().window()));
    EXPECT_TRUE(editor().exclusionPath()->text().isEmpty());
    EXPECT_FALSE(editor().exclusionPath()->isReadOnly());

    // A second command while the sheet is open leaves its field alone.
    editor().exclusionPath()->setText(QStringLiteral("/srv/data"));
    // With a sheet already pending, this opens no second sheet and keeps the typed path.
    editor().popAddAlert();
    EXPECT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(editor().exclusionPath()->text(), "/srv/data");

    // Action index 1 becomes rule 1, and the ticked box marks the new rule ignored.
    editor().exclusionAction()->selectItemAtIndex(1);
    editor().exclusionIgnore()->setChecked(true);
    // The first button is "Add New Managed Folder Rule".
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(shown(), (QStringList{"/a", "/srv/data"}));
    EXPECT_EQ(managedFolderPaths(), shown());
    const auto& made = editor().exlusionsLibrary.back();
    EXPECT_EQ(made->rule(), 1);
    EXPECT_TRUE(made->ignored());
    ASSERT_TRUE(waitForRuleSets(1));
    // The added rule goes out as "/srv/data:1", after "/a:0".
    EXPECT_EQ(lastSentFolders(), (QStringList{"/a:0", "/srv/data:1"}));

    // Cancel adds nothing; the rule and ignore controls keep their state.
    editor().addNewRuleItem()->trigger();
    // The context menu's add item opens the same sheet.
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    editor().exclusionPath()->setText(QStringLiteral("/other"));
    // The second button is Cancel.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));
    EXPECT_EQ(shown(), (QStringList{"/a", "/srv/data"}));
    // Reopening clears the path but keeps the action and ignore controls.
    editor().popAddAlert();
    EXPECT_EQ(editor().exclusionAction()->indexOfSelectedItem(), 1);
    EXPECT_TRUE(editor().exclusionIgnore()->isChecked());
}

TEST_F(PAExclusionControllerTest, TheEditSheetReplacesTheSelectedRuleOnly)
{
    // Two rules share "/x"; editing row 2 must replace that rule, not the first rule with the same
    // path.
    auto folders = load({"/x", "/b", "/x"});
    // Rule 1 makes the edit sheet preselect action index 1.
    folders[2]->setRule(1);
    // The ignore box ticked while adding another rule stays ticked.
    editor().exclusionIgnore()->setChecked(true);

    // The loaded rule is not ignored, yet the box stays ticked and the applied edit comes out
    // ignored.
    select({2});
    editor().tableViewDoubleClick();
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    const Alert& sheet = lastAlert();
    EXPECT_EQ(sheet.messageText, "Edit Managed Folder Rule");
    EXPECT_EQ(sheet.informativeText, "Switch rule or change directory path.");
    EXPECT_EQ(sheet.buttons, (QStringList{"Apply Changes", "Cancel"}));
    EXPECT_EQ(sheet.icon, "modal_addfolder");
    EXPECT_EQ(sheet.accessoryView.data(), static_cast<QObject*>(editor().addExclusionView()));
    EXPECT_EQ(editor().exclusionPath()->text(), "/x");
    EXPECT_EQ(editor().exclusionAction()->indexOfSelectedItem(), 1);
    EXPECT_TRUE(editor().exclusionIgnore()->isChecked());

    editor().exclusionPath()->setText(QStringLiteral("/y"));
    editor().exclusionAction()->selectItemAtIndex(0);
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(shown(), (QStringList{"/x", "/b", "/y"}));
    // Pointer identity shows row 0 is still the same object.
    EXPECT_EQ(editor().exlusionsLibrary[0], folders[0]) << "the other rule with the path stays";
    EXPECT_TRUE(editor().exlusionsLibrary[2]->ignored());
    ASSERT_TRUE(waitForRuleSets(1));
    // Action index 0 sends the edited rule as "/y:0".
    EXPECT_EQ(lastSentFolders(), (QStringList{"/x:0", "/b:0", "/y:0"}));
}

TEST_F(PAExclusionControllerTest, TheEditSheetOpensForExactlyOneRuleThatIsNotBuiltIn)
{
    load({"/a", "/usr/bin/whois*", "/b"});
    const struct
    {
        const char* name;
        std::vector<int> rows;
    } cases[] = {{"none", {}}, {"two", {0, 2}}, {"built-in", {1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.rows);
        editor().tableViewDoubleClick();
        EXPECT_EQ(m_alerts->pendingSheetCount(), 0);
    }
    select({0});
    // While the notify window is open, neither a double-click nor popAddAlert opens a sheet.
    isNotifyWindowOpen = true;
    editor().tableViewDoubleClick();
    editor().popAddAlert();
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0);
}

TEST_F(PAExclusionControllerTest, TheDropRowIsTheRowAboveWhichTheRuleLands)
{
    load({"/a", "/b", "/c"});
    QMainWindow* window = controller().window();
    window->resize(1100, 560);
    // The window must be shown and exposed so row geometry is real.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PATableView* table = editor().exclusionsTableView();
    const int top = table->rowViewportPosition(1);
    const int height = table->rowHeight(1);
    // One pixel below the top of row 1 is in its upper half, which drops above row 1.
    EXPECT_EQ(table->dropRowAt({5, top + 1}), 1) << "upper half";
    // Near the bottom of row 1 drops above row 2.
    EXPECT_EQ(table->dropRowAt({5, top + height - 2}), 2) << "lower half";
    // Below the last of three rules gives 3, the row count, so the rule goes to the end.
    EXPECT_EQ(table->dropRowAt({5, table->viewport()->height() - 2}), 3) << "below the last rule";
}

// The panel chooses one file or folder for the sheet's path field, modal on
// the sheet it was opened from, which stays open.
TEST_F(PAExclusionControllerTest, TheOpenPanelFillsThePathField)
{
    // No rules are loaded; the panel is opened from an empty add sheet.
    editor().popAddAlert();
    // The queued path answers the next panel only.
    m_files->queueOpen(QStringLiteral("/home/user/Projects"));
    editor().choosePathButton()->click();
    EXPECT_EQ(m_files->titles().last(), "Select a file or a directory to add a new exclusion");
    EXPECT_EQ(editor().exclusionPath()->text(), "/home/user/Projects");
    EXPECT_EQ(m_alerts->pendingSheetCount(), 1);

    // Cancelled: the field keeps what it held.
    editor().choosePathButton()->click();
    EXPECT_EQ(editor().exclusionPath()->text(), "/home/user/Projects");
    // One panel window is recorded per click.
    EXPECT_EQ(m_files->fileOrFolderPanelWindows().size(), 2);

    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(shown(), QStringList{"/home/user/Projects"});

    isNotifyWindowOpen = true;
    // With the notify window open no panel opens, so the title count stays at 2.
    editor().showOpenPanel();
    EXPECT_EQ(m_files->titles().size(), 2);
}

TEST_F(PAExclusionControllerTest, ADroppedFolderOpensTheAddSheetWithItsPath)
{
    load({"/srv"});
    const auto post = [](const QVariant& paths) {
        // The paths travel under "appPath" in the "draggedPath" notification.
        appNotificationCenter().post(QStringLiteral("draggedPath"), {{QStringLiteral("appPath"), paths}});
    };
    // Already in the list, none, or no list at all: nothing.
    post(QStringList{"/srv"});
    post(QStringList{});
    appNotificationCenter().post(QStringLiteral("draggedPath"));
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0);

    // Two at once: a line on standard output and nothing else.
    testing::internal::CaptureStdout();
    // Two string paths print a line to standard output and open nothing.
    post(QStringList{"/one", "/two"});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("path multipli\n"), std::string::npos);
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0);

    isNotifyWindowOpen = true;
    post(QStringList{"/new"});
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0);
    // Cleared so the next post is not blocked.
    isNotifyWindowOpen = false;

    // A list holding one string and one non-string opens the sheet with that single path, unlike
    // the two-string list above.
    post(QVariantList{QStringLiteral("/new"), 42});
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(lastAlert().messageText, "Add New Managed Folder Rule");
    EXPECT_EQ(editor().exclusionPath()->text(), "/new");
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(shown(), (QStringList{"/srv", "/new"}));
}

TEST_F(PAExclusionControllerTest, DeleteActsOnTheSelectionAtTheClick)
{
    load({"/a", "/usr/bin/whois*", "/b", "/c"});
    // menuWillOpen is called by hand to set the menu items' enabled state.
    QMenu* menu = editor().contextMenu();

    // Nothing selected: only the add item.
    select({});
    editor().menuWillOpen(menu);
    EXPECT_TRUE(editor().addNewRuleItem()->isEnabled());
    EXPECT_FALSE(editor().deleteRuleItem()->isEnabled());
    // Triggered although disabled, the item still removes nothing.
    editor().deleteRuleItem()->trigger();
    EXPECT_EQ(shown().size(), 4);

    // The menu opened on "/a"; the selection then moved to "/b".
    select({0});
    editor().menuWillOpen(menu);
    EXPECT_TRUE(editor().deleteRuleItem()->isEnabled());
    select({2});
    // The row selected when the item fires (row 2, "/b") is removed, not "/a", which was selected
    // when the menu opened.
    editor().deleteRuleItem()->trigger();
    EXPECT_EQ(shown(), (QStringList{"/a", "/usr/bin/whois", "/c"}));
    ASSERT_TRUE(waitForRuleSets(1));
    EXPECT_EQ(lastSentFolders(), (QStringList{"/a:0", "/usr/bin/whois:0", "/c:0"}));

    // Two selected: nothing; the built-in rule: nothing removed, sent again.
    select({0, 2});
    // Two selected rows: the delete button removes nothing.
    editor().deleteButton()->click();
    EXPECT_EQ(shown().size(), 3);
    select({1});
    // A built-in rule still enables the delete button.
    EXPECT_TRUE(editor().deleteButton()->isEnabled());
    editor().deleteButton()->click();
    EXPECT_EQ(shown().size(), 3);
    // Nothing is removed, but the count reaching 2 shows the rule sets were sent again.
    EXPECT_TRUE(waitForRuleSets(2));
}

// Each drop warns until the user silences the warning; the warning does not
// hold the move back.
TEST_F(PAExclusionControllerTest, AReorderWarnsUntilSilenced)
{
    load({"/a", "/b", "/c"});
    // Row 2 ("/c") is dropped above row 0.
    ASSERT_TRUE(dragAndDrop({2}, 0));
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    const Alert& warning = lastAlert();
    EXPECT_EQ(warning.messageText, "Warning");
    EXPECT_EQ(warning.informativeText, kWarning);
    EXPECT_EQ(warning.buttons, QStringList{"OK"});
    EXPECT_EQ(warning.icon, "NSCaution");
    EXPECT_TRUE(warning.showsSuppressionButton);
    // The warning is attached to the configuration's window.
    EXPECT_EQ(m_alerts->shownOn().last().data(), configuration().window.data());
    // The order changes at once and is sent without waiting for the answer.
    EXPECT_EQ(shown(), (QStringList{"/c", "/a", "/b"})) << "moved before the sheet is answered";
    EXPECT_EQ(managedFolderPaths(), shown());
    ASSERT_TRUE(waitForRuleSets(1));
    EXPECT_EQ(lastSentFolders(), (QStringList{"/c:0", "/a:0", "/b:0"}));

    // Answered without the box: the next drop warns again.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn, false));
    EXPECT_FALSE(userDefaults().boolForKey(ExclusionsTableDelegate::warningKey));
    // Dropping row 0 at row 3 moves "/c" to the end, restoring a, b, c, and shows the warning
    // again.
    ASSERT_TRUE(dragAndDrop({0}, 3));
    EXPECT_EQ(shown(), (QStringList{"/a", "/b", "/c"}));
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);

    // With the box: silenced for good.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn, true));
    // Ticking the box stores true under warningKey, and later drops show no alert.
    EXPECT_TRUE(userDefaults().boolForKey(ExclusionsTableDelegate::warningKey));
    const int shownBefore = static_cast<int>(m_alerts->shown().size());
    ASSERT_TRUE(dragAndDrop({1}, 0));
    EXPECT_EQ(shown(), (QStringList{"/b", "/a", "/c"}));
    EXPECT_EQ(m_alerts->shown().size(), shownBefore);
}

TEST_F(PAExclusionControllerTest, OnlyTheTablesOwnDragOfAMovableRuleReorders)
{
    // The warning is silenced first, so drops here open no sheet.
    userDefaults().setBool(true, ExclusionsTableDelegate::warningKey);
    load({"/a", "/usr/bin/whois*", "/b"});
    ExclusionsTableDelegate& delegate = *editor().tableDelegate();
    PATableView* table = editor().exclusionsTableView();

    // The tag and the selection go as the drag starts.
    select({2});
    QMimeData data;
    ASSERT_TRUE(delegate.writeRows(nullptr, {2}, data));
    // Starting a drag sets the global source tag and clears the table selection; the delegate
    // keeps the dragged row itself.
    EXPECT_EQ(dragSourceTag, "reorderexclusions");
    EXPECT_TRUE(editor().exclusionLibraryController->selectionIndexes().empty());
    EXPECT_EQ(delegate.selectedRowIndex, 2);
    EXPECT_EQ(delegate.validateDrop(nullptr, &data, table, 0), Qt::MoveAction);

    // Another source, plain text, an older drag's data, another tag: refused.
    QMimeData text;
    text.setText(QStringLiteral("/a"));
    // Plain text has no reorder data, so it is refused.
    EXPECT_EQ(delegate.validateDrop(nullptr, &text, table, 0), Qt::IgnoreAction);
    // The same data dropped onto a target other than the table is refused.
    EXPECT_EQ(delegate.validateDrop(nullptr, &data, &controller(), 0), Qt::IgnoreAction);
    QMimeData older;
    // A copy of the first drag's bytes.
    older.setData(ExclusionsTableDelegate::reorderType, data.data(ExclusionsTableDelegate::reorderType));
    QMimeData newer;
    ASSERT_TRUE(delegate.writeRows(nullptr, {2}, newer));
    // Once a newer drag has started, the older drag's data is no longer accepted.
    EXPECT_FALSE(delegate.acceptDrop(nullptr, &older, table, 0));
    // A different source tag makes even the current drag's data fail.
    dragSourceTag = DragSource::exclusions;
    EXPECT_FALSE(delegate.acceptDrop(nullptr, &newer, table, 0));
    EXPECT_EQ(shown(), (QStringList{"/a", "/usr/bin/whois", "/b"}));

    // Onto the built-in rule's row from below, or the built-in rule itself.
    EXPECT_FALSE(dragAndDrop({2}, 1));
    EXPECT_FALSE(dragAndDrop({1}, 0));
    // Row 2 ("/b") moves to the top, giving b, a, whois.
    EXPECT_TRUE(dragAndDrop({2}, 0));
    EXPECT_EQ(shown(), (QStringList{"/b", "/a", "/usr/bin/whois"}));

    // Several rows: the lowest one's rule moves.
    EXPECT_TRUE(dragAndDrop({1, 0}, 3));
    EXPECT_EQ(shown(), (QStringList{"/a", "/usr/bin/whois", "/b"}));

    // While an alert is open no drag starts and no drop is taken.
    isNotifyWindowOpen = true;
    QMimeData blocked;
    EXPECT_FALSE(delegate.writeRows(nullptr, {0}, blocked));
    EXPECT_EQ(delegate.validateDrop(nullptr, &blocked, table, 0), Qt::IgnoreAction);
    EXPECT_FALSE(delegate.acceptDrop(nullptr, &blocked, table, 3));
}

// The drag keeps the rule it took: a list that changes before the drop does
// not make another rule move.
TEST_F(PAExclusionControllerTest, TheDropMovesTheRuleTakenWhenTheDragStarted)
{
    userDefaults().setBool(true, ExclusionsTableDelegate::warningKey);
    load({"/a", "/b", "/c"});
    ExclusionsTableDelegate& delegate = *editor().tableDelegate();
    QMimeData data;
    // The drag takes row 2, "/c".
    ASSERT_TRUE(delegate.writeRows(nullptr, {2}, data));
    // Meanwhile a rule went in first.
    editor().folders().addExclusion({QStringLiteral("/first"), 0, false});
    // Moving "/first" to the top shifts every rule down, so row 2 now holds "/b".
    editor().folders().moveExclusion(editor().exlusionsLibrary.back(), 0);
    ASSERT_EQ(shown(), (QStringList{"/first", "/a", "/b", "/c"}));
    // "/c", the rule taken at drag start, lands above row 1, not "/b".
    EXPECT_TRUE(delegate.acceptDrop(nullptr, &data, editor().exclusionsTableView(), 1));
    EXPECT_EQ(shown(), (QStringList{"/first", "/c", "/a", "/b"}));

    // A rule that went since the drag started moves nothing.
    QMimeData gone;
    ASSERT_TRUE(delegate.writeRows(nullptr, {3}, gone));
    // Reloading makes new objects with the same paths, so the dragged rule is gone and the drop is
    // refused.
    load({"/a", "/b", "/c"});
    EXPECT_FALSE(delegate.acceptDrop(nullptr, &gone, editor().exclusionsTableView(), 0));
    EXPECT_EQ(shown(), (QStringList{"/a", "/b", "/c"}));
}

// Pictures of the window with both side panes filled and of the Managed
// Folders' two sheets as the dialogs show them, for a reviewer.
TEST_F(PAExclusionControllerTest, ScreenshotsOfThePaneAndTheSheets)
{
    auto folders = load(
        {"/Applications/Utilities", "/opt/homebrew/bin", "/usr/bin/whois*", "/Users/Shared/Builds", "/"});
    // Rule 1 with its icon shows a second rule state in the picture.
    folders[1]->setRule(1);
    folders[1]->setRuleIcon();
    // Records and apps fill the other side pane.
    ruleLists().replaceRecords({std::make_shared<PAManagedRecords>(QStringLiteral("10.0.0.0/8"), 1, 0),
                                std::make_shared<PAManagedRecords>(QStringLiteral("443"), 2, 0),
                                std::make_shared<PAManagedRecords>(QStringLiteral("192.168.1.20"), 0, 1)});
    addApp(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), 0);
    addApp(QStringLiteral("ssh"), QStringLiteral("/usr/bin/ssh"), 1);
    QMainWindow* window = controller().window();
    window->resize(1100, 560);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Row 3 is selected so the picture shows a highlighted row.
    select({3});
    // Pending events are processed so the window is painted before it is grabbed.
    drainEvents();
    // The folder is made under the test build directory given at compile time.
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/mainwindow-both-panes.png")));

    DialogAlertPresenter dialogs;
    // A real dialog presenter makes each sheet appear as a visible QMessageBox.
    AlertPresenter::setShared(&dialogs);
    const struct
    {
        const char* file;
        std::function<void()> open;
    } sheets[] = {
        {"managed-folders-add-sheet.png",
         [&] {
             editor().popAddAlert();
             editor().exclusionPath()->setText(QStringLiteral("/Users/Shared/Builds"));
         }},
        {"managed-folders-edit-sheet.png",
         [&] {
             select({1});
             editor().tableViewDoubleClick();
         }},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.file);
        sheet.open();
        QMessageBox* box = nullptr;
        // Waits until the message box is a visible top-level window.
        ASSERT_TRUE(processEventsUntil([&] { return (box = visibleTopLevel<QMessageBox>()) != nullptr; }));
        drainEvents();
        EXPECT_TRUE(box->grab().save(folder + QLatin1Char('/') + QLatin1String(sheet.file)));
        // Cancel closes each sheet without changing the list.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QLatin1String("Cancel"))
                button->click();
        // The sheet must be closed before the next one opens.
        EXPECT_TRUE(processEventsUntil([&] { return !editor().isSheetOpen(); }));
    }
    // The scripted presenter is restored for later tests.
    AlertPresenter::setShared(&m_alerts.presenter());
    // Neither sheet changed the list: it still holds the loaded objects.
    EXPECT_EQ(editor().exlusionsLibrary, folders);
}

} // namespace
