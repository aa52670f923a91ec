/*
 * Drives the app rules popover through its rules controller: opening it on the selected app,
 * filling name, path, sentence and gear menu by the app's state, switching tabs, removing rows,
 * looking up host names, reporting signatures and handing addresses to the sibling firewall
 * program. One template of helpers serves two fixtures, the popover alone or the whole agent, so
 * the same open, select and count steps work in both. Most tests open through open(), which waits
 * for the spinner to hide because the rows come back from a worker. Rule sets sent are counted by
 * their "newAppListReceived" posts, and tests on a display wait for real window exposure.
 */
#include "ruleeditors/PAAppPopover.h"

#include "app/MainInterface.h"
#include "core/PAApplication.h"
#include "core/PAManagedRecords.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "mainwindow/PAConnection.h"
#include "mainwindow/PAConnectionController.h"
#include "mainwindow/PAController.h"
#include "platform/CodeSigning.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/Popover.h"
#include "ruleeditors/PAAddIPPopover.h"
#include "ruleeditors/PAAppRulesController.h"
#include "ruleeditors/PAPopoverDelegate.h"
#include "support/EventLoop.h"
#include "support/SleepingChildren.h"
#include "support/widgets/AgentFixture.h"
#include "support/widgets/CellPictures.h"
#include "support/widgets/RulesPopoverFixture.h"
#include "ui_PAAppPopover.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidgetAction>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The popover's helpers over either the popover alone or the whole agent,
// whose end-to-end cases reach the log, the legend and the window's commands.
template <class Base> class PopoverTest : public Base
{
protected:
    // Every test starts with alerts on and host names off, whatever a previous test left; the
    // anchor is sized and shown because the popover is opened against it and the display tests
    // wait for it to be exposed.
    void SetUp() override
    {
        Base::SetUp();
        // In the fill cases this is what adds "Ask About This App" to the gear menu; with it false
        // that item is missing.
        enableNotifications = true;
        // No host names unless a test asks for them.
        reverseIPAddressInAppsPopover = false;
        m_anchor.resize(80, 80);
        m_anchor.show();
    }
    void TearDown() override
    {
        // Reopens the host-name stub that a test may have left closed, so that lookups held there
        // can end before waitForLookUps waits for them.
        this->m_hostNames.open();
        m_anchor.hide();
        // Waits for the popover's workers before the base fixture tears down, so no look-up or
        // report still runs against the fixture's state.
        waitForLookUps();
        Base::TearDown();
    }

    // Each accessor reaches the widgets through the controller, so it always returns the popover
    // the controller currently owns.
    Ui::PAAppPopover& form() { return *this->controller().appPopoverView()->form(); }
    PAAppPopover& view() { return *this->controller().appPopoverView(); }
    Popover& popover() { return *this->controller().appPopover; }

    // Adds the app under "/opt/<name>" with the given state and matches, and sets its localized
    // name to the same text. For example, managed("Mail", 4) gives the path "/opt/Mail" and the
    // name "Mail", which the fill test reads back from the labels.
    std::shared_ptr<PAApplication> managed(const QString& name, qint64 state, const QStringList& matches = {})
    {
        auto app = this->addApp(name, "/opt/" + name, state, matches);
        app->setAppLocalizedName(name);
        return app;
    }

    // Selects the app and opens its popover; true once its rows are shown.
    bool open(const std::shared_ptr<PAApplication>& app)
    {
        // The popover fills from the library's selection, not from an argument, so the app is
        // selected first; with two apps selected it still opens, but with no rows.
        this->controller().appsLibraryController->setSelectedObjects({app});
        this->controller().openAppPopover(&m_anchor);
        // The draw runs on the next turn; its rows come back from a worker.
        drainEvents();
        // Returns false if the spinner is still visible when processEventsUntil gives up; callers
        // wrap this in ASSERT_TRUE so the test stops.
        return processEventsUntil([this] { return !form().spinner->isVisible(); });
    }

    QStringList rows()
    {
        QStringList out;
        for (const auto& row : this->controller().popoverPassedIPSController->arrangedObjects())
            out << row->recordPrefix + row->recordLabel;
        return out;
    }

    // Selects every row shown as one of `labels` (prefix and label), or,
    // with `byMatch`, standing for one of them.
    void selectRows(const QStringList& labels, bool byMatch = false)
    {
        PARecord::List chosen;
        QStringList found;
        for (const auto& row : this->controller().popoverPassedIPSController->arrangedObjects()) {
            // byMatch compares the stored match, such as "@_range1000:2000", while the default
            // compares the shown text, which for that range is "@1000:2000". Rows that share a key
            // are all chosen.
            const QString key = byMatch ? row->recordMatch : row->recordPrefix + row->recordLabel;
            if (labels.contains(key)) {
                chosen.push_back(row);
                found << key;
            }
        }
        // Each asked label must have found at least one row. ASSERT inside a void helper only
        // returns from this helper, so on failure the selection below is never set.
        for (const QString& label : labels)
            ASSERT_TRUE(found.contains(label)) << label.toStdString();
        this->controller().popoverPassedIPSController->setSelectedObjects(chosen);
    }

    // Drains first, so posts queued on this turn are counted. The count runs from the start of the
    // test, so tests compare it with a running total such as 1, then 2.
    int ruleSetCount()
    {
        drainEvents();
        return static_cast<int>(this->postsNamed(QStringLiteral("newAppListReceived")).size());
    }

    // The items the rule state decides; the add and paste items and their
    // separator, always there, end the menu.
    QStringList visibleGearItems()
    {
        QStringList titles;
        // The menu is taken as shown; the three trailing items are checked in order (paste last,
        // add before it, then a separator) and dropped before the state-driven items are read.
        QList<QAction*> items = view().popoverActionMenu()->actions();
        EXPECT_EQ(items.takeLast(), view().pasteItemInAppPopover);
        EXPECT_EQ(items.takeLast(), view().addRuleItem);
        EXPECT_TRUE(items.takeLast()->isSeparator());
        // Hidden items are skipped, separators read as "-", and the reverse item reads as
        // "reverse" because its own text is not compared.
        for (QAction* item : std::as_const(items)) {
            if (!item->isVisible())
                continue;
            if (item == view().popoverReverseItem)
                titles << "reverse";
            else if (item->isSeparator())
                titles << "-";
            else
                titles << item->text();
        }
        return titles;
    }

    // Every look-up and report the popover started has ended.
    void waitForLookUps() { this->workQueues().waitForDone(); }

    // A plain widget the popover is opened against; the display tests click it to close the
    // popover.
    QWidget m_anchor;
};

using PAAppPopoverTest = PopoverTest<RulesPopoverFixture>;
using PAAppPopoverAgentTest = PopoverTest<AgentFixture>;

