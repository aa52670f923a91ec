/*
 * Tests the configuration assistant by driving its pages the way a user would and checking where
 * each run ends up and what it collects or applies. Each test calls start() to begin a run from a
 * known configuration. It then feeds run() a list of short step words, with sheet and panel
 * answers queued beforehand in m_alerts and m_files. Checks cover the page reached, the collected
 * folders and records as "path:rule" and "record:type" strings, the controller's flags, or the
 * shared globals that startFirewall writes. The fixture clears the shared running and alert flags
 * around every test, so no test inherits another's state.
 */
#include "setup/PAWizardController.h"

#include "app/MainInterface.h"
#include "app/PAInstaller.h"
#include "core/PAApplication.h"
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "core/PASettingsTable.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Appearance.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/RadioMatrix.h"
#include "platform/widgets/SystemTray.h"
#include "setup/PAPresetsController.h"
#include "setup/PAWizardDragAndDropView.h"
#include "support/EventLoop.h"
#include "support/widgets/AgentFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace {

using Page = PAWizardController;

// Fixture over AgentFixture that adds helpers for starting a run, replaying steps, turning
// collected lists into comparable strings, and posting dropped apps.
class PAWizardControllerTest : public AgentFixture
{
protected:
    // wizardIsRunning is a shared flag; clearing it here means start()'s assertion can only pass
    // if this test's own run set it.
    void SetUp() override
    {
        AgentFixture::SetUp();
        wizardIsRunning = false;
    }
    // Both flags are cleared before the base teardown, so a test that stops mid-run or with a
    // connection alert marked open leaves neither to the next test.
    void TearDown() override
    {
        isNotifyWindowOpen = false;
        wizardIsRunning = false;
        AgentFixture::TearDown();
    }

    // Dereferences the interface's controller without a null check, so the fixture must always
    // provide one.
    PAWizardController& wizard() { return *m_interface->wizardController(); }

    // Starts a run over the user's own configuration.
    void start()
    {
        // Empties the applied folders and turns notifications on, so tests can see the assistant
        // change both (the welcome test expects enableNotifications false once a run is going).
        exclusionsList.clear();
        enableNotifications = true;
        controller().window()->show();
        wizard().startWizard();
        // A fatal assertion inside a void helper only returns from start(); the calling test keeps
        // running, so later expectations may fail as a result.
        ASSERT_TRUE(wizardIsRunning);
    }

    // A run as the user clicks it, one step a word: "00=1" selects row 1 of
    // a page's matrix, "+box" ticks a box, ">03" and "<03" press page 03's
    // Next and Back, "start<" Back on the start page, "time=2" and
    // "action=0" choose pop-up items, "jail:addJail08:/j" picks /j with a
    // jail button. Sheets take the answers queued in m_alerts.
    void run(const QStringList& steps)
    {
        // Steps are matched in order, and the order matters: "time=" and "action=" must be tested
        // before the catch-all '=' branch, because both contain '='. "start<" reaches its own
        // branch because it begins with 's', not '<'.
        PAWizardController& w = wizard();
        for (const QString& step : steps) {
            if (step.startsWith(QLatin1Char('>'))) {
                // ">03" becomes mid(1) = "03", then toInt() = 3, which is Page03's Next button.
                w.clickNextStep(w.nextButton(step.mid(1).toInt()));
            } else if (step.startsWith(QLatin1Char('<'))) {
                w.clickBack(w.backButton(step.mid(1).toInt()));
            } else if (step == QLatin1String("start<")) {
                w.clickBack(w.backButton(Page::PageStart));
            } else if (step.startsWith(QLatin1Char('+'))) {
                // The ASSERT stops run() before the null pointer could be dereferenced on the next
                // line, and names the unknown box in the failure message.
                ASSERT_NE(w.checkBox(step.mid(1)), nullptr) << qPrintable(step);
                w.checkBox(step.mid(1))->setChecked(true);
            } else if (step.startsWith(QLatin1String("time="))) {
                w.expireTime05()->selectItemAtIndex(step.mid(5).toInt());
            } else if (step.startsWith(QLatin1String("action="))) {
                w.expireAction05()->selectItemAtIndex(step.mid(7).toInt());
            } else if (step.startsWith(QLatin1String("jail:"))) {
                // section(':', 2) keeps everything from the third field to the end, so
                // "jail:addJail08:/j" queues "/j" and a path containing ':' stays whole. The
                // answer is queued before the click so that the panel the button opens has
                // something to return.
                m_files->queueOpen(step.section(QLatin1Char(':'), 2));
                w.chooseJailPath(w.jailButton(step.section(QLatin1Char(':'), 1, 1)));
            } else if (step.contains(QLatin1Char('='))) {
                // Expects a two-digit page number: "04=2" gives left(2) = "04", so page 4, and
                // mid(3) = "2", so row 2.
                w.matrix(step.left(2).toInt())->selectCellAtRow(step.mid(3).toInt());
            } else {
                // Stops the replay at the first unknown word, so a mistyped step cannot silently
                // do nothing.
                FAIL() << "unknown step " << qPrintable(step);
            }
        }
    }

