/*
 * Tests for the strategies table and the presets controller: the nine built-in strategies, loading
 * preset files from the app resources through the synchronized queue, and the run of a chosen
 * strategy. A run confirms unless that confirmation is silenced, loads "preset1" and shows an
 * options sheet; "Start Firewall" then loads the strategy's own preset and applies the ticked
 * options before a rule set is published. PAStrategiesTest holds each sheet until the test answers
 * it and counts configuration loads and split-view pane commands, so a run can be followed step by
 * step. An open connection alert and a suspended queue are the two ways a run is held back.
 */
#include "setup/PAPresetsController.h"

#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "core/PAConfiguration.h"
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/DialogAlertPresenter.h"
#include "setup/PAStrategy.h"
#include "setup/PAWizardController.h"
#include "support/EventLoop.h"
#include "support/widgets/AgentFixture.h"
#include "support/widgets/TopLevelWidgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Adds one shortcut to AgentFixture: the presets controller owned by the interface.
class PAPresetsControllerTest : public AgentFixture
{
protected:
    // Dereferences without a check, so each test relies on the interface having built this
    // controller.
    PAPresetsController& presets() { return *m_interface->presetsController(); }
};

} // namespace

// Runs without the fixture, on its own configuration and controller.
TEST(PAStrategyTest, TheNineRowsInTableOrder)
{
    const struct
    {
        // The strategy number stored on each row, which differs from its row index: the assistant
        // comes first with number 8.
        int number;
        const char* name;
        const char* name2;
        const char* image;
    } rows[] = {
        {8, "Configuration Assistant", "Configure firewall step by step", "palisor"},
        {0, "Default configuration", "no interaction required, pass all apps", "stra1"},
        {1, "Blind", "no interaction required, no apps icons, pass all", "stra1"},
        {2, "Exclusive", "no interaction required, pass everything except jailed apps", "stra2"},
        {6, "Inclusive", "no interaction required, block everything except trusted jailed apps", "stra3"},
        {3, "Block everything", "no interaction required, all apps blocked by default", "stra4"},
        {4, "Extremely Verbose", "All apps aks permission to connect", "stra5"},
        {5, "Verbose", "Apps ask permission to connect with some exceptions based on specific criteria",
         "stra6"},
        {7, "Less Verbose", "Apps in a specific list ask permission to connect, all other apps are passed ",
         "stra7"},
    };
    PAConfiguration configuration;
    PAPresetsController presets(configuration);
    // awakeFromNib is what fills the strategies library and its array controller; before it, the
    // table is not built.
    presets.awakeFromNib();
    ASSERT_EQ(presets.strategiesLibrary.size(), std::size(rows));
    ASSERT_EQ(presets.strategiesLibraryController->arrangedCount(), int(std::size(rows)));

    // A set of the descriptions: nine entries in it at the end proves that no two rows share one.
    QSet<QString> descriptions;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const PAStrategy& strategy = *presets.strategiesLibrary[i];
        // The arranged objects are the same strategy objects as the library, in the same order.
        EXPECT_EQ(presets.strategiesLibraryController->arrangedObjects()[i].get(), &strategy);
        EXPECT_EQ(strategy.strategyNumber(), rows[i].number);
        EXPECT_EQ(strategy.strategyName(), rows[i].name);
        EXPECT_EQ(strategy.strategyName2(), rows[i].name2);
        // Only the first row, the assistant, is a wizard.
        EXPECT_EQ(strategy.isWizard(), i == 0);
        EXPECT_FALSE(strategy.strategyImage().isNull());
        // The same cache key means the strategy holds the very icon the resources give for that
        // name.
        EXPECT_EQ(strategy.strategyImage().cacheKey(), Resources::image(rows[i].image).cacheKey());
        EXPECT_FALSE(strategy.strategyDescription().isEmpty());
        descriptions.insert(strategy.strategyDescription());
    }
    EXPECT_EQ(descriptions.size(), int(std::size(rows)));
    EXPECT_TRUE(presets.strategiesLibrary.front()->strategyDescription().endsWith(
        "You can restart the assistant at any time and explore all its features. "));
}

TEST(PAStrategyTest, TheStrategyPicturesAreDistinct)
{
    QList<QImage> pictures;
    // The eight names used as pictures by the nine rows; "stra1" serves two rows, so it is listed
    // once.
    for (const char* name : {"palisor", "stra1", "stra2", "stra3", "stra4", "stra5", "stra6", "stra7"}) {
        const QIcon icon = Resources::image(name);
        ASSERT_FALSE(icon.isNull()) << name;
        // Icons are compared as 48 by 48 images, so two files that draw the same picture count as
        // equal.
        const QImage picture = icon.pixmap(48, 48).toImage();
        EXPECT_FALSE(pictures.contains(picture)) << name << " looks like an earlier picture";
        pictures << picture;
    }
}

