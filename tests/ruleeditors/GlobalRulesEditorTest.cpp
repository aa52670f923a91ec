/*
 * Exercises the Global Rules editor inside the running agent. Rules are put in through
 * ruleLists().replaceRecords, added through the add sheet that m_alerts answers, removed with
 * removeRecord, and reordered by calling the table's drag delegate (writeRows, validateDrop,
 * acceptDrop) directly. Each check reads three views of the same rules: the editor's
 * recordsLibrary, the shared recordsList, and the "newAppListReceived" posts that carry each rule
 * set sent on. Adds, removals and moves run from a queue, so tests call drainEvents before
 * checking, and they suspend and resume synchronizedQueue to let other changes land between a
 * request and its execution.
 */
#include "app/MainInterface.h"
#include "core/PAConfiguration.h"
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "mainwindow/MainWindowTripleSplitViewDelegate.h"
#include "mainwindow/PAController.h"
#include "platform/Resources.h"
#include "platform/widgets/DialogAlertPresenter.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/PopUpButton.h"
#include "ruleeditors/PAManagedRecordsController.h"
#include "ruleeditors/RecordsTableViewDelegate.h"
#include "support/EventLoop.h"
#include "support/widgets/AgentFixture.h"
#include "support/widgets/CellPictures.h"
#include "support/widgets/LineEdits.h"
#include "support/widgets/TopLevelWidgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Rule = std::shared_ptr<PAManagedRecords>;

// warningsShown compares each alert's informative text against this whole string, so a text that
// differs by one character makes every reorder warning go uncounted.
const QString kReorderWarning = QStringLiteral(
    "Changing Global Rules order affects firewall rules. Please consider that:\n\n- connections are "
    "evaluated "
    "against Global Rules from top to bottom\n\n- in case of match the first matching item wins, connections "
    "will be passed or blocked accordingly\n\nPlease remember that rules defined in Global Rules affect all "
    "apps and override all rules defined in Managed Apps and Managed Folders.\n\n\n\n");

// The whole agent as it starts; the Global Rules editor in its pane, with
// its table's drag delegate as the interface wires them.
class GlobalRulesEditorTest : public AgentFixture
{
protected:
    // The accessors dereference what the interface returns without a null check, so every test
    // assumes the fixture has already built the records controller, its table and the table's drag
    // data source.
    PAManagedRecordsController& editor() { return *m_interface->recordsController(); }
    // The editor's array controller; tests set the selection through it, and insert or remove
    // objects directly to stand for changes that reach the list from outside the editor.
    ArrayController<PAManagedRecords>& rules() { return *editor().recordsLibraryController; }
    PATableView& table() { return *editor().recordsTableView(); }
    RecordsTableViewDelegate& delegate()
    {
        // qobject_cast gives null when the drag data source is not a RecordsTableViewDelegate, and
        // this line dereferences the result.
        return *qobject_cast<RecordsTableViewDelegate*>(table().dragDataSource());
    }

    // Global Rules as a load brings them.
    void load(const QStringList& texts)
    {
        // Every loaded rule gets type 0 and rule 0 whatever its text, so a loaded "a" is sent as
        // "a 0 0".
        PARuleLists::Records loaded;
        for (const QString& text : texts)
            loaded.push_back(std::make_shared<PAManagedRecords>(text, 0, 0));
        ruleLists().replaceRecords(loaded);
        rules().clearSelection();
        drainEvents();
        // The recorded posts are cleared only after draining, so posts the load itself caused are
        // dropped and sentRules starts empty; tests that expect isEmpty() after a load depend on
        // this.
        m_center->clear();
    }

    // Static so that it can turn both the shared recordsList and the editor's recordsLibrary into
    // plain texts for comparison.
    static QStringList texts(const std::vector<Rule>& list)
    {
        QStringList texts;
        for (const Rule& rule : list)
            texts << rule->record();
        return texts;
    }
    QStringList shown() { return texts(editor().recordsLibrary); }
    // Unchecked indexing; callers keep the index below shown().size().
    Rule at(int index) { return editor().recordsLibrary[static_cast<size_t>(index)]; }