    // Lists the assistant's collected folders in their stored order as "path:rule", e.g. "/:1", so
    // the order of insertion is part of every comparison.
    QStringList folders() const
    {
        QStringList out;
        for (const auto& each : m_interface->wizardController()->wizardExclusions)
            out << QStringLiteral("%1:%2").arg(each->path()).arg(each->rule());
        return out;
    }
    // Lists the assistant's collected records as "record:type", in the order they were collected.
    QStringList records() const
    {
        QStringList out;
        for (const auto& each : m_interface->wizardController()->wizRecords)
            out << QStringLiteral("%1:%2").arg(each->record()).arg(each->type());
        return out;
    }
    // Reads the global exclusionsList rather than the assistant's own list, so it shows what
    // startFirewall applied, not what was collected.
    static QStringList appliedFolders()
    {
        QStringList out;
        for (const auto& each : exclusionsList)
            out << QStringLiteral("%1:%2").arg(each->path()).arg(each->rule());
        return out;
    }

    // Posts the "wizardDraggedApp" notification with the paths under "appPath". This goes straight
    // through the notification center instead of PAWizardDragAndDropView, which is tested on its
    // own further down.
    void dropApps(const QStringList& paths)
    {
        appNotificationCenter().post(QStringLiteral("wizardDraggedApp"),
                                     {{QStringLiteral("appPath"), paths}});
    }
};

// The six local ranges collected by the local-network boxes, written in records()'s "record:type"
// form so cases can append them as they are.
const QStringList kNetworks = {"192.168.0.0/16:1", "10.0.0.0/8:1", "172.16.0.0/12:1",
                               "169.254.0.0/16:1", "fe80::/10:16", "fc00::/7:16"};

} // namespace

// The welcome's first button, answered ahead of time through the queue, must open the assistant
// with preset1 managing "/". It must also have notifications off, the dark palette for theme 1,
// and the window centred on the primary screen.
TEST_F(PAWizardControllerTest, TheWelcomesFirstButtonOpensTheAssistant)
{
    userDefaults().setBool(false, QStringLiteral("autoupdate"));
    enableNotifications = true;
    currentTheme = 1;
    controller().window()->show();
    m_alerts->queueAnswer(AlertFirstButtonReturn);
    m_interface->installer()->startWelcome();
    drainEvents();

    ASSERT_FALSE(m_alerts->shown().isEmpty());
    EXPECT_EQ(m_alerts->shown().first().buttons.first(), "Run Configuration Assistant");
    QWidget* window = wizard().window;
    EXPECT_TRUE(wizardIsRunning);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(controller().window()->isVisible());
    EXPECT_EQ(wizard().currentPage(), Page::Page00);
    EXPECT_EQ(managedFolderPaths(), QStringList{"/"}) << "preset1 in force while the assistant runs";
    EXPECT_FALSE(enableNotifications);
    EXPECT_EQ(window->palette().color(QPalette::Window), Appearance::darkPalette().color(QPalette::Window));
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    // Allows two pixels of Manhattan distance between the frame's centre and the screen's centre
    // for rounding.
    EXPECT_LE((window->frameGeometry().center() - area.center()).manhattanLength(), 2);
}

// With a connection alert marked open, startWizard must not queue a load or touch the
// configuration, and the main window must stay up.
TEST_F(PAWizardControllerTest, AnAssistantThatCannotStartLeavesTheMainWindow)
{
    exclusionsList.clear();
    enableNotifications = true;
    controller().window()->show();
    isNotifyWindowOpen = true;
    wizard().startWizard();
    EXPECT_EQ(synchronizedQueue().pendingCount(), 0) << "no load left to run after the alert";
    EXPECT_TRUE(exclusionsList.empty());
    EXPECT_TRUE(enableNotifications);
    EXPECT_TRUE(controller().window()->isVisible());
    EXPECT_FALSE(wizard().window->isVisible());
    EXPECT_FALSE(wizardIsRunning);
    // Cleared here as well as in TearDown, so the checks that follow this line in the test would
    // run without the flag.
    isNotifyWindowOpen = false;
}

// Requests being decided hold the queue with no alert on screen: the
// assistant starts in its turn instead of not at all.
TEST_F(PAWizardControllerTest, ABusyRoadDelaysTheAssistantWithoutDroppingIt)
{
    exclusionsList.clear();
    enableNotifications = true;
    controller().window()->show();
    synchronizedQueue().suspend();
    wizard().startWizard();
    // While the queue is suspended the start waits as exactly one pending item; resuming it must
    // run that item, which is what the flag wait below checks.
    EXPECT_EQ(synchronizedQueue().pendingCount(), 1);
    EXPECT_FALSE(wizardIsRunning);
    ASSERT_TRUE(synchronizedQueue().resume());
    EXPECT_TRUE(processEventsUntil([] { return wizardIsRunning; }));
    EXPECT_EQ(managedFolderPaths(), QStringList{"/"}) << "preset1 in force while the assistant runs";
    EXPECT_TRUE(wizard().window->isVisible());
    EXPECT_FALSE(controller().window()->isVisible());
}