TEST_F(PAPresetsControllerTest, LoadingABuiltInPreset)
{
    using Result = PAPresetsController::LoadResult;
    // How the queue is held for a case: not held, held by an alert on screen, or held by a
    // suspended queue with no alert.
    enum class Held { No, ByAnAlert, ByTheRoad };
    const struct
    {
        const char* label;
        const char* name;
        bool configuration;
        Held held;
        // The result reported before the queue is released; nullopt means the callback has not run
        // yet.
        std::optional<Result> atOnce;
        Result finally;
    } cases[] = {
        {"found", "preset1", true, Held::No, Result::Loaded, Result::Loaded},
        {"missing from the resources", "preset9", true, Held::No, Result::Failed, Result::Failed},
        {"no configuration object", "preset1", false, Held::No, Result::Failed, Result::Failed},
        {"queue held by an alert on screen", "preset1", true, Held::ByAnAlert, Result::AlertOpen,
         Result::AlertOpen},
        // Requests being decided, or a daemon slow to read its answers: the
        // load waits its turn and is not dropped.
        {"queue held by a busy road", "preset1", true, Held::ByTheRoad, std::nullopt, Result::Loaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A bare list and notifications on, so that each effect of loading preset1 below can be
        // seen.
        exclusionsList.clear();
        enableNotifications = true;
        // Each held case suspends the queue, and only the alert case also raises the alert flag.
        if (c.held != Held::No)
            synchronizedQueue().suspend();
        isNotifyWindowOpen = c.held == Held::ByAnAlert;
        const QString name = QString::fromLatin1(c.name);
        std::optional<Result> result;
        const auto then = [&result](Result loaded) { result = loaded; };
        // With no configuration the static overload is called with nullptr, and it reports Failed
        // at once.
        if (c.configuration)
            presets().loadPresetFromBundle(name, then);
        else
            PAPresetsController::loadPresetFromBundle(nullptr, name, then);
        EXPECT_EQ(result, c.atOnce);
        if (c.held != Held::No) {
            // The busy queue takes the load as one pending task, while the alert case queues
            // nothing and has already answered AlertOpen.
            EXPECT_EQ(synchronizedQueue().pendingCount(), c.held == Held::ByTheRoad ? 1 : 0);
            isNotifyWindowOpen = false;
            // Resuming runs the pending load, and the event pass delivers its callback.
            ASSERT_TRUE(synchronizedQueue().resume());
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(result, c.finally);
        const bool loaded = c.finally == Result::Loaded;
        // preset1 leaves "/" as the only managed folder; a failed or refused load leaves the list
        // empty.
        EXPECT_EQ(managedFolderPaths(), loaded ? QStringList{"/"} : QStringList{});
        // A load of preset1 turns notifications off, while a failed one leaves them on.
        EXPECT_EQ(enableNotifications, !loaded);
    }
}

TEST_F(PAPresetsControllerTest, TheStrategiesTabOpensWithNoStrategySelected)
{
    QMainWindow* window = controller().window();
    // A hidden window, tab 0 and row 3 selected: each is a state that startPresetsWizard must
    // change.
    window->hide();
    controller().mainTabView()->setCurrentIndex(0);
    controller().toolbarControl()->button(0)->setChecked(true);
    presets().strategiesLibraryController->setSelectionIndexes({3});

    m_interface->appDelegate()->startPresetsWizard();

    EXPECT_TRUE(presets().strategiesLibraryController->selectionIndexes().empty());
    EXPECT_EQ(presets().strategiesLibrary.size(), 9u) << "only the selection is cleared";
    // The wizard shows tab 2 with toolbar segment 2 checked.
    EXPECT_EQ(controller().mainTabView()->currentIndex(), 2);
    EXPECT_TRUE(controller().toolbarControl()->button(2)->isChecked());
    EXPECT_TRUE(window->isVisible());
}

namespace {

// The strategies as the user runs them: the confirmations silenced unless a
// test shows them, every sheet held until the test answers it.
class PAStrategiesTest : public PAPresetsControllerTest
{
protected:
    // Every sheet is held, the strategy confirmation is silenced, configuration loads are counted,
    // and each pane command is recorded as "view:action".
    void SetUp() override
    {
        PAPresetsControllerTest::SetUp();
        m_alerts->setHoldSheets(true);
        userDefaults().setBool(true, QStringLiteral("DoNotDisplayWarningWhenStartingStrategy"));
        QObject::connect(&configuration(), &PAConfiguration::loadStarted, [this] { ++m_loads; });
        QObject::connect(
            &presets(), &PAPresetsController::controlSplitViewWithView,
            [this](const QString& view, const QString& action) { m_panes << view + ':' + action; });
    }

    void TearDown() override
    {
        // Lowers the alert flag even when a test fails midway, so the next test does not start
        // with it set.
        isNotifyWindowOpen = false;
        PAPresetsControllerTest::TearDown();
    }

    // Each Managed Folder as "path:rule", with ":built-in" for a hardcoded one.
    static QStringList folders()
    {
        // For example, "/usr/bin/whois:0:built-in" for the hardcoded folder and "/:1" for a plain
        // one.
        QStringList shown;
        for (const auto& folder : exclusionsList)
            shown << QStringLiteral("%1:%2%3")
                         .arg(folder->path())
                         .arg(folder->rule())
                         .arg(folder->hardcoded() ? QStringLiteral(":built-in") : QString());
        return shown;
    }
    // Each Global Rule as "record:type:rule".
    static QStringList records()
    {
        // For example, "80:2:0" as record, type and rule.
        QStringList shown;
        for (const auto& record : recordsList)
            shown << QStringLiteral("%1:%2:%3").arg(record->record()).arg(record->type()).arg(record->rule());
        return shown;
    }

    // The last sheet shown, which must be the one still waiting.
    const Alert& lastSheet() { return m_alerts->shown().constLast(); }

    // The count of loadStarted signals since the test last set it to zero.
    int m_loads = 0;
    // Pane commands in the order they were emitted, for example "left:hide".
    QStringList m_panes;
};

// The six local-network records, written as records() shows them.
const QStringList kLocalNetworks = {"169.254.0.0/16:1:0", "192.168.0.0/16:1:0", "172.16.0.0/12:1:0",
                                    "10.0.0.0/8:1:0",     "fe80::/10:16:0",     "fc00::/7:16:0"};
// The three system folders in the order they sit at the top of the list when a system-folder
// option is ticked.
const QStringList kSystemFolders = {"/usr/libexec:0", "/usr/sbin:0", "/System:0"};

} // namespace

// Every strategy from the options sheet to the rule set sent: the preset
// loaded, the steps after it, and where the window ends.
TEST_F(PAStrategiesTest, EachStrategyLoadsItsPresetAndRunsItsSteps)
{
    using Box = QPointer<QCheckBox> PAPresetsController::*;
    // Each case: the strategy number, the boxes to tick, the answer queued for the jail panel, the
    // expected number of loads, the folders and records that result, the notifications switch, and
    // the last pane command.
    const struct
    {
        const char* label;
        int number;
        std::vector<Box> boxes;
        const char* jail;
        int loads;
        QStringList folders;
        QStringList records;
        bool notifications;
        const char* leftPaneAtEnd;
    } cases[] = {
        {"Default configuration", 0, {}, "", 2, {}, {}, false, "left:hide"},
        {"Blind loads preset1 twice", 1, {}, "", 2, {"/:0"}, {}, false, "left:hide"},
        {"Exclusive, with a jail",
         2,
         {},
         "/Users/Shared/Jail",
         2,
         {"/Users/Shared/Jail:1"},
         {},
         false,
         "left:hide"},
        {"Exclusive, the panel cancelled", 2, {}, "", 2, {}, {}, false, "left:hide"},
        {"Block everything, no options",
         3,
         {},
         "",
         2,
         {"/usr/bin/whois:0:built-in", "/:1"},
         {},
         false,
         "left:hide"},
        {"Block everything, both options",
         3,
         {&PAPresetsController::passSysBin03, &PAPresetsController::passLan03},
         "",
         2,
         kSystemFolders + QStringList{"/usr/bin/whois:0:built-in", "/:1"},
         kLocalNetworks,
         false,
         "left:show"},
        {"Extremely Verbose, system folders",
         4,
         {&PAPresetsController::passSysBin04},
         "",
         2,
         kSystemFolders + QStringList{"/usr/bin/whois:0:built-in"},
         {},
         true,
         "left:hide"},
        {"Verbose, no options",
         5,
         {},
         "",
         2,
         QStringList{"/usr/bin/whois:0:built-in", "/System:0", "/usr/sbin:0", "/usr/libexec:0"},
         {},
         true,
         "left:hide"},
        {"Verbose, every option, in the order the rules are evaluated",
         5,
         {&PAPresetsController::passApple05, &PAPresetsController::passWeb05,
          &PAPresetsController::passLan05},
         "",
         2,
         QStringList{"/usr/bin/whois:0:built-in", "/System:0", "/usr/sbin:0", "/usr/libexec:0"},
         QStringList{"17.0.0.0/8:1:0", "80:2:0", "443:2:0"} + kLocalNetworks,
         true,
         "left:show"},
        {"Inclusive, system folders above the built-in rule and the jail, root last",
         6,
         {&PAPresetsController::passSysBin06},
         "/Applications/Trusted",
         2,
         kSystemFolders + QStringList{"/usr/bin/whois:0:built-in", "/Applications/Trusted:0", "/:1"},
         {},
         false,
         "left:hide"},
        {"Inclusive, local networks, no jail",
         6,
         {&PAPresetsController::passLan06},
         "",
         2,
         {"/usr/bin/whois:0:built-in", "/:1"},
         kLocalNetworks,
         false,
         "left:show"},
        {"Less Verbose", 7, {}, "", 2, {"/:0"}, {}, true, "left:hide"},
        {"a number without a preset keeps preset1", 9, {}, "", 1, {"/:0"}, {}, false, "left:hide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A configuration of the user's, which every strategy replaces.
        ruleLists().replaceExclusions({std::make_shared<PAExclusion>("/opt/mine", 1, false, false)});
        ruleLists().replaceRecords({std::make_shared<PAManagedRecords>("8.8.8.8", 0, 1)});
        // Starting on tab 2 shows that choosing a strategy moves to tab 3 and that the end moves
        // to tab 0.
        controller().mainTabView()->setCurrentIndex(2);
        controller().toolbarControl()->button(2)->setChecked(true);
        m_loads = 0;
        m_panes.clear();
        m_alerts->clear();
        // The rule sets already published; the run must add exactly one.
        const int sent = postsNamed("newAppListReceived").size();

        // With the confirmation silenced the options sheet comes at once, and the icon name is
        // passed through to that sheet.
        presets().choosePreset(c.number, QStringLiteral("stra4"));
        ASSERT_EQ(m_alerts->pendingSheetCount(), 1) << "the options sheet at once";
        EXPECT_EQ(lastSheet().buttons, QStringList{"Start Firewall"});
        EXPECT_TRUE(lastSheet().messageText.isEmpty());
        EXPECT_EQ(lastSheet().icon, "stra4");
        EXPECT_EQ(lastSheet().accessoryView, presets().presetsOptionsView.data());
        EXPECT_EQ(controller().mainTabView()->currentIndex(), 3);
        // Numbers with an options tab show it; a number past the last tab is not checked.
        if (c.number < presets().presetsOptionsTabView->count())
            EXPECT_EQ(presets().presetsOptionsTabView->currentIndex(), c.number);
        // preset1 is already loaded while the sheet waits, before any option is chosen.
        EXPECT_EQ(folders(), QStringList{"/:0"}) << "preset1 while the sheet is open";
        for (Box box : c.boxes)
            (presets().*box)->setChecked(true);
        // Only strategies 2 and 6 have jail buttons; the queued path is what the folder panel
        // returns to the click.
        if (c.number == 2 || c.number == 6) {
            m_files->queueOpen(QLatin1String(c.jail));
            (c.number == 2 ? presets().exclusiveJailBtn : presets().inclusiveJailBtn)->click();
        }

        // Pressing "Start Firewall" runs the rest of the strategy before the checks below.
        ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
        // Two loads, preset1 and then the strategy's own preset; strategy 9 has no preset, so only
        // preset1 is loaded.
        EXPECT_EQ(m_loads, c.loads);
        EXPECT_EQ(folders(), c.folders);
        EXPECT_EQ(records(), c.records);
        EXPECT_EQ(enableNotifications, c.notifications);
        // After strategy 2 no temporary jail is left to be added to a later run.
        EXPECT_TRUE(presets().temporaryExclusions.empty() || c.number != 2) << "a jail is used once";
        EXPECT_EQ(controller().mainTabView()->currentIndex(), 0);
        EXPECT_TRUE(controller().toolbarControl()->button(0)->isChecked());
        ASSERT_GE(m_panes.size(), 2);
        // The left pane is shown only in the cases that tick a network option, and its command
        // comes last.
        EXPECT_EQ(m_panes.constLast(), QLatin1String(c.leftPaneAtEnd));
        // The command before it shows the right pane only when managed folders are left.
        EXPECT_EQ(m_panes.at(m_panes.size() - 2), c.folders.isEmpty() ? "right:hide" : "right:show");
        // Verbose also begins by hiding the left pane and showing the right one.
        if (c.number == 5)
            EXPECT_EQ(m_panes.mid(0, 2), (QStringList{"left:hide", "right:show"}));
        EXPECT_TRUE(waitForRuleSets(sent + 1));
        EXPECT_EQ(m_alerts->pendingSheetCount(), 0);
    }
}

TEST_F(PAStrategiesTest, EveryBuiltInPresetLoads)
{
    // Each preset must load at once, with no queue held, and leave no records unread.
    for (const char* name : {"preset0", "preset1", "preset3", "preset4", "preset5", "preset7"}) {
        SCOPED_TRACE(name);
        exclusionsList.clear();
        bool loaded = false;
        presets().loadPresetFromBundle(QLatin1String(name),
                                       [&loaded](PAPresetsController::LoadResult result) {
                                           loaded = result == PAPresetsController::LoadResult::Loaded;
                                       });
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(unreadRecords.empty());
    }
    // Numbers 8 and 9 have no preset; each of the numbers 0 to 7 has one.
    for (int number = 0; number < 10; ++number) {
        const QString preset = PAPresetsController::presetOfStrategy(number);
        EXPECT_EQ(preset.isEmpty(), number == 8 || number == 9) << number;
    }
}

TEST_F(PAStrategiesTest, TheConfirmationAndItsSuppression)
{
    // The fixture silences the confirmation, so this test removes that choice again to show it.
    userDefaults().removeObjectForKey(QStringLiteral("DoNotDisplayWarningWhenStartingStrategy"));
    const struct
    {
        const char* label;
        int response;
        bool suppress;
        bool options;
    } cases[] = {
        {"Cancel", AlertSecondButtonReturn, false, false},
        {"Cancel with the box ticked stores the choice only", AlertSecondButtonReturn, true, false},
        {"Activate", AlertFirstButtonReturn, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts with the confirmation unsilenced and the user's one folder in place.
        userDefaults().removeObjectForKey(QStringLiteral("DoNotDisplayWarningWhenStartingStrategy"));
        ruleLists().replaceExclusions({std::make_shared<PAExclusion>("/opt/mine", 1, false, false)});
        m_loads = 0;
        m_alerts->clear();
        presets().choosePreset(5, QStringLiteral("stra6"));
        ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
        const Alert confirmation = lastSheet();
        EXPECT_EQ(confirmation.messageText, "Are you sure?");
        EXPECT_EQ(confirmation.icon, "NSCaution");
        EXPECT_TRUE(confirmation.showsSuppressionButton);
        EXPECT_EQ(confirmation.buttons, (QStringList{"Activate selected strategy", "Cancel"}));
        EXPECT_EQ(confirmation.informativeText,
                  "Activating a new strategy deletes and replaces current configuration. To store current "
                  "configuration please export it to file or save it as custom preset. ");
        EXPECT_EQ(m_alerts->shownOn().constLast(), controller().window());
        // The answer carries the state of the suppression box as well as the button.
        ASSERT_TRUE(m_alerts->answerPendingSheet(c.response, c.suppress));
        // The ticked box is stored even when the user cancels.
        EXPECT_EQ(userDefaults().boolForKey(QStringLiteral("DoNotDisplayWarningWhenStartingStrategy")),
                  c.suppress);
        // Only Activate goes on to load preset1; Cancel leaves the user's folder untouched.
        EXPECT_EQ(m_loads, c.options ? 1 : 0);
        EXPECT_EQ(folders(), c.options ? QStringList{"/:0"} : QStringList{"/opt/mine:1"});
        EXPECT_EQ(m_alerts->pendingSheetCount(), c.options ? 1 : 0);
        if (c.options)
            ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    }
}

// An open connection alert holds the queue: nothing is loaded then. A sheet
// that ends after "preset1" was loaded tells the user and comes back as it
// was, so the user is never left on "preset1" believing the strategy runs.
TEST_F(PAStrategiesTest, AnOpenConnectionAlertKeepsTheOptionsSheet)
{
    presets().choosePreset(5, QStringLiteral("stra6"));
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    // An option ticked before the hold, so the test can check that the sheet keeps it.
    presets().passWeb05->setChecked(true);
    // Both holds at once: an alert on screen and a suspended queue.
    isNotifyWindowOpen = true;
    synchronizedQueue().suspend();
    m_loads = 0;

    // Start is pressed while held: nothing loads, and a "not started" sheet replaces the options
    // sheet.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(m_loads, 0);
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(lastSheet().messageText, "The strategy has not started yet");
    EXPECT_EQ(m_alerts->shownOn().constLast(), controller().window()) << "a sheet, not a modal box";
    // Dismissing that notice brings back the options sheet with its tab and ticked boxes.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(lastSheet().buttons, QStringList{"Start Firewall"});
    EXPECT_TRUE(presets().passWeb05->isChecked()) << "the user's options are kept";
    EXPECT_EQ(presets().presetsOptionsTabView->currentIndex(), 5);
    EXPECT_EQ(folders(), QStringList{"/:0"});

    // Once both holds are gone, pressing Start loads the preset and applies the web option.
    synchronizedQueue().resume();
    isNotifyWindowOpen = false;
    drainEvents();
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(m_loads, 1);
    EXPECT_EQ(records(), (QStringList{"80:2:0", "443:2:0"}));
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0);
}

TEST_F(PAStrategiesTest, NothingStartsWhileAConnectionAlertIsOpen)
{
    ruleLists().replaceExclusions({std::make_shared<PAExclusion>("/opt/mine", 1, false, false)});
    isNotifyWindowOpen = true;
    m_loads = 0;
    // No alert is shown because the confirmation is silenced; no sheet means preset1 was not
    // loaded either.
    presets().choosePreset(3, QStringLiteral("stra4"));
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0) << "a silenced confirmation loads no preset1";
    // Choosing a jail while an alert is open opens no folder panel.
    presets().chooseJailPath(presets().exclusiveJailBtn);
    EXPECT_TRUE(m_files->titles().isEmpty()) << "no jail panel";
    // The restore asks first; its confirmation is not silenced by the strategy key.
    presets().restoreDefaultConfiguration();
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    // The user is told that the confirmed restore did not run.
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1) << "the confirmed restore is not dropped without a word";
    EXPECT_EQ(lastSheet().messageText, "A connection alert is open");
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(m_loads, 0);
    // Nothing loaded, so the user's folder is still the only one.
    EXPECT_EQ(folders(), QStringList{"/opt/mine:1"});
}

// Requests being decided hold the queue for a moment, and a daemon that
// reads its answers slowly for longer; no alert is on screen. A strategy
// chosen then waits for its turn: no refusal, no "reinstall" sheet, nothing
// dropped.
TEST_F(PAStrategiesTest, ABusyRoadDelaysAStrategyAndDropsNothing)
{
    ruleLists().replaceExclusions({std::make_shared<PAExclusion>("/opt/mine", 1, false, false)});
    m_loads = 0;
    // A suspended queue with no alert: the choice waits behind it.
    synchronizedQueue().suspend();
    presets().choosePreset(5, QStringLiteral("stra6"));
    EXPECT_EQ(m_loads, 0) << "preset1 waits behind the road";
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0);

    // Resuming runs the waiting load of preset1, and the options sheet follows.
    synchronizedQueue().resume();
    drainEvents();
    EXPECT_EQ(m_loads, 1);
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(lastSheet().buttons, QStringList{"Start Firewall"});
    presets().passWeb05->setChecked(true);

    // Held again before Start: the strategy waits with no sheet and no refusal.
    synchronizedQueue().suspend();
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0) << "neither \"not started\" nor \"reinstall\"";
    EXPECT_EQ(m_loads, 1);
    // Resuming runs the strategy's own preset, the second load, with the web option applied.
    synchronizedQueue().resume();
    drainEvents();
    EXPECT_EQ(m_loads, 2);
    EXPECT_EQ(records(), (QStringList{"80:2:0", "443:2:0"}));
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0);
    EXPECT_EQ(presets().mainTabView->currentIndex(), 0) << "the strategy ran to its end";
}