    // Each rule set sent so far: its Global Rules as "record type rule".
    QList<QStringList> sentRules()
    {
        // One inner list per post. Each "RecordList" entry is a map whose record, type and rule
        // are joined with spaces, so {record "80", type 2, rule 1} becomes "80 2 1".
        QList<QStringList> sets;
        for (const auto& post : postsNamed(QStringLiteral("newAppListReceived"))) {
            QStringList set;
            for (const QVariant& entry : post.userInfo.value(QStringLiteral("RecordList")).toList()) {
                const QVariantMap rule = entry.toMap();
                set << QStringLiteral("%1 %2 %3")
                           .arg(rule.value(QStringLiteral("record")).toString())
                           .arg(rule.value(QStringLiteral("type")).toLongLong())
                           .arg(rule.value(QStringLiteral("rule")).toLongLong());
            }
            sets << set;
        }
        return sets;
    }

    // The user types `text`, picks pass (0) or block (1) and confirms.
    void confirmAdd(const QString& text, int rule)
    {
        // The field and the popup are set before the sheet opens because the sheet shows what the
        // controls hold. The answer is queued before popAddView so that the sheet gets the first
        // button (add) as soon as it appears, and the drain lets the queued add run.
        editor().newIP()->setText(text);
        editor().inputPopup()->selectItemAtIndex(rule);
        m_alerts->queueAnswer(AlertFirstButtonReturn);
        editor().popAddView();
        drainEvents();
    }

    bool startDrag(const std::vector<int>& rows, QMimeData& data)
    {
        // Besides filling `data`, the tests show that writeRows records the first dragged row,
        // sets dragSourceTag to "record" and clears the selection, even when it returns false.
        return delegate().writeRows(&table(), rows, data);
    }

    // The reorder warnings shown so far.
    int warningsShown()
    {
        // The count runs over every alert shown since m_alerts was last cleared, so it is
        // cumulative within a test.
        int count = 0;
        for (const Alert& alert : m_alerts->shown())
            count += alert.informativeText == kReorderWarning ? 1 : 0;
        return count;
    }
};

TEST_F(GlobalRulesEditorTest, TheEditorFillsTheLeftPane)
{
    // The editor's view sits in the left pane's container, the delegate points back at this editor
    // and table, the table accepts only the reorder type, the table and editor share one menu, and
    // the popup has two items with "Pass" selected first.
    EXPECT_TRUE(controller().recordsViewContainer()->isAncestorOf(editor().view()));
    EXPECT_EQ(editor().palisorconfiguration, &configuration());
    EXPECT_EQ(delegate().recordscontroller, &editor());
    EXPECT_EQ(delegate().myTableView, &table());
    EXPECT_EQ(table().registeredDraggedTypes(), QStringList{RecordsTableViewDelegate::reorderType});
    EXPECT_EQ(table().menu(), editor().menu());
    EXPECT_EQ(editor().inputPopup()->numberOfItems(), 2);
    EXPECT_EQ(editor().inputPopup()->titleOfSelectedItem(), QStringLiteral("Pass"));
}

TEST_F(GlobalRulesEditorTest, TheAddSheetSaysWhatItIsFor)
{
    // Held sheets stay pending, so their contents can be checked before the test answers them.
    m_alerts->setHoldSheets(true);
    editor().newIP()->setText(QStringLiteral("left from before"));
    editor().inputPopup()->selectItemAtIndex(1);
    editor().clickAdd();
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    const Alert& sheet = m_alerts->shown().last();
    EXPECT_EQ(sheet.messageText, QStringLiteral("Add New Global Rule"));
    EXPECT_EQ(sheet.buttons, (QStringList{"Add New Global Rule", "Cancel"}));
    EXPECT_EQ(sheet.icon, QStringLiteral("modal_addrecord"));
    EXPECT_FALSE(Resources::imagePath(sheet.icon).isEmpty()) << "the picture is among the resources";
    EXPECT_EQ(sheet.accessoryView, editor().addRecordView());
    EXPECT_EQ(
        sheet.informativeText,
        QStringLiteral(
            "Add a passed or blocked IP address, network address (CIDR), port or ports range. All "
            "outbound connections are evaluated against these rules. In case of one or more matches the "
            "packet will be passed or blocked according to the first matched rule. These rules affect "
            "all apps and processes and override all rules defined in both Managed Apps and Managed "
            "Folders.\n\nRules order matters. Drag and drop rules to change their order. Rules are "
            "evaluated from top to bottom."));
    // The sheet is attached to the main window.
    EXPECT_EQ(m_alerts->shownOn().last(), controller().window());
    // The sheet shows what the controls held last.
    EXPECT_EQ(editor().newIP()->text(), QStringLiteral("left from before"));
    EXPECT_EQ(editor().inputPopup()->indexOfSelectedItem(), 1);

    // The second button is Cancel: no rule is added, nothing is sent and the field keeps its text.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));
    drainEvents();
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(sentRules().isEmpty());
    EXPECT_EQ(editor().newIP()->text(), QStringLiteral("left from before"));
}