// Table of routes: each case replays steps from a fresh run, then compares the page reached, the
// collected folders and records, and two flags.
TEST_F(PAWizardControllerTest, RoutesAndCollectedAnswers)
{
    const QString home = QDir::homePath();
    // Ticks every box on page 06, for the level-2 case that collects all of them.
    const QStringList everyBox = {
        "+btnMyDesktop06",   "+btnMyHome06",      "+btnApps06",       "+btnSystem06",
        "+btnSbinLibexec06", "+bimHkyOwpycWud77", "+btnPassWebPorts", "+btnPassLocalNetworks06",
        "+btnPassAppleNet06"};
    // manageRoot and enableNotif default to false, so cases only list them when they expect true.
    const struct
    {
        const char* label;
        QStringList steps;
        int page;
        QStringList folders;
        QStringList records;
        bool manageRoot = false;
        bool enableNotif = false;
    } cases[] = {
        {"silent inclusive: the block of / comes after the pass folders",
         {"00=0", ">00", "10=1", ">10", ">11", "+passLAN09", "+passSysBin09", ">09"},
         Page::Page03,
         {"/System:0", "/usr/sbin:0", "/usr/libexec:0", "/:1"},
         kNetworks},
        {"silent exclusive, row 2, blocked jail",
         {"00=0", ">00", "10=0", ">10", "+skipRoot11", ">11", "04=2", ">04", "jail:addJail08:/jail"},
         Page::Page03,
         {"/jail:1", "/:0"},
         {},
         true},
        {"silent exclusive to the start page",
         {"00=0", ">00", "10=0", ">10", ">11", "04=0", ">04", ">08", ">03"},
         Page::PageStart,
         {},
         {}},
        {"interactive level 2, every box",
         QStringList{"00=1", ">00", "01=1", ">01"} + everyBox + QStringList{">06"},
         Page::Page02,
         {home + "/Desktop:0", home + ":0", "/Applications:0", "/System:0", "/usr/sbin:0", "/usr/libexec:0",
          "/usr/bin:0", "/usr/local:0"},
         QStringList{"53:2", "80:2", "443:2", "8080:2"} + kNetworks + QStringList{"17.0.0.0/8:1"},
         false,
         true},
        {"page 06 twice does not add twice",
         {"00=1", ">00", "01=1", ">01", "+btnApps06", ">06", "<02", ">06"},
         Page::Page02,
         {"/Applications:0"},
         {},
         false,
         true},
        {"page 09 twice does not add twice",
         {"00=0", ">00", "10=1", ">10", ">11", "+passLAN09", ">09", "<03", ">09"},
         Page::Page03,
         {"/:1"},
         kNetworks},
        {"inclusive chosen twice adds one block of /",
         {"00=0", ">00", "10=1", ">10", "<11", ">10", ">11"},
         Page::Page09,
         {"/:1"},
         {}},
        {"level 1 Back from the start page goes to 05",
         {"00=1", ">00", "01=0", ">01", ">02", ">03", ">05", "start<"},
         Page::Page05,
         {},
         {},
         false,
         true},
        {"silent Back from the start page goes to 03",
         {"00=0", ">00", "10=0", ">10", ">11", "04=1", ">04", ">08", ">03", "start<"},
         Page::Page03,
         {},
         {}},
        {"an abandoned silent branch leaves nothing behind",
         {"00=0", ">00", "10=0", ">10", "+skipRoot11", ">11",  "04=2", ">04",  "jail:addJail08:/jail",
          "<03",  "<08", "<04",  "<11", "<10",         "00=1", ">00",  "01=0", ">01",
          ">02",  ">03", ">05"},
         Page::PageStart,
         {},
         {},
         false,
         true},
        {"an abandoned level 2 leaves nothing behind",
         {"00=1", ">00", "01=1", ">01", "+btnApps06", "+btnPassWebPorts", ">06", "<02", "<06", "01=0", ">01"},
         Page::Page02,
         {},
         {},
         false,
         true},
        {"a jail on page 09 keeps what its boxes say",
         {"00=0", ">00", "10=1", ">10", ">11", "+passLAN09", "+passSysBin09", "jail:addJail09:/j"},
         Page::Page03,
         {"/j:0", "/System:0", "/usr/sbin:0", "/usr/libexec:0", "/:1"},
         kNetworks},
        {"Back from 09, 11 and 10 leaves only page 00's answer",
         {"00=0", ">00", "10=1", ">10", "+skipRoot11", ">11", "+passLAN09", "<09", "<11", "<10"},
         Page::Page00,
         {},
         {}},
        {"Back from 05, 03 and 02 at level 1",
         {"00=1", ">00", "01=0", ">01", ">02", ">03", "<05", "<03", "<02"},
         Page::Page01,
         {},
         {},
         false,
         true},
        {"Back from 01 goes to 00, where nothing is collected yet",
         {"00=1", ">00", "<01"},
         Page::Page00,
         {},
         {}},
        {"a passed jail on page 02 goes before the folders of page 06",
         {"00=1", ">00", "01=1", ">01", "+btnApps06", ">06", "jail:addPassedJail02:/j"},
         Page::Page03,
         {"/j:0", "/Applications:0"},
         {},
         false,
         true},
        {"a second jail after Back from 03 keeps the first, newest first",
         {"00=1", ">00", "01=0", ">01", "jail:addPassedJail02:/a", "<03", "jail:addBlockedJail02:/b"},
         Page::Page03,
         {"/b:1", "/a:0"},
         {},
         false,
         true},
        {"page 08 keeps every jail chosen too",
         {"00=0", ">00", "10=0", ">10", ">11", "04=2", ">04", "jail:addJail08:/a", "<03",
          "jail:addJail08:/b"},
         Page::Page03,
         {"/b:1", "/a:1", "/:0"},
         {}},
        {"Back from 02 drops every jail of the page",
         {"00=1", ">00", "01=0", ">01", "jail:addPassedJail02:/a", "<03", "jail:addPassedJail02:/b", "<03",
          "<02", ">01"},
         Page::Page02,
         {},
         {},
         false,
         true},
    };
    // Each case begins with start() and unticks every box it could touch, so its expectations
    // depend on its own steps alone. For example, the first case takes silent (00=0) and inclusive
    // (10=1) and ticks both page-09 boxes. That yields the pass folders System, sbin and libexec,
    // then "/:1" last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        start();
        for (const char* box :
             {"btnMyDesktop06", "btnMyHome06", "btnApps06", "btnSystem06", "btnSbinLibexec06",
              "btlYneHmcbuQvk13", "btnPassWebPorts", "btnPassLocalNetworks06", "btnPassAppleNet06",
              "passLAN09", "passSysBin09", "skipRoot11"})
            wizard().checkBox(QLatin1String(box))->setChecked(false);
        run(c.steps);
        EXPECT_EQ(wizard().currentPage(), c.page);
        EXPECT_EQ(folders(), c.folders);
        EXPECT_EQ(records(), c.records);
        EXPECT_EQ(wizard().manageRoot, c.manageRoot);
        EXPECT_EQ(wizard().enableNotif, c.enableNotif);
        // Clears the flag this run left set, so the next case's start() assertion checks its own
        // run.
        wizardIsRunning = false;
    }
}