TEST_F(PAStrategiesTest, TheJailFolder)
{
    presets().choosePreset(6, QStringLiteral("stra3"));
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    // One queued answer for each of the two clicks below.
    m_files->queueOpen(QStringLiteral("/Applications/First"));
    m_files->queueOpen(QStringLiteral("/Applications/Second"));
    presets().inclusiveJailBtn->click();
    presets().inclusiveJailBtn->click();
    EXPECT_EQ(m_files->titles(), (QStringList{"Select the Jail folder", "Select the Jail folder"}));
    // The second pick replaces the first; the inclusive jail gets rule 0.
    ASSERT_EQ(presets().temporaryExclusions.size(), 1u) << "the second choice replaces the first";
    EXPECT_EQ(presets().temporaryExclusions[0]->path(), "/Applications/Second");
    EXPECT_EQ(presets().temporaryExclusions[0]->rule(), 0);
    // Both jail labels show the pick, with the wording the code uses.
    EXPECT_EQ(presets().jailPath->text(), "You choosed directory /Applications/Second");
    EXPECT_EQ(presets().jailPath0->text(), "You choosed directory /Applications/Second");

    // Cancelled: no jail waits, the labels keep their text.
    presets().inclusiveJailBtn->click();
    EXPECT_TRUE(presets().temporaryExclusions.empty());
    EXPECT_EQ(presets().jailPath->text(), "You choosed directory /Applications/Second");

    // A sender that is neither jail button chooses nothing.
    m_files->queueOpen(QStringLiteral("/Applications/Third"));
    // The restore button is passed as the sender, which is neither jail button.
    presets().chooseJailPath(presets().restoreButton());
    EXPECT_TRUE(presets().temporaryExclusions.empty());

    m_files->queueOpen(QStringLiteral("/Users/Shared/Jail"));
    presets().exclusiveJailBtn->click();
    ASSERT_EQ(presets().temporaryExclusions.size(), 1u);
    // The exclusive jail gets rule 1.
    EXPECT_EQ(presets().temporaryExclusions[0]->rule(), 1);
    // Each folder panel is parented on the main window.
    for (const auto& window : m_files->folderPanelWindows())
        EXPECT_EQ(window, controller().window()) << "never an application-modal panel";
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));

    // The next options sheet starts with empty labels and no box ticked.
    presets().choosePreset(3, QStringLiteral("stra4"));
    EXPECT_TRUE(presets().jailPath->text().isEmpty());
    EXPECT_TRUE(presets().jailPath0->text().isEmpty());
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
}