// Each text that is a Global Rule becomes the last rule with its type and
// the chosen rule, empties the field and goes to the daemon; any other text
// changes nothing and stays for the user to correct.
TEST_F(GlobalRulesEditorTest, AConfirmedTextBecomesARuleOfItsTypeOrNothing)
{
    // A null `stored` marks a text the editor must reject: a host name, a range whose start
    // exceeds its end, a port above 65535, a prefix longer than 32 and an empty text. Otherwise
    // `stored` is "record type rule" as the editor keeps it.
    const struct
    {
        const char* text;
        int rule;
        const char* stored;
    } cases[] = {
        {"10.1.2.3", 0, "10.1.2.3 0 0"},
        {"2001:db8::1", 1, "2001:db8::1 0 1"},
        {"2001:db8::/32", 1, "2001:db8::/32 16 1"},
        {"1:65535", 0, "1:65535 3 0"},
        {"80", 1, "80 2 1"},
        {"10.0.0.0/8", 0, "10.0.0.0/8 1 0"},
        {"example.org", 0, nullptr},
        {"443:80", 1, nullptr},
        {"65536", 0, nullptr},
        {"10.0.0.0/33", 0, nullptr},
        {"", 0, nullptr},
    };
    QStringList expected;
    int sends = 0;
    // `expected` grows across cases because rules persist between iterations. Each accepted text
    // appends one entry and one more send, and that last send must hold the whole list so far.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        confirmAdd(QString::fromUtf8(c.text), c.rule);
        if (c.stored) {
            expected << QString::fromUtf8(c.stored);
            ++sends;
            EXPECT_TRUE(editor().newIP()->text().isEmpty());
        } else {
            EXPECT_EQ(editor().newIP()->text(), QString::fromUtf8(c.text));
        }
        QStringList stored;
        for (const Rule& rule : editor().recordsLibrary)
            stored << QStringLiteral("%1 %2 %3").arg(rule->record()).arg(rule->type()).arg(rule->rule());
        EXPECT_EQ(stored, expected);
        // After every step, the shared recordsList must match the editor's library.
        EXPECT_EQ(texts(recordsList), shown()) << "the shared Global Rules are the editor's";
        ASSERT_EQ(sentRules().size(), sends);
        if (sends > 0) {
            EXPECT_EQ(sentRules().last(), expected);
        }
    }
}

// Adding appends, also a text that is there already, and every rule that
// was there (here, ones a preset brought) stays where it was.
TEST_F(GlobalRulesEditorTest, AddingAppendsAndKeepsEveryRule)
{
    // Adding "80" twice with four rules loaded yields six rules: duplicates are not merged, and
    // each add sends once.
    load({"17.0.0.0/8", "80", "443", "fe80::/10"});
    confirmAdd(QStringLiteral("80"), 1);
    confirmAdd(QStringLiteral("80"), 1);
    EXPECT_EQ(shown(), (QStringList{"17.0.0.0/8", "80", "443", "fe80::/10", "80", "80"}));
    EXPECT_EQ(texts(recordsList), shown());
    EXPECT_EQ(sentRules().size(), 2);
    // Compares the shared_ptr objects, not their texts.
    EXPECT_NE(at(4), at(5)) << "two rules, not one shown twice";
}

// The sheet still opens while a connection alert is open, but nothing the
// user does in the editor changes a rule then.
TEST_F(GlobalRulesEditorTest, NothingChangesWhileAConnectionAlertIsOpen)
{
    load({"a", "b", "c", "d"});
    rules().setSelectionIndexes({1});
    // While this flag is set, the editor still shows the sheet (one alert), but the add does
    // nothing and the field keeps "80". The removal of the selected "b" is ignored as well.
    isNotifyWindowOpen = true;

    confirmAdd(QStringLiteral("80"), 0);
    EXPECT_EQ(m_alerts->shown().size(), 1);
    EXPECT_EQ(editor().newIP()->text(), QStringLiteral("80"));

    editor().removeRecord();
    drainEvents();

    QMimeData data;
    // Set to another tag first, to show that writeRows overwrites it even when it refuses the
    // drag.
    dragSourceTag = DragSource::addApps;
    EXPECT_FALSE(startDrag({2}, data));
    EXPECT_EQ(dragSourceTag, QStringLiteral("record"));
    EXPECT_TRUE(rules().selectionIndexes().empty()) << "the drag start clears the selection all the same";
    EXPECT_FALSE(data.hasFormat(RecordsTableViewDelegate::reorderType));

    // The flag is lowered only long enough to get valid drag data. It is raised again so that the
    // drop side's own check is the one being tested.
    isNotifyWindowOpen = false;
    ASSERT_TRUE(startDrag({2}, data));
    isNotifyWindowOpen = true;
    EXPECT_EQ(delegate().validateDrop(&table(), &data, &table(), 0), Qt::IgnoreAction);
    EXPECT_FALSE(delegate().acceptDrop(&table(), &data, &table(), 0));
    drainEvents();

    EXPECT_EQ(shown(), (QStringList{"a", "b", "c", "d"}));
    EXPECT_TRUE(sentRules().isEmpty());
}