// Each case gives a state, its matches and the alert setting, with the gear items expected. For
// example, state 4 with "@80" and alerts on gives the two per-app items, a separator, reverse and
// both sibling items; state 0 with alerts off gives only "Block All Connections".
TEST_F(PAAppPopoverTest, FillShowsTheAppItsSentenceAndTheGearItemsOfItsState)
{
    const QString ask = "Ask About This App";
    const QString group = "Add Addresses to a Group of the Sibling Firewall";
    const QString blackList = "Black-List Addresses in the Sibling Firewall";
    const struct
    {
        qint64 state;
        QStringList matches;
        bool alerts;
        QStringList gear;
    } cases[] = {
        {0, {}, true, {ask, "Block All Connections"}},
        {0, {}, false, {"Block All Connections"}},
        {1, {}, true, {ask, "Pass All Connections"}},
        {2, {"#80"}, true, {ask, "Block All Connections", "-", "reverse"}},
        {3, {"@80"}, false, {"Pass All Connections", "-", "reverse"}},
        {4, {"@80"}, true, {"Pass This App", "Block This App", "-", "reverse", group, blackList}},
    };
    // Each pass adds a fresh "Mail" app and closes the popover at the end, so the next open
    // refills every label and item.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << (c.alerts ? " alerts on" : " alerts off"));
        enableNotifications = c.alerts;
        auto app = managed("Mail", c.state, c.matches);
        ASSERT_TRUE(open(app));
        EXPECT_EQ(form().popoverAppName->text(), "Mail");
        EXPECT_EQ(form().popoverAppName2->text(), "Mail");
        EXPECT_EQ(form().popoverAppPath->text(), "/opt/Mail");
        // The label is compared with the controller's own builder, so only the start "Mail will "
        // pins the wording here.
        EXPECT_EQ(form().ruleDescription->text(), controller().makeAppRuleDescriptionWithApp(*app));
        EXPECT_TRUE(form().ruleDescription->text().startsWith("Mail will "));
        // isVisibleTo is relative to the view, so these tags are checked whether or not the
        // popover window is on screen.
        EXPECT_TRUE(form().popoverBinaryTag->isVisibleTo(&view()));
        EXPECT_FALSE(form().popoverBundleTag->isVisibleTo(&view()));
        EXPECT_TRUE(form().popoverRemovePassedBtn->isVisibleTo(&view()));
        EXPECT_EQ(visibleGearItems(), c.gear);
        popover().close();
    }
}

TEST_F(PAAppPopoverTest, StatesWithoutMatchesOrUnknownLeaveTheSiblingItemsAsTheyWere)
{
    // An asking app with a match shows the sibling group item, so the loop below can see whether
    // the item is carried over or reset.
    auto asking = managed("ssh", 4, {"@1.1.1.1"});
    ASSERT_TRUE(open(asking));
    EXPECT_TRUE(view().popoverActionBtnGroupItem->isVisible());
    popover().close();

    // An ask app without matches and a state no rule has keep the items.
    for (const qint64 state : {qint64(4), qint64(7)}) {
        // State 4 without matches and state 7 both leave the two sibling items as the previous app
        // set them.
        auto other = managed("other", state);
        ASSERT_TRUE(open(other));
        EXPECT_TRUE(view().popoverActionBtnGroupItem->isVisible()) << state;
        EXPECT_TRUE(view().popoverActionBtnBlackListItem->isVisible()) << state;
        popover().close();
    }
    auto unknown = managed("unknown", 7);
    ASSERT_TRUE(open(unknown));
    // A state with no rule gives an empty sentence, while the remove button stays shown.
    EXPECT_EQ(form().ruleDescription->text(), "");
    EXPECT_TRUE(form().popoverRemovePassedBtn->isVisibleTo(&view()));
    // For that unknown state, every state item and the separator are hidden.
    for (QAction* item :
         {view().popoverMakeYellowItem, view().popoverMakeGreenItem, view().popoverMakeRedItem,
          view().popoverMakeGreenItem2, view().popoverMakeRedItem2, view().popoverSeparatorItem})
        EXPECT_FALSE(item->isVisible()) << item->text().toStdString();

    // A pass-all app does set the sibling items, and here it hides the group item.
    auto passing = managed("pass", 0);
    ASSERT_TRUE(open(passing));
    EXPECT_FALSE(view().popoverActionBtnGroupItem->isVisible());
}

TEST_F(PAAppPopoverTest, ToolTipCountsTheMatchesAndMoreThanFiftyTurnHostNamesOff)
{
    // The counts straddle the limit: 50 keeps host names and the switch on, and 51 turns both off.
    for (const int count : {3, 50, 51}) {
        // Set again on each pass, so every case starts with host names on and its own effect is
        // what is checked.
        reverseIPAddressInAppsPopover = true;
        QStringList matches;
        for (int i = 0; i < count; ++i)
            matches << QStringLiteral("@%1").arg(1000 + i);
        auto app = managed("many", 4, matches);
        ASSERT_TRUE(open(app));
        EXPECT_EQ(form().popoverImage->toolTip(), QStringLiteral("This app contains %1 records").arg(count));
        EXPECT_EQ(reverseIPAddressInAppsPopover, count <= 50) << count;
        EXPECT_EQ(view().switchReverseBtn->isChecked(), count <= 50) << count;
        popover().close();
    }
}

TEST_F(PAAppPopoverTest, SentenceNamesGlobalRulesWhenThereAreAny)
{
    // State 4 with no matches gives the "has no rules" sentence.
    auto app = managed("Terminal", 4);
    ASSERT_TRUE(open(app));
    EXPECT_EQ(form().ruleDescription->text(),
              "Terminal has no rules thus it will request user interaction as "
              "soon as it tries to connect to the network.");
    // One global record is enough for the sentence to add the Global Rules clause; the check right
    // after drawAppPopover shows the sentence is set without waiting for a worker.
    recordsList.push_back(std::make_shared<PAManagedRecords>("1.1.1.1", 0, 0));
    controller().drawAppPopover();
    EXPECT_EQ(
        form().ruleDescription->text(),
        "Terminal has no rules thus it will request user interaction as soon as it tries to connect to the "
        "network unless a connection matches a rules defined in Global Rules.");
}

TEST_F(PAAppPopoverTest, EvaluateAppRuleMovesBetweenAllAndExceptionsAndTellsTheControls)
{
    // Records each popoverAppRuleShown so every case can check that the signal carried its own
    // app.
    QSignalSpy shown(&controller(), &PAAppRulesController::popoverAppRuleShown);
    const struct
    {
        qint64 state;
        QStringList matches;
        qint64 after;
        QStringList matchesAfter;
    } cases[] = {
        {0, {"#10.0.0.1"}, 2, {"#10.0.0.1"}},
        {1, {"@443"}, 3, {"@443"}},
        // The last exception gone: back to all, and the rest is emptied.
        {2, {"@1.1.1.1"}, 0, {}},
        {3, {"#1.1.1.1"}, 1, {}},
        {4, {"@1", "#2"}, 4, {"@1", "#2"}},
        {9, {"#2"}, 9, {"#2"}},
    };
    for (const auto& c : cases) {
        auto app = managed("app", c.state, c.matches);
        // The matches changed after the state was set, as an editor does.
        app->setAppMatches(c.matches);
        // The sentence is built before evaluateAppRule changes the state, and the label is
        // expected to hold that earlier sentence.
        const QString before = controller().makeAppRuleDescriptionWithApp(*app);
        controller().evaluateAppRule(*app);
        EXPECT_EQ(app->appIsBlockedOrAllowed(), c.after) << c.state;
        EXPECT_EQ(app->appMatches(), c.matchesAfter) << c.state;
        EXPECT_EQ(form().ruleDescription->text(), before) << "the sentence of the state before";
        ASSERT_FALSE(shown.isEmpty());
        // takeLast checks the newest emission and removes it, so the next case sees only its own.
        EXPECT_EQ(shown.takeLast().at(0).value<PAApplication*>(), app.get());
    }
}