TEST_F(PAStrategiesTest, TheAssistantRowAsksThenStartsTheAssistant)
{
    // The wizard controller gets a local widget as its window; it is cleared at the end so no
    // pointer to the local is kept.
    QWidget assistant;
    m_interface->wizardController()->window = &assistant;
    // Row 0 is the assistant row.
    presets().strategiesLibraryController->setSelectionIndexes({0});
    for (const bool alertOpen : {true, false}) {
        SCOPED_TRACE(alertOpen ? "alert open" : "no alert");
        m_alerts->clear();
        wizardIsRunning = false;
        presets().chooseStrategy();
        ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
        EXPECT_EQ(lastSheet().messageText, "Are you sure?");
        EXPECT_EQ(lastSheet().buttons, (QStringList{"Run Configuration Assistant", "Cancel"}));
        EXPECT_EQ(lastSheet().informativeText,
                  "Starting Configuration Assistant deletes and replaces current configuration. To store "
                  "current configuration please export it to file or save it as custom preset before "
                  "running Configuration Assistant. ");
        // The confirmation is answered now, while the start itself happens when events are
        // drained.
        ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
        // With the alert flag raised while the events are drained, the assistant does not start.
        isNotifyWindowOpen = alertOpen;
        drainEvents();
        isNotifyWindowOpen = false;
        EXPECT_EQ(wizardIsRunning, !alertOpen);
    }
    wizardIsRunning = false;
    m_interface->wizardController()->window = nullptr;
}