// The rules selected when the user asks are the ones removed, whatever the
// selection is by the time the queue comes to the removal.
TEST_F(GlobalRulesEditorTest, ARemovalTakesTheRulesSelectedAtTheClick)
{
    load({"a", "b", "c", "d", "e"});
    // With nothing selected, the removal changes nothing and sends nothing.
    editor().removeRecord();
    drainEvents();
    EXPECT_EQ(shown().size(), 5) << "nothing selected, nothing removed";
    EXPECT_TRUE(sentRules().isEmpty());

    rules().setSelectionIndexes({1, 3});
    // While the queue is held, the removal captures "b" and "d" (indexes 1 and 3). The insert at
    // the top shifts them to 2 and 4, and the selection moves to "new". After resume, "b" and "d"
    // are still the ones removed, not "a" and "c", so the removal works on objects, not on
    // indexes.
    synchronizedQueue().suspend();
    editor().removeRecord();
    // Meanwhile a rule arrives at the top and the user selects another.
    rules().insertObject(std::make_shared<PAManagedRecords>(QStringLiteral("new"), 2, 0), 0);
    rules().setSelectionIndexes({0});
    drainEvents();
    EXPECT_EQ(shown().size(), 6) << "the removal waits for the queue";
    synchronizedQueue().resume();
    drainEvents();
    EXPECT_EQ(shown(), (QStringList{"new", "a", "c", "e"}));
    EXPECT_EQ(texts(recordsList), shown());
    ASSERT_EQ(sentRules().size(), 1);
    EXPECT_EQ(sentRules().last(), (QStringList{"new 2 0", "a 0 0", "c 0 0", "e 0 0"}));

    // Rules a load has replaced meanwhile are not there to remove.
    rules().setSelectionIndexes({2});
    // "c" at index 2 is captured, then the load puts in new objects. The new "c" is a different
    // object, so nothing is removed, and the empty sentRules shows that the queued removal sent
    // nothing.
    synchronizedQueue().suspend();
    editor().removeRecord();
    load({"x", "c"});
    synchronizedQueue().resume();
    drainEvents();
    EXPECT_EQ(shown(), (QStringList{"x", "c"})) << "a rule of the same text is another rule";
    EXPECT_TRUE(sentRules().isEmpty());
}

TEST_F(GlobalRulesEditorTest, TheContextMenuOffersWhatTheSelectionAllows)
{
    load({"a", "b"});
    QMenu* menu = editor().menu();
    ASSERT_EQ(menu->actions(), (QList<QAction*>{editor().addNewRuleItem(), editor().removeRuleItem()}));
    // menuWillOpen updates the items: add is always enabled, and remove is enabled only when there
    // is a selection. Emitting aboutToShow triggers the same update.
    editor().menuWillOpen(menu);
    EXPECT_TRUE(editor().addNewRuleItem()->isEnabled());
    EXPECT_FALSE(editor().removeRuleItem()->isEnabled());

    rules().setSelectionIndexes({1});
    emit menu->aboutToShow();
    EXPECT_TRUE(editor().addNewRuleItem()->isEnabled());
    EXPECT_TRUE(editor().removeRuleItem()->isEnabled());

    // Its items send the editor's commands.
    editor().removeRuleItem()->trigger();
    // With index 1 selected, the remove item removes "b".
    drainEvents();
    EXPECT_EQ(shown(), QStringList{"a"});
    m_alerts->setHoldSheets(true);
    editor().addNewRuleItem()->trigger();
    EXPECT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(m_alerts->shown().last().messageText, QStringLiteral("Add New Global Rule"));
}