TEST_F(PAAppPopoverTest, TabsResizeTheContentAndTheConnectionsTabAsksForTheAppsLog)
{
    auto app = managed("Mail", 4);
    ASSERT_TRUE(open(app));
    QSignalSpy logs(&controller(), &PAAppRulesController::appLogsWanted);
    QTabBar* segments = form().appPopoverSegmentedControl;
    // The rules tab is 360 by 465; the connections tab widens the content to 700 at the same
    // height.
    EXPECT_EQ(popover().contentSize(), QSize(360, 465));

    // setCurrentIndex alone changes only the bar; the click handler is what switches the page,
    // sizes the popover and asks for the log.
    segments->setCurrentIndex(1);
    controller().clickAppPopoverSegmentedControl(segments);
    EXPECT_EQ(form().appPopoverTabView->currentWidget(), form().popoverItemLogs);
    EXPECT_EQ(popover().contentSize(), QSize(700, 465));
    ASSERT_EQ(logs.count(), 1);
    // The log is asked for by the app's path, here "/opt/Mail".
    EXPECT_EQ(logs.at(0).at(0).toString(), "/opt/Mail");

    segments->setCurrentIndex(0);
    controller().clickAppPopoverSegmentedControl(segments);
    EXPECT_EQ(popover().contentSize(), QSize(360, 465));

    // Opening again starts on the rules tab.
    segments->setCurrentIndex(2);
    controller().clickAppPopoverSegmentedControl(segments);
    popover().close();
    ASSERT_TRUE(open(app));
    EXPECT_EQ(form().appPopoverTabView->currentIndex(), 0);
    EXPECT_EQ(segments->currentIndex(), 0);
}

TEST_F(PAAppPopoverAgentTest, ShowingMakesItSemitransientAndClosingClearsTheLogFilter)
{
    auto app = managed("Mail", 4);
    // Set to transient first, so the next check shows that opening moves it to semitransient.
    popover().setBehavior(Popover::Behavior::Transient);
    ASSERT_TRUE(open(app));
    EXPECT_EQ(popover().behavior(), Popover::Behavior::Semitransient);
    // The legend's button inside the popover makes it transient.
    controller().openLegenda(form().info_apprules);
    EXPECT_EQ(popover().behavior(), Popover::Behavior::Transient);
    controller().popoverLegenda()->close();

    // The spy is made before closing, so the one clear sent on close is counted.
    QSignalSpy cleared(controller().popoverDelegate(), &PAPopoverDelegate::appConnectionsFilterCleared);
    popover().close();
    EXPECT_EQ(cleared.count(), 1);
}

// The legend shown by the rules popover's "?" is part of it: a click in the
// legend keeps the rules open, and however the rules close, the legend goes
// with them.
TEST_F(PAAppPopoverAgentTest, TheLegendOfTheRulesClosesWithThem)
{
    auto mail = managed("Mail", 4);
    auto other = managed("Other", 4);
    Popover* legend = controller().popoverLegenda();
    // Three ways to close: a click in the anchor's window, Escape on the popover, and another app
    // selected in the library. Each pass reopens "Mail" and the legend from scratch.
    const std::pair<const char*, std::function<void()>> closings[] = {
        {"a click in the anchor's window", [this] { QTest::mouseClick(&m_anchor, Qt::LeftButton); }},
        {"Escape", [this] { QTest::keyClick(&popover(), Qt::Key_Escape); }},
        {"another app selected",
         [this, other] { controller().appsLibraryController->setSelectedObjects({other}); }},
    };
    for (const auto& [how, close] : closings) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(open(mail));
        QTest::mouseClick(form().info_apprules, Qt::LeftButton);
        ASSERT_TRUE(legend->isVisible());
        // Clicked inside the legend's content, which must not count as a click outside the rules
        // popover.
        QTest::mouseClick(legend->contentWidget(), Qt::LeftButton);
        EXPECT_TRUE(popover().isVisible()) << "a click in the legend is one in the rules";
        close();
        // Closing may finish on a later turn, so events are drained before both windows are
        // checked.
        drainEvents();
        EXPECT_FALSE(popover().isVisible());
        EXPECT_FALSE(legend->isVisible());
    }
}

TEST_F(PAAppPopoverAgentTest, TheAddButtonOpensTheAddPopoverInsideAndAnEntryKeepsTheRulesOpen)
{
    auto app = managed("Mail", 4);
    ASSERT_TRUE(open(app));
    form().addRecordBtn->click();
    Popover* add = controller().addIPPopover();
    ASSERT_TRUE(add->isVisible());
    // Typing happens in a window of the rules popover's own, so it stays.
    bool inside = false;
    // Walks up the add popover's parents until the rules popover is found, or until there is no
    // parent left.
    for (QWidget* up = add->parentWidget(); up && !inside; up = up->parentWidget())
        inside = up == &popover();
    EXPECT_TRUE(inside);
    // While the add popover is open, the rules popover is transient.
    EXPECT_EQ(popover().behavior(), Popover::Behavior::Transient);

    controller().addIPView()->newIP()->setText("10.0.0.1");
    controller().addIPView()->addNewItemBtn()->click();
    drainEvents();
    // Either prefix is accepted, since the check is only that the typed address reached the app's
    // matches.
    EXPECT_TRUE(app->appMatches().contains("@10.0.0.1") || app->appMatches().contains("#10.0.0.1"))
        << app->appMatches().join(' ').toStdString();
    EXPECT_FALSE(add->isVisible());
    EXPECT_TRUE(popover().isVisible());
    // After the add closes, the rules popover is back to semitransient, as after opening.
    EXPECT_EQ(popover().behavior(), Popover::Behavior::Semitransient);
}

// The gear's paste item is the window's paste acting on the shown app: it
// offers nothing before a copy, and what it pastes shows at once.
TEST_F(PAAppPopoverAgentTest, TheGearsPasteItemGivesTheShownAppTheCopiedRuleAndRedraws)
{
    // The source is in state 3 with two pass matches, and the target passes all with no matches.
    auto source = managed("Mail", 3, {"@80", "@443"});
    auto target = managed("Notes", 0);
    QAction* paste = view().pasteItemInAppPopover;
    ASSERT_EQ(controller().pasteItemInAppPopover, paste);
    ASSERT_TRUE(open(target));
    // The menu updates its items on aboutToShow, so the signal is sent by hand to refresh them
    // without showing the menu.
    emit view().popoverActionMenu()->aboutToShow();
    EXPECT_FALSE(paste->isEnabled());

    ASSERT_TRUE(open(source));
    const QStringList sourceRows = rows();
    // Copies from the app shown now, the source, which was opened just before.
    controller().rulesCopy();
    ASSERT_TRUE(open(target));
    emit view().popoverActionMenu()->aboutToShow();
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    // The paste redraws through the worker, so the spinner is waited on before the rows are read.
    ASSERT_TRUE(processEventsUntil([this] { return !form().spinner->isVisible(); }));
    EXPECT_EQ(target->appIsBlockedOrAllowed(), 3);
    EXPECT_EQ(target->appMatches(), (QStringList{"@80", "@443"}));
    EXPECT_EQ(form().ruleDescription->text(), controller().makeAppRuleDescriptionWithApp(*target));
    // The target shows the same rows the source showed before the copy.
    EXPECT_EQ(rows(), sourceRows);
}