TEST_F(PAStrategiesTest, AClickOnARowStartsIt)
{
    QMainWindow* window = controller().window();
    window->resize(900, 600);
    // A shown window, so that the table has a real layout to click on.
    window->show();
    m_interface->appDelegate()->startPresetsWizard();
    drainEvents();
    QTableView* table = presets().strategiesTableView();
    ASSERT_TRUE(table->isVisible());
    // Removing the silencing lets the row click show its confirmation.
    userDefaults().removeObjectForKey(QStringLiteral("DoNotDisplayWarningWhenStartingStrategy"));
    // Row 7 in table order is Verbose, whose confirmation offers to activate the selected
    // strategy.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(7, 0)).center());
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(lastSheet().buttons, (QStringList{"Activate selected strategy", "Cancel"}));
    // The second button cancels, so nothing loads.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));
    // The segment opens the table afresh, with no row selected.
    controller().toolbarControl()->button(2)->click();
    EXPECT_TRUE(presets().strategiesLibraryController->selectionIndexes().empty());
    presets().chooseStrategy();
    // With no row selected, choosing a strategy does nothing.
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0) << "no row, no choice";
}

TEST_F(PAStrategiesTest, RestoringTheDefaultConfiguration)
{
    // Cancel first, then confirm, each starting from the user's one folder.
    for (const int response : {AlertSecondButtonReturn, AlertFirstButtonReturn}) {
        SCOPED_TRACE(response);
        ruleLists().replaceExclusions({std::make_shared<PAExclusion>("/opt/mine", 1, false, false)});
        m_alerts->clear();
        m_loads = 0;
        presets().restoreButton()->click();
        ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
        EXPECT_EQ(lastSheet().buttons, (QStringList{"Restore Palisor default configuration", "Cancel"}));
        EXPECT_EQ(lastSheet().informativeText,
                  "If you restore Palisor default configuration current configuration will be lost. To store "
                  "current configuration you can export it to file or save it as custom preset. ");
        ASSERT_TRUE(m_alerts->answerPendingSheet(response));
        const bool restored = response == AlertFirstButtonReturn;
        // A confirmed restore loads once and leaves no managed folders.
        EXPECT_EQ(m_loads, restored ? 1 : 0);
        EXPECT_EQ(folders(), restored ? QStringList{} : QStringList{"/opt/mine:1"});
        ASSERT_EQ(m_alerts->pendingSheetCount(), restored ? 1 : 0);
        if (!restored)
            continue;
        EXPECT_EQ(lastSheet().messageText, "Palisor default configuration restored");
        EXPECT_TRUE(lastSheet().informativeText.startsWith("All apps are passed by default"));
        // The restore notice is a sheet on the main window.
        EXPECT_EQ(m_alerts->shownOn().constLast(), controller().window()) << "the request road stays free";
        ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    }
}