TEST_F(GlobalRulesEditorTest, ADraggedRuleMovesToTheDropRowAfterAWarning)
{
    load({"r0", "r1", "r2", "r3", "r4", "r5", "r6"});
    rules().setSelectionIndexes({2, 3, 4});
    QMimeData data;
    ASSERT_TRUE(startDrag({2, 3, 4}, data));
    EXPECT_EQ(dragSourceTag, QStringLiteral("record"));
    // Three rows are dragged but only the first, row 2, is recorded, and only that row moves.
    EXPECT_EQ(delegate().selectedRowIndex, 2);
    EXPECT_TRUE(rules().selectionIndexes().empty());
    EXPECT_EQ(data.formats(), QStringList{RecordsTableViewDelegate::reorderType})
        << "no plain text on the drag";
    // Drop row 5 means "before r5" in the list as it was. Once r2 leaves index 2, r5 sits at index
    // 4, so r2 lands at index 4: r0 r1 r3 r4 r2 r5 r6.
    EXPECT_EQ(delegate().validateDrop(&table(), &data, &table(), 5), Qt::MoveAction);
    EXPECT_TRUE(delegate().acceptDrop(&table(), &data, &table(), 5));
    // acceptDrop returns true at once, but the move itself waits for the queue.
    EXPECT_EQ(shown().at(2), QStringLiteral("r2")) << "the move is queued";
    drainEvents();
    // Only the first of the dragged rows moves.
    EXPECT_EQ(shown(), (QStringList{"r0", "r1", "r3", "r4", "r2", "r5", "r6"}));
    EXPECT_EQ(texts(recordsList), shown());
    ASSERT_EQ(sentRules().size(), 1);
    EXPECT_EQ(sentRules().last().at(4), QStringLiteral("r2 0 0"));

    // The warning comes after the move: an OK button and a suppression checkbox on the main
    // window.
    ASSERT_EQ(warningsShown(), 1);
    const Alert& warning = m_alerts->shown().last();
    EXPECT_EQ(warning.messageText, QStringLiteral("Warning"));
    EXPECT_EQ(warning.buttons, QStringList{"OK"});
    EXPECT_EQ(warning.icon, QStringLiteral("NSCaution"));
    EXPECT_TRUE(warning.showsSuppressionButton);
    EXPECT_TRUE(warning.informativeText.endsWith(QStringLiteral(".\n\n\n\n")));
    EXPECT_EQ(m_alerts->shownOn().last(), controller().window());

    QMimeData back;
    // r5 is now at row 5. Dropping it at row 2 moves it upward, so the target index does not
    // shift: r0 r1 r5 r3 r4 r2 r6. The same data then fails on a second drop because an accepted
    // drop uses it up.
    ASSERT_TRUE(startDrag({5}, back));
    EXPECT_TRUE(delegate().acceptDrop(&table(), &back, &table(), 2));
    drainEvents();
    EXPECT_EQ(shown(), (QStringList{"r0", "r1", "r5", "r3", "r4", "r2", "r6"}));
    EXPECT_EQ(sentRules().size(), 2);
    EXPECT_FALSE(delegate().acceptDrop(&table(), &back, &table(), 0)) << "the drag is spent";
}

// While the key is absent every reorder warns, and the move has already
// happened when the warning shows; once the user ticks the box (whatever the
// button) no reorder warns again.
TEST_F(GlobalRulesEditorTest, TheReorderWarningCanBeSilenced)
{
    const QString key = QStringLiteral("DoNotDisplayWarningWhenDraggingManagedAddress");
    EXPECT_EQ(PAManagedRecordsController::reorderWarningKey, key);
    EXPECT_TRUE(PAController::silencedWarningKeys().contains(key)) << "restoring the warnings brings it back";
    load({"r0", "r1", "r2", "r3"});
    m_alerts->setHoldSheets(true);
    // Each round drags row 0 to row 4, the end of a four-rule list. Round 0 gives r1 r2 r3 r0 and
    // round 1 gives r2 r3 r0 r1, so the last rule is "r<round>". The checkbox is answered
    // unticked, so the key stays absent.
    for (int round = 0; round < 2; ++round) {
        QMimeData data;
        ASSERT_TRUE(startDrag({0}, data));
        ASSERT_TRUE(delegate().acceptDrop(&table(), &data, &table(), 4));
        drainEvents();
        ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
        EXPECT_EQ(shown().last(), QStringLiteral("r%1").arg(round)) << "moved before the answer";
        EXPECT_EQ(sentRules().size(), round + 1);
        ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn, false));
        EXPECT_FALSE(userDefaults().contains(key));
    }
    QMimeData data;
    ASSERT_TRUE(startDrag({0}, data));
    ASSERT_TRUE(delegate().acceptDrop(&table(), &data, &table(), 1));
    drainEvents();
    // Ticking the box stores true under the key. That makes three warnings so far.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn, true));
    EXPECT_TRUE(userDefaults().boolForKey(key));
    EXPECT_EQ(warningsShown(), 3);

    // Two more moves show no sheet but still send, which brings the sends to 3 + 2 = 5.
    for (int round = 0; round < 2; ++round) {
        QMimeData again;
        ASSERT_TRUE(startDrag({3}, again));
        ASSERT_TRUE(delegate().acceptDrop(&table(), &again, &table(), 0));
        drainEvents();
    }
    EXPECT_EQ(warningsShown(), 3);
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0);
    EXPECT_EQ(sentRules().size(), 5);

    // A key stored as false warns again.
    userDefaults().setBool(false, key);
    QMimeData last;
    ASSERT_TRUE(startDrag({3}, last));
    ASSERT_TRUE(delegate().acceptDrop(&table(), &last, &table(), 0));
    drainEvents();
    EXPECT_EQ(warningsShown(), 4);
}