TEST_F(PAWizardControllerTest, PagesThatStayPut)
{
    start();
    PAWizardController& w = wizard();
    // A null button, or another page's button passed to the wrong handler, must leave the
    // assistant on page 00.
    w.clickNextStep(nullptr);
    w.clickNextStep(w.backButton(Page::Page01));
    w.clickBack(w.nextButton(Page::Page01));
    EXPECT_EQ(w.currentPage(), Page::Page00);
    // Level 3 with an empty list: "I want to add some app" stays, "Skip This
    // Step" passes every other app.
    run({"00=1", ">00", "01=2", ">01"});
    ASSERT_EQ(w.currentPage(), Page::Page07);
    m_alerts->queueAnswer(AlertSecondButtonReturn);
    run({">07"});
    EXPECT_EQ(w.currentPage(), Page::Page07);
    const Alert& empty = m_alerts->shown().last();
    EXPECT_EQ(empty.messageText, "No app has been added!");
    EXPECT_EQ(empty.buttons, (QStringList{"Skip This Step", "I want to add some app"}));
    EXPECT_EQ(m_alerts->shownOn().last(), w.window.data());
    m_alerts->queueAnswer(AlertFirstButtonReturn);
    run({">07"});
    EXPECT_EQ(w.currentPage(), Page::Page02);
    run({">02"});
    // Skipping with an empty list collects "/" with rule 0, the folder that passes every other
    // app.
    EXPECT_EQ(folders(), QStringList{"/:0"});
    // A cancelled panel adds no jail and stays; so does an open alert.
    run({"<03"});
    // Nothing is queued in m_files, so the panel comes back cancelled and no jail is added.
    w.chooseJailPath(w.jailButton("addPassedJail02"));
    EXPECT_EQ(w.currentPage(), Page::Page02);
    isNotifyWindowOpen = true;
    // The "/j" queued here is not used while the alert is open, because no panel is shown; the
    // later click on the same button picks it up.
    m_files->queueOpen("/j");
    w.chooseJailPath(w.jailButton("addPassedJail02"));
    EXPECT_EQ(w.currentPage(), Page::Page02);
    EXPECT_EQ(m_files->folderPanelWindows().size(), 1) << "no panel while an alert is open";
    isNotifyWindowOpen = false;
    // The single panel so far was the cancelled one, shown on the assistant's window.
    EXPECT_EQ(m_files->folderPanelWindows().first(), w.window.data());
    EXPECT_EQ(m_files->titles().last(), "Select the Jail folder");
    w.chooseJailPath(w.jailButton("addPassedJail02"));
    const Alert& jail = m_alerts->shown().last();
    EXPECT_EQ(jail.messageText, "Jail added successfully");
    EXPECT_EQ(jail.buttons, QStringList{"Next Step"});
    EXPECT_EQ(jail.informativeText,
              "A new Palisor Jail has been created for directory:\n\n /j\n\nLater you will be "
              "able to add more Jails or to delete and modify existing ones from Palisor "
              "Managed Folders view.");
    EXPECT_EQ(w.currentPage(), Page::Page03);
    // Back from 02 to the app list empties it.
    dropApps({"/usr/bin/curl"});
    run({"<03", "<02"});
    EXPECT_EQ(w.currentPage(), Page::Page07);
    EXPECT_TRUE(w.wizAppsLibrary.empty());
}