TEST_F(PAAppPopoverAgentTest, TheConnectionsTabListsTheLogsRowsOfItsAppUntilItCloses)
{
    PAConnectionController& log = *m_interface->connectionController();
    // One entry lies under Mail's folder and one under another path, so the filtered tab must show
    // only the first.
    log.addConnection(
        new PAConnection("/opt/Mail/bin/fetch", "192.0.2.1", 443, 10, "501", false, "", "", false));
    log.addConnection(new PAConnection("/usr/bin/other", "192.0.2.2", 80, 11, "501", true, "", "", false));
    auto app = managed("Mail", 4);
    ASSERT_TRUE(open(app));
    QTableView* table = form().appConnsTableView;
    ASSERT_TRUE(table->model());

    QTabBar* segments = form().appPopoverSegmentedControl;
    segments->setCurrentIndex(1);
    controller().clickAppPopoverSegmentedControl(segments);
    // With the filter on, only the Mail entry is left, and column 1 shows its executable name
    // "fetch".
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), "fetch");

    popover().close();
    // Closing clears the filter, and both entries come back.
    EXPECT_EQ(table->model()->rowCount(), 2);
}

TEST_F(PAAppPopoverAgentTest, TheConnectionsTabOffersThePerAppMenuOnItsSelection)
{
    PAConnectionController& log = *m_interface->connectionController();
    log.addConnection(
        new PAConnection("/opt/Mail/bin/fetch", "192.0.2.1", 443, 10, "501", false, "", "", false));
    auto app = managed("Mail", 4);
    ASSERT_TRUE(open(app));
    QTabBar* segments = form().appPopoverSegmentedControl;
    segments->setCurrentIndex(1);
    controller().clickAppPopoverSegmentedControl(segments);

    PATableView* table = form().appConnsTableView;
    // The table's context menu is the log's per-app menu itself.
    EXPECT_EQ(table->menu(), log.appLogsMenu);
    table->selectRow(0);
    // Copies the address of the selected row, here the only entry.
    log.appcopyIP();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "192.0.2.1");
}

TEST_F(PAAppPopoverTest, NothingOpensWhileAnAlertIsOpenOrWithoutOneSelectedApp)
{
    auto app = managed("Mail", 4, {"@1.1.1.1"});
    controller().appsLibraryController->setSelectedObjects({app});
    // With an alert open, opening does nothing.
    isNotifyWindowOpen = true;
    controller().openAppPopover(&m_anchor);
    EXPECT_FALSE(popover().isVisible());
    isNotifyWindowOpen = false;

    auto other = managed("Safari", 0);
    // Two selected apps: the popover opens, but with no rows and an empty name.
    controller().appsLibraryController->setSelectedObjects({app, other});
    controller().openAppPopover(&m_anchor);
    ASSERT_TRUE(popover().isVisible());
    drainEvents();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(form().popoverAppName->text(), "");
}

TEST_F(PAAppPopoverTest, RowsShowBlockedBeforePassedAndPassSelectionsClearTheOtherTable)
{
    // State 2 with two addresses, a port and a range; the range shows as "@1000:2000", and the
    // last row "@Everyone" stands for the rest of the traffic.
    auto app = managed("Mail", 2, {"@10.0.0.1", "#10.0.0.2", "#443", "@_range1000:2000"});
    ASSERT_TRUE(open(app));
    EXPECT_EQ(rows(), (QStringList{"#10.0.0.2", "@10.0.0.1", "#443", "@1000:2000", "@Everyone"}));
    // Every row goes into the passed table; the blocked list stays empty.
    EXPECT_TRUE(controller().popoverBlockedIPS.empty());

    controller().popoverBlockedIPSController->setSelectionIndexes({0});
    controller().popoverPassedIPSController->setSelectionIndexes({1});
    // A click in the passed table keeps its own selection; a click in the blocked table then
    // clears it.
    controller().clickPassed();
    EXPECT_EQ(controller().popoverPassedIPSController->selectionIndexes(), std::vector<int>{1});
    controller().clickBlocked();
    EXPECT_TRUE(controller().popoverPassedIPSController->selectionIndexes().empty());
}

TEST_F(PAAppPopoverTest, RemovalOutsideTheAskStateTakesOutTheRowsMatchesAndEveryoneAsks)
{
    auto app = managed("Mail", 2, {"@10.0.0.1", "#10.0.0.2", "#443", "@_range1000:2000", "@1000:2000"});
    ASSERT_TRUE(open(app));
    // Selected by stored match, so the range row's own "@_range1000:2000" is removed and the port
    // "#443" with it.
    selectRows({"@_range1000:2000", "#443"}, true);
    controller().removeAppRecord();
    ASSERT_EQ(ruleSetCount(), 1);
    // The range row takes out its own match only, not "@1000:2000".
    EXPECT_EQ(lastRuleSet(), (QStringList{"/opt/Mail 2 @10.0.0.1,#10.0.0.2,@1000:2000"}));
    ASSERT_TRUE(processEventsUntil([this] { return !form().spinner->isVisible(); }));
    EXPECT_EQ(rows(), (QStringList{"#10.0.0.2", "@10.0.0.1", "@1000:2000", "@Everyone"}));

    // The last block match gone: pass all, and the rest emptied.
    selectRows({"#10.0.0.2"});
    controller().removeAppRecord();
    ASSERT_EQ(ruleSetCount(), 2);
    // With the last block match gone, the state is 0 and the list is empty, leaving a trailing
    // space.
    EXPECT_EQ(lastRuleSet(), (QStringList{"/opt/Mail 0 "}));

    // Everyone turns the app to asking with its matches; with alerts off it
    // stays, the other selected rows still go.
    auto blocked = managed("curl", 3, {"@1.1.1.1", "@2.2.2.2"});
    for (const bool alerts : {false, true}) {
        enableNotifications = alerts;
        popover().close();
        ASSERT_TRUE(open(blocked));
        selectRows(alerts ? QStringList{"#Everyone"} : QStringList{"#Everyone", "@2.2.2.2"});
        controller().removeAppRecord();
        drainEvents();
    }
    EXPECT_EQ(blocked->appIsBlockedOrAllowed(), 4);
    EXPECT_TRUE(blocked->appIsYellow());
    EXPECT_EQ(blocked->appMatches(), QStringList{"@1.1.1.1"});
    ASSERT_TRUE(processEventsUntil([this] { return !form().spinner->isVisible(); }));
    EXPECT_EQ(rows(), QStringList{"@1.1.1.1"}) << "an asking app has no Everyone row";
}