// The drop moves the rule the user took, whatever came into the list before
// the drop or before the queued move ran; a rule that has gone moves nothing,
// warns of nothing and sends nothing.
TEST_F(GlobalRulesEditorTest, TheDropMovesTheRuleThatWasDraggedOrNothing)
{
    load({"r0", "r1", "r2", "r3", "r4"});
    QMimeData data;
    ASSERT_TRUE(startDrag({2}, data));
    // After the insert the list is new r0 r1 r2 r3 r4, and the drop at 6 is its end. While the
    // move is queued, r0 is removed. r2 is still found by object and goes last: new r1 r3 r4 r2.
    rules().insertObject(std::make_shared<PAManagedRecords>(QStringLiteral("new"), 2, 0), 0);
    synchronizedQueue().suspend();
    ASSERT_TRUE(delegate().acceptDrop(&table(), &data, &table(), 6));
    rules().removeObject(at(1)); // "r0"
    synchronizedQueue().resume();
    drainEvents();
    EXPECT_EQ(shown(), (QStringList{"new", "r1", "r3", "r4", "r2"}));
    EXPECT_EQ(sentRules().size(), 1);

    QMimeData again;
    ASSERT_TRUE(startDrag({1}, again));
    const Rule dragged = at(1);
    // When the dragged rule is gone before the drop, both calls refuse at once instead of queuing
    // anything.
    rules().removeObject(dragged);
    EXPECT_EQ(delegate().validateDrop(&table(), &again, &table(), 0), Qt::IgnoreAction);
    EXPECT_FALSE(delegate().acceptDrop(&table(), &again, &table(), 0));

    QMimeData queued;
    ASSERT_TRUE(startDrag({0}, queued));
    synchronizedQueue().suspend();
    ASSERT_TRUE(delegate().acceptDrop(&table(), &queued, &table(), 3));
    // The load replaces every object while the move waits, so the move finds nothing. Clearing the
    // alerts drops the first drop's warning, so a zero count shows that the queued move warned of
    // nothing; the load's own clearing of posts gives the same proof for sends.
    load({"r3", "r4"});
    m_alerts->clear();
    synchronizedQueue().resume();
    drainEvents();
    EXPECT_EQ(shown(), (QStringList{"r3", "r4"}));
    EXPECT_TRUE(sentRules().isEmpty());
    EXPECT_EQ(warningsShown(), 0);
}