// A second run starts from pages that show the answers it starts from, not
// the choices of the run before.
TEST_F(PAWizardControllerTest, ASecondRunShowsTheAnswersItStartsFrom)
{
    // Snapshot of every check box, the selected row of the four matrices, and both page-05
    // pop-ups, used to compare a fresh run with a later one.
    const auto controls = [this] {
        QStringList out;
        for (const QAbstractButton* box : wizard().window->findChildren<QCheckBox*>())
            out << QStringLiteral("%1=%2").arg(box->objectName()).arg(box->isChecked());
        for (int page : {Page::Page00, Page::Page01, Page::Page04, Page::Page10})
            out << QStringLiteral("matrix%1=%2").arg(page).arg(wizard().matrix(page)->selectedRow());
        out << QStringLiteral("time=%1").arg(wizard().expireTime05()->indexOfSelectedItem())
            << QStringLiteral("action=%1").arg(wizard().expireAction05()->indexOfSelectedItem());
        return out;
    };
    start();
    const QStringList fresh = controls();
    // What the reset answers mean: nothing ticked, 30 seconds, then pass.
    for (QAbstractButton* box : wizard().window->findChildren<QCheckBox*>())
        EXPECT_FALSE(box->isChecked()) << qPrintable(box->objectName());
    EXPECT_EQ(wizard().expireTime05()->titleOfSelectedItem(), "30 seconds");
    EXPECT_EQ(wizard().expireAction05()->titleOfSelectedItem(), "Pass the connection");

    // Changes answers on several pages, then ticks every box and selects each matrix's last row,
    // so the snapshot must differ before the run ends.
    run({"00=1", ">00", "01=1", ">01", "+btnApps06", "+btnPassWebPorts", ">06", ">02", "+enableLogging03",
         "+storeLogs03", ">03", "time=2", "action=0", ">05"});
    for (QAbstractButton* box : wizard().window->findChildren<QCheckBox*>())
        box->setChecked(true);
    for (int page : {Page::Page00, Page::Page01, Page::Page04, Page::Page10})
        wizard().matrix(page)->selectCellAtRow(wizard().matrix(page)->numberOfRows() - 1);
    ASSERT_NE(controls(), fresh);
    // Ends the first run through startFirewall; the ASSERT that follows confirms the run is over
    // before the second one starts.
    wizard().startFirewall();
    drainEvents();
    ASSERT_FALSE(wizardIsRunning);

    start();
    // The second run must show exactly the first snapshot and hold the default values (30 seconds,
    // pass on expiry), not the previous run's choices.
    EXPECT_EQ(controls(), fresh);
    EXPECT_FALSE(wizard().manageRoot);
    EXPECT_FALSE(wizard().logConnections);
    EXPECT_EQ(wizard().notifTimeout, 30.0);
    EXPECT_TRUE(wizard().passExpiredNotif);
    // Straight through, the second run applies what its pages show.
    run({"00=1", ">00", "01=0", ">01", ">02", ">03", ">05"});
    ASSERT_EQ(wizard().currentPage(), Page::PageStart);
    EXPECT_TRUE(folders().isEmpty());
    EXPECT_TRUE(records().isEmpty());
    EXPECT_FALSE(wizard().logConnections);
    EXPECT_FALSE(wizard().storeLogs);
    EXPECT_EQ(wizard().notifTimeout, 30.0);
    EXPECT_TRUE(wizard().passExpiredNotif);
}

// On a desktop without a tray the main window stands in for the status item
// after a while; the assistant stands in for the main window while it runs.
TEST_F(PAWizardControllerTest, NothingShowsTheMainWindowOrStartsAStrategyWhileTheAssistantRuns)
{
    // Reports no tray, so after the retry time the controller would show the main window in place
    // of the status item, as the first attempt below exercises.
    SystemTray::setAvailability([] { return false; });
    controller().drawMenulet();
    start();
    QWidget* main = controller().window();
    ASSERT_FALSE(main->isVisible());
    const QStringList preset1 = managedFolderPaths();
    const int tab = controller().mainTabView()->currentIndex();
    const int alerts = m_alerts->shown().size();
    // Turns off the start-strategy warning, so the two strategy attempts are not held back by that
    // warning alone.
    userDefaults().setBool(true, QStringLiteral("DoNotDisplayWarningWhenStartingStrategy"));
    PAPresetsController* strategies = m_interface->presetsController();

    const struct
    {
        const char* label;
        std::function<void()> attempt;
    } attempts[] = {
        {"the tray's time is up",
         [&] { m_clock->advance(PAController::kTrayRetryInterval * (PAController::kTrayRetries + 1)); }},
        {"the status menu's Open item", [&] { controller().openItem->trigger(); }},
        {"the welcome's strategies", [&] { m_interface->installer()->startPresetsWizard(); }},
        {"a strategy chosen", [&] { strategies->choosePreset(3, QStringLiteral("strategy3")); }},
        {"a strategy's options sheet ended", [&] { strategies->activateStrategy(6); }},
    };
    // Every attempt must leave the main window hidden, the tab, preset1 and the alert count
    // unchanged, and the assistant still running and visible.
    for (const auto& each : attempts) {
        SCOPED_TRACE(each.label);
        each.attempt();
        drainEvents();
        EXPECT_FALSE(main->isVisible());
        EXPECT_EQ(controller().mainTabView()->currentIndex(), tab);
        EXPECT_EQ(managedFolderPaths(), preset1);
        EXPECT_EQ(m_alerts->shown().size(), alerts) << "no sheet on the hidden main window";
        EXPECT_TRUE(wizardIsRunning);
        EXPECT_TRUE(wizard().window->isVisible());
    }
    // Passing an empty function restores the tray availability check that was replaced above.
    SystemTray::setAvailability({});

    // The assistant's own end brings the main window back.
    run({"00=0", ">00", "10=0", ">10", ">11", ">04", ">08", ">03"});
    wizard().startFirewall();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(wizardIsRunning);
}