TEST_F(PAAppPopoverTest, RemovalInTheAskStateTakesOutExactlyTheSelectedMatches)
{
    // "80" gives no row, "@a@b" shows as "ab", and the order is not the rows'.
    auto app = managed("ssh", 4, {"@_range1000:2000", "80", "#10.0.0.2", "@a@b", "@10.0.0.1", "#10.0.0.2"});
    ASSERT_TRUE(open(app));
    // Nothing is selected yet, so no rule set is sent.
    controller().removeAppRecord();
    EXPECT_EQ(ruleSetCount(), 0) << "no row selected: nothing happens";

    selectRows({"@1000:2000", "@10.0.0.1"});
    controller().removeAppRecord();
    ASSERT_EQ(ruleSetCount(), 1);
    // The remaining matches keep their stored order, not the order of the rows.
    EXPECT_EQ(lastRuleSet(), (QStringList{"/opt/ssh 4 80,#10.0.0.2,@a@b,#10.0.0.2"}));

    ASSERT_TRUE(processEventsUntil([this] { return !form().spinner->isVisible(); }));
    // A duplicated match is one rule: its rows go together.
    selectRows({"#10.0.0.2", "@ab"});
    controller().removeAppRecord();
    ASSERT_EQ(ruleSetCount(), 2);
    // Only the rowless "80" is left.
    EXPECT_EQ(lastRuleSet(), (QStringList{"/opt/ssh 4 80"}));
}

// Lists read from files may hold one match twice, shown as two rows:
// removing one of them takes out one match, whichever state the app is in.
TEST_F(PAAppPopoverTest, RemovingOneOfTwoIdenticalRowsTakesOutOneMatch)
{
    const struct
    {
        qint64 state;
        QStringList matches;
        QString row;
        QString after;
    } cases[] = {
        {4, {"#10.0.0.2", "@80", "#10.0.0.2"}, "#10.0.0.2", "4 #10.0.0.2,@80"},
        {2, {"#443", "#10.0.0.2", "#443"}, "#443", "2 #10.0.0.2,#443"},
        {3, {"@_range1000:2000", "@_range1000:2000"}, "@1000:2000", "3 @_range1000:2000"},
    };
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        const QString name = "app" + QString::number(c.state);
        auto app = managed(name, c.state, c.matches);
        ASSERT_TRUE(open(app));
        std::vector<std::shared_ptr<PARecord>> same;
        // Rows are found by prefix plus stored address, not by label, so a host name cannot hide a
        // duplicate.
        for (const auto& row : controller().popoverPassedIPSController->arrangedObjects())
            if (row->recordPrefix + row->recordAddress == c.row)
                same.push_back(row);
        ASSERT_EQ(same.size(), 2u);
        // Only one of the two identical rows is selected.
        controller().popoverPassedIPSController->setSelectedObjects({same.back()});
        controller().removeAppRecord();
        ASSERT_EQ(ruleSetCount(), ++sent);
        // Which of the two went does not show; that one did, and only one.
        QStringList line = lastRuleSet().filter("/opt/" + name + ' ');
        ASSERT_EQ(line.size(), 1);
        // Everything after the second space is the match list; it is sorted because the order left
        // is not checked.
        QStringList matches = line.front().section(' ', 2).split(',');
        matches.sort();
        EXPECT_EQ(QString::number(c.state) + " " + matches.join(","), c.after);
        ASSERT_TRUE(processEventsUntil([this] { return !form().spinner->isVisible(); }));
        // One of the two rows is still shown after the redraw.
        EXPECT_EQ(rows().count(c.row), 1);
    }
}

TEST_F(PAAppPopoverTest, RowsOfAnotherAppOrAnEarlierDrawRemoveNothing)
{
    auto first = managed("first", 4, {"@1.1.1.1"});
    auto second = managed("second", 4, {"@1.1.1.1", "@2.2.2.2"});
    ASSERT_TRUE(open(first));
    selectRows({"@1.1.1.1"});
    // The selection moves on before the removal (the popover closes).
    controller().appsLibraryController->setSelectedObjects({second});
    EXPECT_FALSE(popover().isVisible());
    controller().removeAppRecord();
    EXPECT_EQ(second->appMatches(), (QStringList{"@1.1.1.1", "@2.2.2.2"}));
    // Neither app lost a match.
    EXPECT_EQ(first->appMatches(), QStringList{"@1.1.1.1"});

    // Removing while an alert is open does nothing at all.
    ASSERT_TRUE(open(second));
    selectRows({"@2.2.2.2"});
    // With an alert open, removing does nothing: no match goes and no rule set is sent.
    isNotifyWindowOpen = true;
    controller().removeAppRecord();
    isNotifyWindowOpen = false;
    EXPECT_EQ(second->appMatches(), (QStringList{"@1.1.1.1", "@2.2.2.2"}));
    EXPECT_EQ(ruleSetCount(), 0);
}

TEST_F(PAAppPopoverAgentTest, RedrawWhileAnAlertHoldsTheQueueNeitherWaitsNorLosesTheChange)
{
    auto app = managed("Mail", 0, {});
    ASSERT_TRUE(open(app));
    // A connection alert opens and holds synchronizedQueue.
    synchronizedQueue().suspend();
    isNotifyWindowOpen = true;
    controller().makeSelectedAppRed();
    // The rows and the sentence update at once, before the rule set is sent.
    EXPECT_TRUE(processEventsUntil([this] { return rows() == QStringList{"#Everyone"}; }));
    EXPECT_TRUE(form().ruleDescription->text().contains("All connections are blocked."));
    EXPECT_EQ(ruleSetCount(), 0) << "the send waits for the answer";
    isNotifyWindowOpen = false;
    // Once the alert is gone and the queue resumes, the held rule set is sent with state 1.
    synchronizedQueue().resume();
    EXPECT_TRUE(waitForRuleSets(1));
    EXPECT_EQ(lastRuleSet(), (QStringList{"/opt/Mail 1 "}));
}

TEST_F(PAAppPopoverTest, HostNamesReplaceAddressesAtMostFiveAtOnceAndGoBackWhenSwitchedOff)
{
    QStringList matches;
    for (int i = 1; i <= 8; ++i) {
        matches << QStringLiteral("@10.0.0.%1").arg(i);
        // Every address has a scripted name, so each lookup of them returns a host.
        m_hostNames.answer(QStringLiteral("10.0.0.%1").arg(i), {QStringLiteral("host%1.example").arg(i)});
    }
    matches << "#443"
            << "@10.0.0.0/8"
            << "@_range1:2"
            << "#fe80::1";
    // Only the IPv6 block address gets a name among the four extra matches.
    m_hostNames.answer("fe80::1", {"router.example"});
    auto app = managed("Mail", 4, matches);
    ASSERT_TRUE(open(app));

    // The stub is closed so lookups pile up and their highest number running at once can be seen.
    m_hostNames.close();
    view().switchReverseBtn->setChecked(true);
    controller().switchReverseIPOption(view().switchReverseBtn);
    EXPECT_TRUE(reverseIPAddressInAppsPopover);
    ASSERT_TRUE(m_hostNames.waitForRunning(5));
    m_hostNames.open();
    ASSERT_TRUE(processEventsUntil([this] { return controller().pendingHostNameLookups() == 0; }));
    // At most five run at once, although nine are asked for.
    EXPECT_EQ(m_hostNames.mostRunning(), 5);
    // Only addresses are asked about; ports, subnets and ranges keep their text.
    EXPECT_EQ(m_hostNames.asked().size(), 9);
    EXPECT_FALSE(m_hostNames.asked().contains("443"));
    // The named block row comes first, followed by the pass rows in order.
    EXPECT_EQ(rows().mid(0, 3), (QStringList{"#router.example", "@host1.example", "@host2.example"}));
    EXPECT_TRUE(rows().contains("#443"));
    EXPECT_TRUE(rows().contains("@10.0.0.0/8"));

    view().switchReverseBtn->setChecked(false);
    controller().switchReverseIPOption(view().switchReverseBtn);
    EXPECT_FALSE(reverseIPAddressInAppsPopover);
    // Switched off, the rows show the addresses again.
    EXPECT_EQ(rows().mid(0, 2), (QStringList{"#fe80::1", "@10.0.0.1"}));

    // On again: every row is looked up afresh.
    view().switchReverseBtn->setChecked(true);
    controller().switchReverseIPOption(view().switchReverseBtn);
    ASSERT_TRUE(processEventsUntil([this] { return controller().pendingHostNameLookups() == 0; }));
    // Switched on again, the names return without being read from the earlier results.
    EXPECT_EQ(rows().mid(0, 2), (QStringList{"#router.example", "@host1.example"}));
}