// A preset missing from the resources loads nothing: the user is told, and
// the strategy's steps do not run on the configuration that is there.
TEST_F(PAStrategiesTest, AMissingPresetIsReported)
{
    // A resource folder holding only preset1, so the Verbose strategy cannot find "preset5".
    QTemporaryDir resources;
    ASSERT_TRUE(
        QFile::copy(Resources::pathForResource("preset1", "plist"), resources.filePath("preset1.plist")));
    const QString bundled = Resources::resourcesPath();
    // Points the resources at the temporary folder until Start has been pressed, then back to the
    // real one.
    Resources::setResourcesPath(resources.path());
    presets().choosePreset(5, QStringLiteral("stra6"));
    presets().passWeb05->setChecked(true);
    const int sent = postsNamed("newAppListReceived").size();
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    Resources::setResourcesPath(bundled);
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(lastSheet().messageText, "The strategy could not be activated");
    // The notice names the preset that is missing.
    EXPECT_TRUE(lastSheet().informativeText.contains("\"preset5\""));
    // preset1 remains with no option applied, and draining shows that no rule set was sent.
    EXPECT_EQ(folders(), QStringList{"/:0"});
    EXPECT_TRUE(records().isEmpty()) << "no option applied";
    drainEvents();
    EXPECT_EQ(postsNamed("newAppListReceived").size(), sent);
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
}