// Only this table's own drag moves a rule: text dragged in from another
// program, data of another source, data of an earlier drag and a tag another
// target set all change nothing.
TEST_F(GlobalRulesEditorTest, NothingButTheTablesOwnDragReorders)
{
    load({"r0", "r1", "r2", "r3"});
    QMimeData earlier;
    // A second startDrag makes this earlier data stale, so it is refused even when it comes from
    // the table.
    ASSERT_TRUE(startDrag({3}, earlier));
    QMimeData data;
    ASSERT_TRUE(startDrag({2}, data));
    QMimeData words;
    words.setText(QStringLiteral("r2"));
    QObject elsewhere;
    const struct
    {
        const char* what;
        const QMimeData* data;
        const QObject* source;
    } cases[] = {
        {"plain text from another program", &words, nullptr},
        {"plain text from this table", &words, &table()},
        {"our data from another source", &data, &elsewhere},
        {"our data with no source", &data, nullptr},
        {"data of an earlier drag", &earlier, &table()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(delegate().validateDrop(&table(), c.data, c.source, 0), Qt::IgnoreAction);
        EXPECT_FALSE(delegate().acceptDrop(&table(), c.data, c.source, 0));
    }
    // Both tags are refused, so a drop requires dragSourceTag to be the record tag.
    for (const QString& tag : {QStringLiteral("reorderexclusions"), QStringLiteral("exclusions")}) {
        dragSourceTag = tag;
        EXPECT_EQ(delegate().validateDrop(&table(), &data, &table(), 0), Qt::IgnoreAction);
        EXPECT_FALSE(delegate().acceptDrop(&table(), &data, &table(), 0));
    }

    // Through the table, as a drag from outside arrives.
    dragSourceTag = DragSource::record;
    for (const QMimeData* arriving :
         {static_cast<const QMimeData*>(&words), static_cast<const QMimeData*>(&data)}) {
        QDragEnterEvent entering(QPoint(2, 2), Qt::MoveAction | Qt::CopyAction, arriving, Qt::LeftButton,
                                 Qt::NoModifier);
        // Neither the plain text nor the reorder data is accepted when it arrives as enter and
        // drop events on the viewport, and no proposed drop row is left behind (-1).
        QCoreApplication::sendEvent(table().viewport(), &entering);
        EXPECT_FALSE(entering.isAccepted());
        QDropEvent dropping(QPointF(2, 2), Qt::MoveAction | Qt::CopyAction, arriving, Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(table().viewport(), &dropping);
        EXPECT_FALSE(dropping.isAccepted());
    }
    drainEvents();
    EXPECT_EQ(shown(), (QStringList{"r0", "r1", "r2", "r3"}));
    EXPECT_TRUE(sentRules().isEmpty());
    EXPECT_EQ(table().proposedDropRow(), -1);
}

// Pictures of the main window with Global Rules in its left pane and of the
// "Add New Global Rule" sheet, as the dialogs show them, for a reviewer.
TEST_F(GlobalRulesEditorTest, ScreenshotsOfThePaneAndTheAddSheet)
{
    // The types are given explicitly so the pane shows a mix of rows; addApp fills the right pane
    // as well.
    const struct
    {
        const char* text;
        qint64 type;
        qint64 rule;
    } rulesToShow[] = {
        {"17.0.0.0/8", 1, 0}, {"443", 2, 0},          {"fe80::/10", 16, 0}, {"192.168.1.20", 0, 1},
        {"6000:6010", 3, 1},  {"2001:db8::53", 0, 0}, {"25", 2, 1},
    };
    PARuleLists::Records loaded;
    for (const auto& rule : rulesToShow)
        loaded.push_back(
            std::make_shared<PAManagedRecords>(QString::fromUtf8(rule.text), rule.type, rule.rule));
    ruleLists().replaceRecords(loaded);
    addApp(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), 1);
    addApp(QStringLiteral("ssh"), QStringLiteral("/usr/bin/ssh"), 0);
    QMainWindow* window = controller().window();
    window->resize(1100, 560);
    window->show();
    drainEvents();
    // Pictures are saved under the build directory that PALISOR_TEST_BINARY_DIR names.
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/mainwindow-global-rules.png")));

    DialogAlertPresenter dialogs;
    // The real dialog presenter is swapped in so that an actual QMessageBox opens; the fixture's
    // presenter is put back at the end.
    AlertPresenter::setShared(&dialogs);
    editor().newIP()->setText(QStringLiteral("10.0.0.0/8"));
    editor().inputPopup()->selectItemAtIndex(1);
    editor().popAddView();
    QMessageBox* box = nullptr;
    // Polls until a visible top-level message box exists.
    ASSERT_TRUE(processEventsUntil([&] { return (box = visibleTopLevel<QMessageBox>()) != nullptr; }));
    drainEvents();
    EXPECT_TRUE(box->grab().save(folder + QStringLiteral("/add-global-rule-sheet.png")));
    EXPECT_TRUE(box->isAncestorOf(editor().addRecordView()));
    // The field shows its examples whole.
    EXPECT_TRUE(showsWholePlaceholder(*editor().newIP())) << editor().newIP()->width();
    // The add button is found by its text. The wait then expects 7 loaded rules plus 1 new one,
    // with the block rule chosen at index 1.
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QLatin1String("Add New Global Rule"))
            button->click();
    EXPECT_TRUE(processEventsUntil([&] { return shown().size() == 8; }));
    EXPECT_EQ(at(7)->record(), QStringLiteral("10.0.0.0/8"));
    EXPECT_EQ(at(7)->rule(), 1);
    EXPECT_FALSE(editor().addRecordView()->isVisible());
    // Once the sheet closes, the add view is hidden and has no parent, so the next sheet can take
    // it.
    EXPECT_EQ(editor().addRecordView()->parent(), nullptr) << "the sheet hands its view back";
    AlertPresenter::setShared(&m_alerts.presenter());
}