TEST_F(PAAppPopoverTest, LateHostNamesReachNeitherAClosedPopoverNorAnotherApp)
{
    m_hostNames.answer("1.1.1.1", {"one.example"});
    m_hostNames.answer("2.2.2.2", {"two.example"});
    auto first = managed("first", 4, {"@1.1.1.1"});
    auto second = managed("second", 4, {"@2.2.2.2"});
    reverseIPAddressInAppsPopover = true;

    // Two ways to leave while a lookup is held: closing the popover, or selecting the other app.
    const std::function<void()> leave[] = {
        [this] { popover().close(); },
        [this, second] { controller().appsLibraryController->setSelectedObjects({second}); },
    };
    for (const auto& away : leave) {
        m_hostNames.close();
        ASSERT_TRUE(open(first));
        ASSERT_TRUE(m_hostNames.waitForRunning(1));
        away();
        m_hostNames.open();
        ASSERT_TRUE(processEventsUntil([this] { return controller().pendingHostNameLookups() == 0; }));
        drainEvents();
        for (const auto& row : controller().popoverPassedIPSController->arrangedObjects())
            EXPECT_NE(row->recordLabel, "one.example");
        popover().close();
    }

    // While it stays open, the name arrives.
    ASSERT_TRUE(open(first));
    // With the popover kept open, the same lookup does label the row.
    ASSERT_TRUE(processEventsUntil([this] { return rows() == QStringList{"@one.example"}; }));
}

// Places an executable script at the signing tool's path under the test root so the tool counts as
// present, and a file for "/opt/Mail". The scripted runner answers the tool's runs without the
// script running.
class SignatureReportTest : public PAAppPopoverTest
{
protected:
    void SetUp() override
    {
        PAAppPopoverTest::SetUp();
        // A tool in the test's root, so the scripted runner is asked.
        const QString tool = CodeSigning::toolPath();
        QDir().mkpath(QFileInfo(tool).path());
        writeText(tool, "#!/bin/sh\n");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_appFile = rootPath("/opt/Mail");
        writeText(m_appFile, "binary");
    }

    // Scripts the two runs a report makes: "-vv" gives the validity text and "-dvv" gives the
    // details, each with the path as the last argument.
    void answer(const QString& path, const QString& validity, const QString& details)
    {
        m_runner.answerRun(CodeSigning::toolPath(), {"-vv", "--ignore-resources", path}, validity);
        m_runner.answerRun(CodeSigning::toolPath(), {"-dvv", "--ignore-resources", path}, details);
    }

    // The path is replaced after managed(), so whether the file exists depends only on the path
    // given.
    std::shared_ptr<PAApplication> signedApp(const QString& path)
    {
        auto app = managed("Mail", 4);
        app->setAppPath(path);
        return app;
    }

    QString m_appFile;
};

TEST_F(SignatureReportTest, InfoTabRunsTheToolWithThePathAsOneArgumentAndLaysOutTheReport)
{
    // Quotes, dollars and blanks stay inside the one argument.
    const QString odd = rootPath("/opt/Ma\"il $(touch x) `y`\\.app");
    writeText(odd, "binary");
    auto app = signedApp(odd);
    answer(odd, odd + ": code object is not signed at all\n", odd + ": code object is not signed at all\n");
    ASSERT_TRUE(open(app));
    form().appPopoverSegmentedControl->setCurrentIndex(2);
    controller().clickAppPopoverSegmentedControl(form().appPopoverSegmentedControl);
    EXPECT_EQ(popover().contentSize(), QSize(360, 465));
    // Switching to the info tab starts the report, and the spinner shows until it is done.
    EXPECT_TRUE(form().signSpinner->isVisibleTo(&view()));
    ASSERT_TRUE(processEventsUntil([this] { return !form().signSpinner->isVisibleTo(&view()); }));
    // The layout is a header, a blank line, the validity text, two more blank lines, then the
    // details header and text.
    EXPECT_EQ(form().signtext->toPlainText(),
              "Signature validity check:\n\n" + odd + ": code object is not signed at all\n\n\n" +
                  "Signature details:\n\n" + odd + ": code object is not signed at all\n");
    EXPECT_EQ(m_runner.runCalls(), (QList<ScriptedCommandRunner::RunCall>{
                                       {CodeSigning::toolPath(), {"-vv", "--ignore-resources", odd}},
                                       {CodeSigning::toolPath(), {"-dvv", "--ignore-resources", odd}},
                                   }));
    // The runner saw direct runs only, none through a shell script.
    EXPECT_TRUE(m_runner.scriptCalls().isEmpty()) << "no shell";
    QTextCursor end(form().signtext->document());
    end.movePosition(QTextCursor::End);
    // The text at the end of the report is 12 points.
    EXPECT_EQ(end.charFormat().font().pointSize(), 12);

    // Twice in a row: one report, not two.
    controller().showSignatureInfo();
    controller().showSignatureInfo();
    waitForLookUps();
    drainEvents();
    // Two requests in a row leave only one report in the text.
    EXPECT_EQ(form().signtext->toPlainText().count("Signature validity check:"), 1);
}

TEST_F(SignatureReportTest, MissingFileNoSelectionAndLateReportsOfAnotherApp)
{
    auto gone = signedApp(rootPath("/opt/gone"));
    ASSERT_TRUE(open(gone));
    controller().showSignatureInfo();
    // For a missing file the report says "File not found" at once, with no spinner and no tool
    // run.
    EXPECT_FALSE(form().signSpinner->isVisibleTo(&view()));
    EXPECT_EQ(form().signtext->toPlainText(), "File not found");
    EXPECT_TRUE(m_runner.runCalls().isEmpty());

    form().signtext->clear();
    controller().appsLibraryController->setSelectedObjects({});
    // With nothing selected, no report is written.
    controller().showSignatureInfo();
    EXPECT_FALSE(form().signSpinner->isVisibleTo(&view()));
    EXPECT_EQ(form().signtext->toPlainText(), "");

    // The report of the first app comes back after the selection moved on.
    auto mail = signedApp(m_appFile);
    // Both apps share the same file, so the late report must be dropped because of the app, not
    // the path.
    auto other = signedApp(m_appFile);
    answer(m_appFile, "valid", "details");
    ASSERT_TRUE(open(mail));
    controller().showSignatureInfo();
    controller().appsLibraryController->setSelectedObjects({other});
    waitForLookUps();
    drainEvents();
    // The first app's report arrived after the selection moved on, and the text stays empty.
    EXPECT_EQ(form().signtext->toPlainText(), "");
}