// Pictures of the Strategies tab and of an options sheet as the dialogs
// show them, for a reviewer.
TEST_F(PAStrategiesTest, ScreenshotsOfTheTabAndAnOptionsSheet)
{
    QMainWindow* window = controller().window();
    window->resize(1000, 640);
    window->show();
    // Waits until the window is exposed, so the grab has something to draw.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    m_interface->appDelegate()->startPresetsWizard();
    drainEvents();
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/strategies-tab.png")));

    // Real dialogs replace the recorder, so the sheets show as message boxes; the recorder is
    // restored at the end.
    DialogAlertPresenter dialogs;
    AlertPresenter::setShared(&dialogs);
    for (const int number : {6, 5}) {
        SCOPED_TRACE(number);
        presets().choosePreset(number, number == 6 ? QStringLiteral("stra3") : QStringLiteral("stra6"));
        QMessageBox* box = nullptr;
        // Waits for the options sheet to appear as a visible message box.
        ASSERT_TRUE(processEventsUntil([&] { return (box = visibleTopLevel<QMessageBox>()) != nullptr; }));
        if (number == 6) {
            // Ticks an option and fills the jail label by hand, so the picture shows a filled
            // sheet.
            presets().passSysBin06->setChecked(true);
            presets().jailPath->setText(QStringLiteral("You choosed directory /Applications/Trusted"));
        }
        drainEvents();
        EXPECT_TRUE(box->grab().save(folder + QStringLiteral("/strategy-options-sheet-%1.png").arg(number)));
        EXPECT_TRUE(
            window->grab().save(folder + QStringLiteral("/strategy-options-page-%1.png").arg(number)));
        // The first button is "Start Firewall"; the strategy then runs to its end on tab 0.
        box->buttons().constFirst()->click();
        EXPECT_TRUE(processEventsUntil([&] { return visibleTopLevel<QMessageBox>() == nullptr; }));
        EXPECT_EQ(controller().mainTabView()->currentIndex(), 0);
    }
    AlertPresenter::setShared(&m_alerts.presenter());
}