// The whole agent, its main window on screen with both panes filled: Global
// Rules with long texts on the left, Managed Folders on the right. Opening
// and closing either pane, and rules arriving, leave the window's width and
// least width as they were. Also run on a real display.
class GlobalRulesPaneOnDisplay : public GlobalRulesEditorTest
{
};

TEST_F(GlobalRulesPaneOnDisplay, OpeningAndClosingAPaneLeavesTheWindowAsItWas)
{
    QStringList many;
    // Forty texts of full /128 width with the index as four hex digits (i = 10 gives
    // "2001:db8:000a:ffff:…"), plus one text and one folder path over 200 characters long, to
    // press on both panes' widths.
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("2001:db8:%1:ffff:ffff:ffff:ffff:ffff/128").arg(i, 4, 16, QLatin1Char('0'));
    many << QStringLiteral("a-rule-text-far-wider-than-the-whole-pane-could-ever-show-%1")
                .arg(QString(200, 'x'));
    load(many);
    const auto folder = std::make_shared<PAExclusion>(
        QStringLiteral("/opt/a/very/long/folder/path/") + QString(200, QLatin1Char('y')), 0, false, false);
    ruleLists().replaceExclusions({folder});

    QMainWindow* window = controller().window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    drainEvents();
    const int width = window->width();
    const int leastWidth = window->minimumSizeHint().width();
    // Gives the window a bounded wait (200) to change its width or its least width, and returns
    // true when neither changed.
    const auto staysPut = [&] {
        const bool moved = processEventsUntil(
            [&] { return window->width() != width || window->minimumSizeHint().width() != leastWidth; }, 200);
        return !moved;
    };
    const int side = MainWindowTripleSplitViewDelegate::sidePaneWidth;
    // The left pane starts at the side pane width, and it must keep that width after the rule is
    // added.
    ASSERT_EQ(controller().splitView()->sizes().at(0), side);

    for (const char* pane : {"left", "right"}) {
        SCOPED_TRACE(pane);
        for (int round = 0; round < 2; ++round) {
            // Each pane is hidden and shown twice, and the window is checked after every step.
            controller().controlSplitViewWithView(QLatin1String(pane), QStringLiteral("hide"));
            EXPECT_TRUE(staysPut());
            controller().controlSplitViewWithView(QLatin1String(pane), QStringLiteral("show"));
            EXPECT_TRUE(staysPut());
        }
    }
    // A rule arriving through the sheet must not change the width either.
    confirmAdd(QStringLiteral("10.0.0.0/8"), 0);
    EXPECT_TRUE(staysPut());
    EXPECT_EQ(window->width(), width);
    EXPECT_EQ(controller().splitView()->sizes().at(0), side);
}

// A selected row's type icon stands out from the selection it sits on, in
// the look the display has; the icon of a row left alone is drawn as ever.
TEST_F(GlobalRulesPaneOnDisplay, ASelectedRowKeepsItsTypeIconInSight)
{
    load({QStringLiteral("192.168.1.20"), QStringLiteral("443"), QStringLiteral("17.0.0.0/8"),
          QStringLiteral("6000:6010")});
    QMainWindow* window = controller().window();
    window->resize(1100, 560);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Activating the window and focusing the table make the selection draw in the active look.
    window->activateWindow();
    table().setFocus();
    drainEvents();
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        rules().setSelectedObjects({at(row)});
        drainEvents();
        // Each row is selected alone, and more than 12 pixels of its first column must stand out
        // from the selection behind them.
        EXPECT_GT(pixelsStandingOut(table(), row, 0), 12);
    }
    QDir().mkpath(QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots"));
    // The file name takes PALISOR_APPEARANCE, or "system" when it is unset, so each look gets its
    // own picture.
    EXPECT_TRUE(table().grab().save(
        QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots/global-rules-selected-%1.png")
            .arg(qEnvironmentVariable("PALISOR_APPEARANCE", QStringLiteral("system")))));
}

} // namespace