// Pictures of the popover for a reviewer: the rules tab with passed and
// blocked rows and host names, and the signature tab.
TEST_F(SignatureReportTest, PicturesOfTheRulesAndSignatureTabs)
{
    // The two addresses get names, so the picture shows host names on both a pass and a block row.
    m_hostNames.answer("17.253.144.10", {"www.example.com"});
    m_hostNames.answer("2001:db8::1", {"mail.example.org"});
    reverseIPAddressInAppsPopover = true;
    // A global record makes the sentence include the Global Rules clause.
    recordsList.push_back(std::make_shared<PAManagedRecords>("1.1.1.1", 0, 0));
    auto app = signedApp(m_appFile);
    app->setAppIsBundle(true);
    app->setAppSignatureInfo("Not signed");
    // State 2 with addresses, a subnet, a port and a range, so the picture shows each kind of row.
    app->setRule(2);
    app->setAppMatches(
        {"@17.253.144.10", "#2001:db8::1", "#10.1.2.3", "@10.0.0.0/8", "#25", "@_range6000:6010"});
    answer(m_appFile, m_appFile + ": code object is not signed at all\nIn architecture: x86_64\n",
           m_appFile + ": code object is not signed at all\n");
    m_anchor.move(200, 60);
    ASSERT_TRUE(open(app));
    // Waits until every lookup has ended before the picture is taken.
    ASSERT_TRUE(processEventsUntil([this] { return controller().pendingHostNameLookups() == 0; }));
    drainEvents();
    ASSERT_TRUE(rows().contains("@www.example.com"));

    // Pictures are saved under the test build directory.
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(popover().grab().save(folder + "/apppopover-rules.png"));

    form().appPopoverSegmentedControl->setCurrentIndex(2);
    controller().clickAppPopoverSegmentedControl(form().appPopoverSegmentedControl);
    ASSERT_TRUE(processEventsUntil([this] { return !form().signSpinner->isVisibleTo(&view()); }));
    EXPECT_TRUE(popover().grab().save(folder + "/apppopover-signature.png"));
}

} // namespace

namespace {

// The rules popover on an X server as well: a window of its own that must come
// up and go away as a click in its anchor's window or Escape asks.
using PAAppPopoverOnDisplay = PAAppPopoverTest;

// Returns false if the window is not exposed within the default wait of qWaitForWindowExposed.
bool exposed(QWidget* window)
{
    return QTest::qWaitForWindowExposed(window);
}

} // namespace

TEST_F(PAAppPopoverOnDisplay, OpensOnScreenAndClosesByTheAnchorsWindowOrEscape)
{
    auto app = managed("Mail", 4);
    // The anchor must be on screen before the popover can be placed against it.
    ASSERT_TRUE(exposed(&m_anchor));
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "a click in the anchor's window");
        ASSERT_TRUE(open(app));
        ASSERT_TRUE(exposed(&popover()));
        if (byEscape)
            QTest::keyClick(&popover(), Qt::Key_Escape);
        else
            QTest::mouseClick(&m_anchor, Qt::LeftButton);
        // Waits until the window is both hidden and no longer exposed, not just marked invisible.
        EXPECT_TRUE(processEventsUntil(
            [&] { return !popover().isVisible() && !popover().windowHandle()->isExposed(); }));
    }
}

// A selected rule's type icon stands out from the selection it sits on, as
// in the Global Rules.
TEST_F(PAAppPopoverOnDisplay, ASelectedRowKeepsItsTypeIconInSight)
{
    // One address, one subnet, one port and one range, so each type icon is checked once.
    auto app = managed("Mail", 4, {"@192.0.2.1", "@198.51.100.0/24", "@80", "@_range6000:6010"});
    ASSERT_TRUE(exposed(&m_anchor));
    ASSERT_TRUE(open(app));
    ASSERT_TRUE(exposed(&popover()));
    PATableView* table = form().passedTableView;
    // The table gets focus before any row is selected.
    table->setFocus();
    drainEvents();
    const auto& shown = controller().popoverPassedIPSController->arrangedObjects();
    ASSERT_EQ(shown.size(), 4U);
    // Each row is selected alone, and more than 12 pixels of its column 0 must stand out from the
    // selection colour.
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        controller().popoverPassedIPSController->setSelectedObjects({shown.at(size_t(row))});
        drainEvents();
        EXPECT_GT(pixelsStandingOut(*table, row, 0), 12);
    }
    QDir().mkpath(QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots"));
    // The picture is named after the appearance variable, or "system" when it is unset.
    EXPECT_TRUE(
        table->grab().save(QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots/app-popover-selected-%1.png")
                               .arg(qEnvironmentVariable("PALISOR_APPEARANCE", QStringLiteral("system")))));
}

// A click on a segment shows its tab and leaves that segment highlighted,
// though the connections tab widens the popover, and so the bar, between the
// press and the release.
TEST_F(PAAppPopoverOnDisplay, TheClickedSegmentStaysHighlightedAsThePopoverResizes)
{
    auto app = managed("Mail", 4);
    ASSERT_TRUE(exposed(&m_anchor));
    ASSERT_TRUE(open(app));
    ASSERT_TRUE(exposed(&popover()));
    QTabBar* segments = form().appPopoverSegmentedControl;
    const std::pair<int, QSize> clicks[] = {
        {1, {700, 465}}, {0, {360, 465}}, {2, {360, 465}}, {1, {700, 465}}, {2, {360, 465}},
    };
    for (const auto& [segment, size] : clicks) {
        SCOPED_TRACE(segments->tabText(segment).toStdString());
        // Where the pointer is on the screen as the click starts.
        const QPoint at = segments->mapToGlobal(segments->tabRect(segment).center());
        QWindow* window = popover().windowHandle();
        // Press and release are sent to the popover's window at the point found before the press,
        // so the release lands where the press began even though the window resized in between.
        QTest::mousePress(window, Qt::LeftButton, {}, window->mapFromGlobal(at));
        QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(at));
        drainEvents();
        EXPECT_EQ(form().appPopoverTabView->currentIndex(), segment);
        EXPECT_EQ(segments->currentIndex(), segment) << "the segment of the tab shown";
        EXPECT_EQ(popover().contentSize(), size);
    }
}