// Maps page-05 pop-up indexes to results: time 0, 1 and 2 give 10, 30 and 120 seconds; action 1
// gives pass, action 0 does not.
TEST_F(PAWizardControllerTest, TimeOutAndExpiryOfPage05)
{
    const struct
    {
        int time;
        int action;
        double timeout;
        bool pass;
    } cases[] = {{0, 1, 10.0, true}, {1, 0, 30.0, false}, {2, 0, 120.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        start();
        run({"00=1", ">00", "01=0", ">01", ">02", ">03", QStringLiteral("time=%1").arg(c.time),
             QStringLiteral("action=%1").arg(c.action), ">05"});
        EXPECT_EQ(wizard().currentPage(), Page::PageStart);
        EXPECT_EQ(wizard().notifTimeout, c.timeout);
        EXPECT_EQ(wizard().passExpiredNotif, c.pass);
        wizardIsRunning = false;
    }
}

TEST_F(PAWizardControllerTest, StartWithNothingCollected)
{
    start();
    // The spies are attached after start(), so they only count signals from the Start click.
    QSignalSpy panes(&wizard(), &PAWizardController::splitViewWanted);
    QSignalSpy switches(&PASettingsTable::shared(), &PASettingsTable::statusSwitchesChanged);
    run({"00=0", ">00", "10=0", ">10", ">11", "04=0", ">04", ">08", ">03"});
    ASSERT_EQ(wizard().currentPage(), Page::PageStart);
    // Set to 60 beforehand so the check for 30 proves the Start click wrote the value.
    notificationsTimeOut = 60.0;
    wizard().startButton()->click();

    EXPECT_FALSE(wizardIsRunning);
    EXPECT_GE(switches.count(), 1) << "the status menu comes back";
    EXPECT_FALSE(wizard().window->isVisible());
    EXPECT_TRUE(controller().window()->isVisible());
    EXPECT_EQ(controller().mainTabView()->currentIndex(), 0);
    // With nothing collected, both split-view panes are asked to hide, left first.
    ASSERT_EQ(panes.count(), 2);
    EXPECT_EQ(panes[0], (QVariantList{"left", "hide"}));
    EXPECT_EQ(panes[1], (QVariantList{"right", "hide"}));
    EXPECT_TRUE(exclusionsList.empty()) << "the folders of preset0";
    EXPECT_FALSE(enableNotifications);
    EXPECT_FALSE(activateLogging);
    EXPECT_FALSE(loggaSuFile);
    // skipRoot11 was never ticked, so root stays blocked; the silent exclusive test further down
    // ticks it and expects the reverse.
    EXPECT_TRUE(prefsBlockRoot);
    EXPECT_EQ(notificationsTimeOut, 30.0);
    EXPECT_TRUE(passAppWhenNotificationExpires);
    EXPECT_FALSE(postsNamed("rootPermissions").isEmpty());
}

TEST_F(PAWizardControllerTest, StartAppliesFoldersRulesAndPreferences)
{
    start();
    QSignalSpy panes(&wizard(), &PAWizardController::splitViewWanted);
    // A blocked jail on /Applications, which page 06 also passes: the first
    // rule for a path is the one kept.
    run({"00=1", ">00", "01=1", ">01", "+btnApps06", "+btnSystem06", "+btnPassWebPorts", ">06",
         "jail:addBlockedJail02:/Applications", "+enableLogging03", "+storeLogs03", ">03", "time=2",
         "action=0", ">05"});
    ASSERT_EQ(wizard().currentPage(), Page::PageStart);
    wizard().startFirewall();
    drainEvents();

    EXPECT_EQ(appliedFolders(), (QStringList{"/Applications:1", "/System:0"}));
    QStringList rules;
    // btnPassWebPorts alone gives the four port records in this order; the local-network boxes
    // were left unticked.
    for (const auto& each : recordsList)
        rules << each->record();
    EXPECT_EQ(rules, (QStringList{"53", "80", "443", "8080"}));
    ASSERT_EQ(panes.count(), 2);
    EXPECT_EQ(panes[0], (QVariantList{"left", "show"}));
    EXPECT_EQ(panes[1], (QVariantList{"right", "show"}));
    EXPECT_TRUE(enableNotifications);
    EXPECT_TRUE(activateLogging);
    EXPECT_TRUE(loggaSuFile);
    EXPECT_EQ(notificationsTimeOut, 120.0);
    EXPECT_FALSE(passAppWhenNotificationExpires);
    EXPECT_FALSE(wizardIsRunning);
}

TEST_F(PAWizardControllerTest, StartAppliesTheSilentExclusiveChoices)
{
    start();
    // Root's connections managed, system binaries hidden from the apps view.
    run({"00=0", ">00", "10=0", ">10", "+skipRoot11", ">11", "04=1", ">04", ">08", "+storeLogs03", ">03"});
    ASSERT_EQ(wizard().currentPage(), Page::PageStart);
    // Both globals are set opposite to what the run should produce, so the checks below show
    // startFirewall changed them.
    prefsBlockRoot = true;
    hideSystemBinaries = false;
    wizard().startFirewall();
    drainEvents();

    EXPECT_FALSE(prefsBlockRoot);
    EXPECT_TRUE(hideSystemBinaries);
    EXPECT_TRUE(loggaSuFile);
    EXPECT_FALSE(activateLogging);
    EXPECT_FALSE(enableNotifications);
    EXPECT_TRUE(exclusionsList.empty());
    EXPECT_FALSE(wizardIsRunning);
}

TEST_F(PAWizardControllerTest, StartMakesTheListedAppsAsk)
{
    // A bundle folder with an empty Info.plist, created under the test home.
    const QString bundle = m_home.path() + "/Apps/Mail.app";
    ASSERT_TRUE(QDir().mkpath(bundle + "/Contents/MacOS"));
    QFile info(bundle + "/Contents/Info.plist");
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.close();
    start();
    run({"00=1", ">00", "01=2", ">01"});
    // Two programs of one name, one of them twice, a bundle, a path as a URL
    // would spell it.
    dropApps({"/opt/x/python", "/usr/bin/python", "/usr/bin/python", bundle, "/opt/My%20Tool"});
    ASSERT_EQ(wizard().wizAppsLibrary.size(), 5U);
    EXPECT_EQ(wizard().wizAppsLibrary[0]->appRule(), 4);
    run({">07", ">02", ">03"});
    hideSystemBinaries = false;
    wizard().startFirewall();
    drainEvents();

    QStringList apps;
    for (const auto& app : sharedAppsLibrary)
        apps << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(app->appName(), app->appBinaries().join(','), app->appPath())
                    .arg(app->appIsBlockedOrAllowed())
                    .arg(app->appIsBundle());
    EXPECT_EQ(
        apps,
        (QStringList{"python|/opt/x/python|/opt/x/python|4|0", "python|/usr/bin/python|/usr/bin/python|4|0",
                     "Mail.app|Mail.app/|" + bundle + "|4|1", "My%20Tool|/opt/My Tool|/opt/My Tool|4|0"}));
    EXPECT_EQ(controller().appsLibrary.size(), 4U);
    // Every app created from the list is marked yellow and not blocked.
    for (const auto& app : sharedAppsLibrary) {
        EXPECT_TRUE(app->appIsYellow());
        EXPECT_FALSE(app->appIsBlocked());
    }
    // Going past page 07 with a list still adds "/" with rule 0 for every other app.
    EXPECT_EQ(folders(), QStringList{"/:0"});
}

TEST_F(PAWizardControllerTest, LeavingTheAssistant)
{
    start();
    PAWizardController& w = wizard();
    run({"00=1", ">00", "01=1", ">01", "+btnApps06", ">06"});
    // The sheet waits on the assistant's window alone: the request road's
    // queue goes on meanwhile.
    m_alerts->setHoldSheets(true);
    w.closeAssistant();
    bool ran = false;
    synchronizedQueue().async([&ran] { ran = true; });
    drainEvents();
    EXPECT_TRUE(ran);
    // The first button, "Use Assistant", answers the held sheet, and the assistant keeps running.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    m_alerts->setHoldSheets(false);
    // The close box asks first; "Use Assistant" goes on.
    m_alerts->queueAnswer(AlertFirstButtonReturn);
    // Closing the window must ask "Abort assistant?" on the assistant's own window first; the
    // queued first answer keeps the run going.
    w.window->close();
    drainEvents();
    const Alert& abort = m_alerts->shown().last();
    EXPECT_EQ(abort.messageText, "Abort assistant?");
    EXPECT_EQ(abort.buttons, (QStringList{"Use Assistant", "Use Strategies"}));
    EXPECT_EQ(abort.informativeText, "If you abort the assistant you can configure Palisor firewall choosing "
                                     "between a list of predefined configuration strategies.");
    EXPECT_EQ(abort.icon, "NSCaution");
    EXPECT_EQ(m_alerts->shownOn().last(), w.window.data());
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(wizardIsRunning);

    // With a connection alert open nothing can load: the user is told.
    isNotifyWindowOpen = true;
    // With a connection alert marked open, choosing "Use Strategies" only reports that nothing
    // changed, and the assistant stays.
    m_alerts->queueAnswer(AlertSecondButtonReturn);
    w.closeAssistant();
    EXPECT_EQ(m_alerts->shown().last().messageText, "The configuration has not changed");
    EXPECT_EQ(m_alerts->shownOn().last(), w.window.data());
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(wizardIsRunning);
    // So is Start.
    const int shown = m_alerts->shown().size();
    // Start is refused in the same way: one more alert, and preset1 still in force.
    w.startFirewall();
    EXPECT_EQ(m_alerts->shown().size(), shown + 1);
    EXPECT_TRUE(wizardIsRunning);
    EXPECT_EQ(managedFolderPaths(), QStringList{"/"}) << "preset1 still";
    isNotifyWindowOpen = false;

    // "Use Strategies": preset0, the Strategies tab, nothing applied.
    m_alerts->queueAnswer(AlertSecondButtonReturn);
    w.window->close();
    // The sheet's queued answer is only taken when events are drained, so the run is still going
    // right after close().
    EXPECT_TRUE(wizardIsRunning) << "the sheet first";
    drainEvents();
    EXPECT_FALSE(wizardIsRunning);
    EXPECT_FALSE(w.window->isVisible());
    EXPECT_TRUE(controller().window()->isVisible());
    // "Use Strategies" leaves preset0 (no managed folders) and opens tab index 2 of the main
    // window.
    EXPECT_EQ(controller().mainTabView()->currentIndex(), 2);
    EXPECT_TRUE(managedFolderPaths().isEmpty());
}

TEST_F(PAWizardControllerTest, ScreenshotsOfThePages)
{
    start();
    // PALISOR_TEST_BINARY_DIR is expanded at compile time; the images are written under the build
    // tree.
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(wizard().window->grab().save(folder + "/assistant-page00.png"));
    run({"00=1", ">00", "01=1", ">01"});
    EXPECT_TRUE(wizard().window->grab().save(folder + "/assistant-page06.png"));
    run({"<06", "01=2", ">01"});
    dropApps({"/usr/bin/curl", "/usr/bin/python3"});
    EXPECT_TRUE(wizard().window->grab().save(folder + "/assistant-page07.png"));
    // Every other page as it first shows, for a reviewer.
    for (int page = Page::Page01; page < Page::PageCount; ++page) {
        if (page == Page::Page06 || page == Page::Page07)
            continue;
        wizard().goToTab(page);
        const QString name = page == Page::PageStart
                                 ? QStringLiteral("start")
                                 : QStringLiteral("page%1").arg(page, 2, 10, QLatin1Char('0'));
        EXPECT_TRUE(wizard().window->grab().save(folder + "/assistant-" + name + ".png"));
    }
}

TEST_F(PAWizardControllerTest, ADropOnTheAppListAddsItsApps)
{
    start();
    run({"00=1", ">00", "01=2", ">01"});
    // Goes through the real drop view, not the notification, to check its drag answer and its
    // drop.
    auto* dropView = wizard().window->findChild<PAWizardDragAndDropView*>();
    ASSERT_NE(dropView, nullptr);
    QMimeData data;
    // The same URL twice must give two rows, both in wizAppsLibrary and in the page-07 list
    // widget.
    data.setUrls({QUrl::fromLocalFile("/usr/bin/curl"), QUrl::fromLocalFile("/usr/bin/curl")});
    ASSERT_EQ(dropView->draggingEntered(&data), Qt::CopyAction);
    ASSERT_TRUE(dropView->performDragOperation(&data));
    ASSERT_EQ(wizard().wizAppsLibrary.size(), 2U) << "a path dropped twice is listed twice";
    EXPECT_EQ(wizard().wizAppsLibrary[0]->appPath(), "/usr/bin/curl");
    auto* list = qobject_cast<QListWidget*>(wizard().colView07());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    // clearAppList must empty the visible list and the library together.
    wizard().clearAppList();
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(wizard().wizAppsLibrary.empty());
}

// The list takes what a dropped item stands for: a link (at any level) the
// file it leads to, and a bundle is a folder with Contents/MacOS, whatever
// its name and whether it has an Info.plist.
TEST_F(PAWizardControllerTest, TheListTakesLinksByTheirTargetAndBundlesByContentsMacOS)
{
    // Sets up link chains and bundle-like folders under the test home.
    const QString apps = m_home.path() + "/Apps";
    ASSERT_TRUE(QDir().mkpath(apps + "/Tool.app/Contents/MacOS"));
    ASSERT_TRUE(QDir().mkpath(apps + "/Thing/Contents/MacOS"));
    writePlist(apps + "/Plist.app/Contents/Info.plist", QVariantMap{{"CFBundleIdentifier", "zz.test.plist"}});
    // bin links to real, and real/fetch links to fetch-2, so "bin/fetch" resolves through two
    // links to the file real/fetch-2.
    writeText(apps + "/real/fetch-2", "x");
    ASSERT_TRUE(QFile::link("fetch-2", apps + "/real/fetch"));
    ASSERT_TRUE(QFile::link("real", apps + "/bin"));
    // Current.app links to Tool.app, so dropping it gives the same app as Tool.app.
    ASSERT_TRUE(QFile::link("Tool.app", apps + "/Current.app"));
    start();
    run({"00=1", ">00", "01=2", ">01"});
    dropApps({apps + "/Tool.app", apps + "/Thing", apps + "/Plist.app", apps + "/bin/fetch",
              apps + "/Current.app"});
    ASSERT_EQ(wizard().wizAppsLibrary.size(), 5U);
    // Index 3 is the dropped bin/fetch, already listed under the name of the file it resolves to.
    EXPECT_EQ(wizard().wizAppsLibrary[3]->appName(), "fetch-2") << "the list shows what will be managed";
    run({">07", ">02", ">03"});
    wizard().startFirewall();
    drainEvents();

    QStringList made;
    for (const auto& app : controller().appsLibrary)
        made << QStringLiteral("%1|%2|%3|%4")
                    .arg(app->appName(), app->appBinaries().join(','), app->appPath())
                    .arg(app->appIsBundle());
    // The linked bundle is the bundle already listed.
    EXPECT_EQ(made,
              (QStringList{"Tool.app|Tool.app/|" + apps + "/Tool.app|1", "Thing|Thing/|" + apps + "/Thing|1",
                           "Plist.app|" + apps + "/Plist.app|" + apps + "/Plist.app|0",
                           "fetch-2|" + apps + "/real/fetch-2|" + apps + "/real/fetch-2|0"}));
}

// A desktop entry starts a program; the program is what its processes run.
TEST_F(PAWizardControllerTest, TheListTakesADesktopEntryByItsProgram)
{
    // Paths::system maps the system path into the test's own root; the program is made executable
    // and given a link named "run".
    const QString program = Paths::system(QStringLiteral("/opt/tool/run-1"));
    writeText(program, "x");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::link(QStringLiteral("run-1"), Paths::system(QStringLiteral("/opt/tool/run"))));
    const QString entries = m_home.path() + "/entries";
    writeText(entries + "/tool.desktop",
              "[Desktop Entry]\nType=Application\nName=Tool\nExec=/opt/tool/run %u\n");
    // An Exec naming a program that does not exist, which the list must skip.
    writeText(entries + "/none.desktop",
              "[Desktop Entry]\nType=Application\nName=None\nExec=palisor-no-such-program\n");
    start();
    run({"00=1", ">00", "01=2", ">01"});
    dropApps({entries + "/tool.desktop", entries + "/none.desktop"});
    ASSERT_EQ(wizard().wizAppsLibrary.size(), 1U) << "an entry that names no program is left out";
    // Named as the system sees it, the link resolved within our root.
    EXPECT_EQ(wizard().wizAppsLibrary[0]->appPath(), QStringLiteral("/opt/tool/run-1"));
}

TEST_F(PAWizardControllerTest, AnAppListLeftBehindIsNotApplied)
{
    start();
    run({"00=1", ">00", "01=2", ">01"});
    dropApps({"/usr/bin/curl"});
    // Going back from page 07 and finishing at level 1 must not apply the app dropped earlier.
    run({"<07", "01=0", ">01", ">02", ">03", ">05"});
    ASSERT_EQ(wizard().currentPage(), Page::PageStart);
    wizard().startFirewall();
    drainEvents();
    EXPECT_TRUE(sharedAppsLibrary.empty());
    EXPECT_TRUE(controller().appsLibrary.empty());
    EXPECT_TRUE(exclusionsList.empty()) << "nor the folder / that passes every other app";
}