// The menu's sibling items count the selected single addresses and subnets:
// ports, port ranges and the catch-all row do not count. Adding needs a
// selected row of any kind.
TEST_F(PAAppPopoverAgentTest, TheMenuTitlesTheSiblingItemsByTheSelectedAddressesAndSubnets)
{
    // State 3 with an address, a subnet, a port and a range: only the first two count for the
    // sibling items.
    auto app = managed("Mail", 3, {"@192.0.2.1", "@198.51.100.0/24", "@80", "@_range8000:9000"});
    ASSERT_TRUE(open(app));
    PAAppPopoverMenu& menu = *view().popoverActionMenu();
    QAction* blackList = view().popoverActionBtnBlackListItem;
    QAction* group = view().popoverActionBtnGroupItem;
    const struct
    {
        QStringList selected;
        QString blackList; // "" for hidden items
        QString group;
        bool canAdd;
    } cases[] = {
        {{}, "", "", false},
        {{"#Everyone", "@80", "@8000:9000"}, "", "", true},
        {{"@192.0.2.1"},
         "Put selected address in Tolvane Black List",
         "Copy selected address to a new or existing Tolvane group",
         true},
        {{"@198.51.100.0/24", "#Everyone"},
         "Put selected address in Tolvane Black List",
         "Copy selected address to a new or existing Tolvane group",
         true},
        {{"@192.0.2.1", "@198.51.100.0/24", "@80", "#Everyone"},
         "Put 2 selected addresses in Tolvane Black List",
         "Copy 2 selected addresses to a new or existing Tolvane group",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected.join(' ').toStdString());
        selectRows(c.selected);
        // Sent by hand, so the items are updated without the menu being shown.
        emit menu.aboutToShow();
        EXPECT_EQ(blackList->isVisible(), !c.blackList.isEmpty());
        EXPECT_EQ(group->isVisible(), !c.group.isEmpty());
        if (!c.blackList.isEmpty()) {
            EXPECT_EQ(blackList->text(), c.blackList);
            EXPECT_EQ(group->text(), c.group);
        }
        // A hidden item counts as disabled.
        EXPECT_EQ(blackList->isEnabled(), !c.blackList.isEmpty());
        EXPECT_EQ(view().addRuleItem->isEnabled(), c.canAdd);
    }

    // The same menu opens on a right-click among the rows, which keeps a
    // selection of several.
    selectRows({"@192.0.2.1", "@198.51.100.0/24"});
    PATableView* table = form().passedTableView;
    // The right-click is aimed at the middle of row 0, column 2, and sent straight to the
    // viewport.
    const QPoint at = table->visualRect(table->model()->index(0, 2)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(table->viewport(), &click);
    ASSERT_TRUE(menu.isVisible());
    // The two-row selection is still in place, so the title counts 2.
    EXPECT_EQ(blackList->text(), "Put 2 selected addresses in Tolvane Black List");
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(menu.grab().save(folder + QStringLiteral("/app-popover-sibling-menu.png")));
    // Hidden so the open menu does not outlast the test.
    menu.hide();
}

TEST_F(PAAppPopoverAgentTest, TheMenuPastesOnlyACopiedStateAndItsAddItemOpensTheAddPopover)
{
    auto app = managed("Mail", 4, {"@192.0.2.1"});
    ASSERT_TRUE(open(app));
    // Copied state values 0 to 4 enable the paste item; 5 does not.
    for (const qint64 copied : {0, 1, 2, 3, 4, 5}) {
        controller().pasteboardIsBlockedOrAllowed = copied;
        emit view().popoverActionMenu()->aboutToShow();
        EXPECT_EQ(view().pasteItemInAppPopover->isEnabled(), copied != 5) << copied;
    }
    // A selected row enables the add item, which opens the add popover.
    selectRows({"@192.0.2.1"});
    emit view().popoverActionMenu()->aboutToShow();
    view().addRuleItem->trigger();
    EXPECT_TRUE(controller().addIPPopover()->isVisible());
}

// The two actions hand the selected addresses to a running "Tolvane" (any
// number of them: one post), or say on the popover that it does not run.
TEST_F(PAAppPopoverAgentTest, SiblingActionsPostTheSelectedAddressesOnlyWhileTolvaneRuns)
{
    // Each program is a copy of sleep run under a chosen name, so the check sees a process by that
    // name.
    SleepingChildren programs;
    // Near names do not count.
    programs.run(SleepingChildren::copyOfSleep(rootPath("/opt/Tolvane 2")));
    programs.run(SleepingChildren::copyOfSleep(rootPath("/opt/tolvane")));
    auto app = managed("Mail", 3, {"@192.0.2.1", "@198.51.100.0/24", "@80"});
    ASSERT_TRUE(open(app));
    const QString names[] = {"PblacklistIPs", "PaddToGroup"};
    const auto trigger = [this](int action) {
        (action == 0 ? view().popoverActionBtnBlackListItem : view().popoverActionBtnGroupItem)->trigger();
    };

    // Nothing eligible: no post, no alert.
    m_alerts->clear();
    // Everyone and a port are not eligible, so neither action posts or shows an alert.
    selectRows({"#Everyone", "@80"});
    for (int action : {0, 1})
        trigger(action);
    EXPECT_TRUE(m_alerts->shown().isEmpty());

    // A subnet, an address and a port are selected; the port is left out of what is posted.
    selectRows({"@198.51.100.0/24", "@192.0.2.1", "@80"});
    for (int action : {0, 1}) {
        SCOPED_TRACE(names[action].toStdString());
        m_alerts->clear();
        trigger(action);
        // With the program not running, each action shows one alert, placed on the popover, and
        // posts nothing.
        ASSERT_EQ(m_alerts->shown().size(), 1);
        EXPECT_EQ(m_alerts->shown()[0].messageText, "Tolvane is not running!");
        EXPECT_EQ(m_alerts->shown()[0].informativeText,
                  "This Palisor feature requires Tolvane to be installed and running. Please run Tolvane "
                  "and retry. More information about Tolvane at https://www.tolvane.zz");
        EXPECT_EQ(m_alerts->shownOn()[0], &popover());
        EXPECT_TRUE(postsNamed(names[action]).isEmpty());
    }

    m_alerts->clear();
    // Two processes with the right name are running, and the next check shows there is still only
    // one post.
    programs.run(SleepingChildren::copyOfSleep(rootPath("/opt/Tolvane")));
    programs.run(SleepingChildren::copyOfSleep(rootPath("/usr/local/bin/Tolvane")));
    for (int action : {0, 1}) {
        SCOPED_TRACE(names[action].toStdString());
        trigger(action);
        const auto posts = postsNamed(names[action]);
        ASSERT_EQ(posts.size(), 1);
        // Each post goes to the same object name, is delivered immediately, and has "addresses" as
        // its only key.
        EXPECT_EQ(posts[0].object, "zz.tolvane");
        EXPECT_EQ(posts[0].options, DistributedNotificationCenter::DeliverImmediately);
        EXPECT_EQ(posts[0].userInfo.keys(), QStringList{"addresses"});
        // The rows as stored, in the selection's order.
        EXPECT_EQ(posts[0].userInfo.value("addresses").toStringList(),
                  (QStringList{"192.0.2.1", "198.51.100.0/24"}));
    }
    EXPECT_TRUE(m_alerts->shown().isEmpty());
    // The agent's own rules are not touched.
    EXPECT_EQ(app->appMatches(), (QStringList{"@192.0.2.1", "@198.51.100.0/24", "@80"}));
}
