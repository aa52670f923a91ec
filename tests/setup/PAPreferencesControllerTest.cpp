/*
 * Tests for the preferences window controller, run on an AgentFixture that exposes the global
 * settings, the user defaults, a recorder of posted notifications (m_center), a recorder of alerts
 * (m_alerts) and the shared queue. The tests set the globals, call updatePreferencesGUI or click a
 * control, then check the setting, its user-defaults key, the posts and the sheets that result. A
 * refresh has to follow a change to the globals before the controls show it or become clickable.
 * Most checks read the state straight after a click. Work that goes through the queue is checked
 * after draining events or waiting for rule sets.
 */
#include "setup/PAPreferencesController.h"

#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PAManagedApps.h"
#include "core/SharedState.h"
#include "core/UserDefaultsPalisor.h"
#include "mainwindow/PAController.h"
#include "platform/SystemColors.h"
#include "platform/widgets/Appearance.h"
#include "platform/widgets/ColorWell.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/RadioMatrix.h"
#include "setup/PAUpdateController.h"
#include "support/EventLoop.h"
#include "support/RecordingSoundPlayer.h"
#include "support/widgets/AgentFixture.h"

#include <QAbstractSlider>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Adds two shortcuts to AgentFixture: the preferences controller owned by the interface, and the
// colour the preferences window paints as its background.
class PAPreferencesControllerTest : public AgentFixture
{
protected:
    // Dereferences without a check, so each test relies on the interface having built its
    // preferences controller.
    PAPreferencesController& prefs() { return *m_interface->preferencesController(); }

    // Alerts and logging on, so that every control can be clicked.
    void showAllControls()
    {
        enableNotifications = true;
        activateLogging = true;
        // The refresh enables the option groups from these two globals, as
        // TheRefreshEnablesTheOptionGroups checks; setting the globals without it leaves disabled
        // controls ignoring click().
        prefs().updatePreferencesGUI();
    }

    // Reads the Window role of the palette that openPreferences sets from the theme; tests compare
    // it with white and with the dark palette.
    QColor windowBackground() { return prefs().prefsWindow->palette().color(QPalette::Window); }
};

} // namespace

// Each check box: its setting, its user-defaults key (none for the settings
// that travel in the configuration), and what else the change does.
TEST_F(PAPreferencesControllerTest, EachCheckBoxWritesItsSettingAndKey)
{
    // One check box per row: a pointer to the controller's button member, the setting it drives,
    // its user-defaults key or null, the notification it posts or null, and the userInfo key that
    // notification carries.
    struct Row
    {
        QPointer<QAbstractButton> PAPreferencesController::*control;
        PASettingValue<bool>* setting;
        const char* key;
        const char* post;
        const char* postKey;
    };
    // Rows with a null key are checked for their setting only. manageRoot and managexpc store no
    // default and instead post "rootPermissions" and "xpcOption" with the new value.
    const Row rows[] = {
        {&PAPreferencesController::displayPopoverBg, &displayAppRulePopoverBackground,
         "displayAppRulePopoverBackground", nullptr, nullptr},
        {&PAPreferencesController::manageRoot, &prefsBlockRoot, nullptr, "rootPermissions", "prefsBlockRoot"},
        {&PAPreferencesController::managexpc, &automaticXPC, nullptr, "xpcOption", "automaticXPC"},
        {&PAPreferencesController::warnOnLocationChange, &displayAlertWhenSwitchingLocationAwarenessPreset,
         "displayAlertWhenSwitchingLocationAwarenessPreset", nullptr, nullptr},
        {&PAPreferencesController::verifySignature, &verifySignatures, "verifySignatures", nullptr, nullptr},
        {&PAPreferencesController::hideSysBinariesBtn, &hideSystemBinaries, "hideSystemBinaries", nullptr,
         nullptr},
        {&PAPreferencesController::enableTolvaneInteractionBtn, &enableTolvaneInteraction,
         "enableTolvaneInteraction", nullptr, nullptr},
        {&PAPreferencesController::splashScreen, &displaySplashScreenAtStart, "displaySplashScreenAtStart",
         nullptr, nullptr},
        {&PAPreferencesController::autoUpdateBtn, &autoupdate, "autoUpdate", nullptr, nullptr},
        {&PAPreferencesController::popSoundBtn, &popSound, nullptr, nullptr, nullptr},
        {&PAPreferencesController::timeoutTemporary, &passOrBlockTemp, nullptr, nullptr, nullptr},
        {&PAPreferencesController::logToFile, &loggaSuFile, nullptr, nullptr, nullptr},
    };
    // Without this, the controls in the alerts and logging groups are disabled and the clicks
    // below would change nothing.
    showAllControls();
    for (const Row& row : rows) {
        // Reaches the button through the pointer to member; data() is null if the widget is gone,
        // which the assertion catches before it is clicked.
        QAbstractButton* control = (prefs().*row.control).data();
        ASSERT_NE(control, nullptr);
        SCOPED_TRACE(control->objectName().toStdString());
        // Two clicks per control, first to the opposite of the current value and then back: a
        // setting that starts false is checked as true, then as false. Each setting ends as it
        // started, so the rows do not affect one another.
        for (const bool on : {!row.setting->value(), row.setting->value()}) {
            // Clearing the recorder before each click makes the post count below the posts of that
            // click alone.
            m_center->clear();
            control->click();
            EXPECT_EQ(row.setting->value(), on);
            if (row.key) {
                EXPECT_TRUE(userDefaults().contains(QLatin1String(row.key)));
                EXPECT_EQ(userDefaults().boolForKey(QLatin1String(row.key)), on);
            }
            if (row.post) {
                const auto posts = postsNamed(QLatin1String(row.post));
                // One post per click: a second post or none at all fails here before the fields
                // are read.
                ASSERT_EQ(posts.size(), 1);
                EXPECT_EQ(posts.at(0).object, "zz.tolvane");
                EXPECT_EQ(posts.at(0).options, 3);
                // The userInfo holds only the row's key, mapped to the value the click just set.
                EXPECT_EQ(posts.at(0).userInfo, (QVariantMap{{QLatin1String(row.postKey), on}}));
            }
        }
    }
    // prefsBlockRoot travels in the configuration, so its clicks above must not have stored it in
    // the user defaults as well.
    EXPECT_FALSE(userDefaults().contains(QStringLiteral("prefsBlockRoot")))
        << "a setting of the configuration is not a user default";
}

// The window shows what a load gave, then writes back only what the user
// moves; the matrices and the pop-up show their settings too.
TEST_F(PAPreferencesControllerTest, TheControlsShowEverySetting)
{
    // Values chosen to differ from what a fresh window shows, so each control below can only show
    // them if the refresh copied them.
    currentTheme = 1;
    dbPurgeOption = 2;
    passAppWhenNotificationExpires = false;
    soundName = QStringLiteral("Glass");
    notificationsTimeOut = 45.9;
    connectionsTTL = 30;
    notificationBackgroundColor() = QColor(Qt::cyan);
    // The refresh only reads the globals; the checks below show that showing a value does not
    // write it back.
    prefs().updatePreferencesGUI();
    EXPECT_EQ(prefs().themeMatrix->selectedRow(), 1);
    EXPECT_EQ(prefs().purgeMatrix->selectedRow(), 2);
    // passAppWhenNotificationExpires false selects row 0, the row that
    // TheExpiryMatrixRowIsTheSetting reads as not passing.
    EXPECT_EQ(prefs().timeoutMatrix->selectedRow(), 0);
    EXPECT_EQ(prefs().soundMenuBtn->titleOfSelectedItem(), "Glass");
    // 45.9 is shown as "45" on the label and as 45 on the slider, while the setting keeps 45.9.
    EXPECT_EQ(prefs().notificationsTimeoutLabel->text(), "45") << "the fraction is dropped";
    EXPECT_EQ(prefs().notificationsTimeoutSlider->value(), 45);
    EXPECT_DOUBLE_EQ(notificationsTimeOut, 45.9) << "showing a value writes nothing back";
    EXPECT_EQ(prefs().colorw->color(), QColor(Qt::cyan));
    // The label is the prefix followed by the log file under the user's home folder.
    EXPECT_EQ(prefs().logFilePathLabel->text(), QStringLiteral("Log file path: ") + QDir::homePath() +
                                                    QStringLiteral("/Library/Logs/palisor.log"));

    // A click, unlike the refresh, writes both the global and the "dbPurgeOption" default.
    prefs().purgeMatrix->button(0)->click();
    EXPECT_EQ(dbPurgeOption, 0);
    EXPECT_EQ(userDefaults().integerForKey(QStringLiteral("dbPurgeOption")), 0);
}

// A duration from a file may be longer than a slider goes: the slider stops
// at its end, the label says the value in effect, and the value stays until
// the user moves the slider. A value the table would never load is shown at
// the table's end instead of overflowing.
TEST_F(PAPreferencesControllerTest, DurationsBeyondTheSlidersAreShownNotCut)
{
    // Each row is a TTL put into the setting and the label the refresh must show for it: 5000 is
    // above the slider and shown whole, 12.7 loses its fraction, 1e12 is shown as the stated cap,
    // and -3 and NaN are both shown as "0".
    const struct
    {
        double ttl;
        const char* label;
    } rows[] = {
        {5000.0, "5000"},
        {12.7, "12"},
        {1e12, "2147483"},
        {-3.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ttl);
        connectionsTTL = row.ttl;
        prefs().updatePreferencesGUI();
        EXPECT_EQ(prefs().logTimeoutLabel->text(), QLatin1String(row.label));
        const QAbstractSlider* slider = prefs().logTimeoutSlider;
        // Whatever the label says, the slider itself stays within its own range.
        EXPECT_GE(slider->value(), slider->minimum());
        EXPECT_LE(slider->value(), slider->maximum());
        // NaN is skipped because it never compares equal to itself, so EXPECT_DOUBLE_EQ would fail
        // even though the value was kept.
        if (!std::isnan(row.ttl))
            EXPECT_DOUBLE_EQ(connectionsTTL, row.ttl);
    }
    // Logging on enables the log slider, so the move below is the user's move that the note above
    // speaks of.
    activateLogging = true;
    prefs().updatePreferencesGUI();
    // Moving the slider is what writes back: the setting becomes 120 and the label follows it.
    prefs().logTimeoutSlider->setValue(120);
    EXPECT_DOUBLE_EQ(connectionsTTL, 120.0);
    EXPECT_EQ(prefs().logTimeoutLabel->text(), "120");
    // The notifications slider follows the same path: its move writes notificationsTimeOut and the
    // label.
    prefs().notificationsTimeoutSlider->setValue(90);
    EXPECT_DOUBLE_EQ(notificationsTimeOut, 90.0);
    EXPECT_EQ(prefs().notificationsTimeoutLabel->text(), "90");
}

// The option groups follow the alerts and logging switches on every refresh.
TEST_F(PAPreferencesControllerTest, TheRefreshEnablesTheOptionGroups)
{
    // The two switches are set to opposite values, so one pass checks the alerts group enabled and
    // the logging group disabled, and the other pass the reverse.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        enableNotifications = on;
        activateLogging = !on;
        prefs().updatePreferencesGUI();
        EXPECT_EQ(prefs().popSoundBtn->isEnabled(), on);
        EXPECT_EQ(prefs().soundMenuBtn->isEnabled(), on);
        EXPECT_EQ(prefs().notificationsTimeoutSlider->isEnabled(), on);
        // Only row 1 of the timeout matrix is checked for being enabled.
        EXPECT_EQ(prefs().timeoutMatrix->isRowEnabled(1), on);
        EXPECT_EQ(prefs().logTimeoutSlider->isEnabled(), !on);
        EXPECT_EQ(prefs().logToFile->isEnabled(), !on);
        // The switches themselves are checked as well as the groups they enable.
        EXPECT_EQ(prefs().toggleNotificationsBtn->isChecked(), on);
        EXPECT_EQ(prefs().logApps->isChecked(), !on);
    }
}

TEST_F(PAPreferencesControllerTest, TheExpiryMatrixRowIsTheSetting)
{
    // Each row is the selected cell of the expiry matrix and whether apps should then pass; -1
    // selects no cell, which must leave passing on.
    const struct
    {
        int row;
        bool passes;
    } rows[] = {{0, false}, {1, true}, {-1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // A new two-row matrix per row, so no selection carries over from the row before.
        RadioMatrix matrix;
        QRadioButton block, pass;
        matrix.addRow(&block);
        matrix.addRow(&pass);
        if (row.row >= 0)
            matrix.selectCellAtRow(row.row);
        // The controller reads the matrix through this pointer, so changeExpireBehavior sees the
        // local matrix.
        prefs().timeoutMatrix = &matrix;
        // Starting from the opposite value proves that changeExpireBehavior wrote the setting.
        passAppWhenNotificationExpires = !row.passes;
        prefs().changeExpireBehavior();
        EXPECT_EQ(passAppWhenNotificationExpires, row.passes);
    }
}

// Switching automatic XPC handling on removes the managed XPC services
// (except while an alert holds the queue); off removes nothing. Both tell
// the daemon.
TEST_F(PAPreferencesControllerTest, AutomaticXPCRemovesTheServicesWhenSwitchedOn)
{
    const struct
    {
        // Each row: the new state of the switch, whether an alert holds the queue, and how many
        // apps must be left in the library.
        bool on;
        bool alertOpen;
        int appsLeft;
    } rows[] = {{false, false, 2}, {true, true, 2}, {true, false, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.on << row.alertOpen);
        // Earlier queued work finishes first, so it cannot add or remove apps while this row runs.
        drainEvents();
        const auto all = controller().appsLibrary;
        // Copies the list before removing it, so that the removal does not walk the list it is
        // changing.
        controller().appsLibraryController->removeObjects(all);
        sharedAppsLibrary.clear();
        // Two apps, of which only the second has its binary under an XPCServices folder.
        addApp(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), 0);
        addApp(QStringLiteral("svc"),
               QStringLiteral("/Applications/A.app/Contents/XPCServices/S.xpc/Contents/MacOS/S"), 0);
        m_center->clear();
        // The alert flag is lowered again straight after the call, so it cannot affect the checks
        // or the next row.
        isNotifyWindowOpen = row.alertOpen;
        prefs().managexpc->setChecked(row.on);
        prefs().changeManageXPC();
        isNotifyWindowOpen = false;
        // Only switching on with no alert open removes the XPC service, leaving 1 app; the other
        // two rows leave 2.
        EXPECT_EQ(int(controller().appsLibrary.size()), row.appsLeft);
        const auto posts = postsNamed(QStringLiteral("xpcOption"));
        // One post per call in every row, carrying the new state of the switch.
        ASSERT_EQ(posts.size(), 1);
        EXPECT_EQ(posts.at(0).userInfo, (QVariantMap{{QStringLiteral("automaticXPC"), row.on}}));
    }
}

TEST_F(PAPreferencesControllerTest, HidingSystemBinariesFiltersTheAppsView)
{
    // ls is flagged as a system binary and tool is not, so hiding system binaries should hide
    // exactly one row.
    auto system = addApp(QStringLiteral("ls"), QStringLiteral("/bin/ls"), 0);
    system->setAppIsSystemBinary(true);
    addApp(QStringLiteral("tool"), QStringLiteral("/opt/tool"), 0);
    auto& apps = *prefs().managedApps->appsLibraryController;
    // Arranges the view first, so the count of 2 reflects both new apps before the filter applies.
    apps.rearrangeObjects();
    ASSERT_EQ(apps.arrangedCount(), 2);
    prefs().hideSysBinariesBtn->click();
    EXPECT_EQ(apps.arrangedCount(), 1);
    // The filter changes only what the view arranges; the library itself still holds both apps.
    EXPECT_EQ(controller().appsLibrary.size(), 2u) << "hidden, still managed";
    prefs().hideSysBinariesBtn->click();
    EXPECT_EQ(apps.arrangedCount(), 2);
}

TEST_F(PAPreferencesControllerTest, AutomaticUpdatesKeepOneTimer)
{
    // The timer lives in the update controller that the preferences controller points to.
    PAUpdateController& update = *prefs().updatecontroller;
    prefs().autoUpdateBtn->setChecked(true);
    prefs().changeAutoupdate();
    TimerRef first = update.autoUpdateTimer;
    ASSERT_TRUE(first);
    // A second call while the box is on replaces the timer instead of adding one, and stops the
    // earlier one.
    prefs().changeAutoupdate();
    ASSERT_TRUE(update.autoUpdateTimer);
    EXPECT_NE(update.autoUpdateTimer, first);
    EXPECT_FALSE(first->isValid()) << "the earlier timer stops";
    prefs().autoUpdateBtn->setChecked(false);
    prefs().changeAutoupdate();
    // Switching off leaves no timer and stores false under "autoUpdate".
    EXPECT_FALSE(update.autoUpdateTimer);
    EXPECT_FALSE(first->isValid());
    EXPECT_FALSE(userDefaults().boolForKey(QStringLiteral("autoUpdate")));
}

// The refresh re-checks every app and publishes, behind earlier edits; while
// an alert is open the setting is stored but nothing is queued.
TEST_F(PAPreferencesControllerTest, VerifySignaturesRefreshesUnlessAnAlertIsOpen)
{
    // One managed app, so the refresh has something to re-check and publish.
    addApp(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), 1);
    // Draining first lets the posts caused by adding the app land before the baseline is counted.
    drainEvents();
    // The count of rule sets already published; each check below compares against it.
    const int before = postsNamed(QStringLiteral("newAppListReceived")).size();

    // With an alert open the click still stores the setting, but no post follows, even after
    // draining the events.
    isNotifyWindowOpen = true;
    prefs().verifySignature->click();
    EXPECT_TRUE(verifySignatures);
    drainEvents();
    EXPECT_EQ(postsNamed(QStringLiteral("newAppListReceived")).size(), before);
    isNotifyWindowOpen = false;

    // Switching off also triggers the refresh, and it waits its turn on the queue until one more
    // rule set is published.
    prefs().verifySignature->click();
    EXPECT_FALSE(verifySignatures);
    ASSERT_TRUE(waitForRuleSets(before + 1)) << "off refreshes too";
    EXPECT_EQ(sharedAppsLibrary.size(), 1u);
}

// The notice after a theme change, a sheet on the preferences window, until
// the user silences it.
TEST_F(PAPreferencesControllerTest, TheThemeNoticeUntilSilenced)
{
    const struct
    {
        // The state of the suppression key before the click: removed, stored false, or stored
        // true.
        const char* stored; // "absent", "false", "true"
        bool silenceNow;
        bool shown;
        bool storedAfter;
    } rows[] = {
        {"absent", false, true, false},
        {"false", false, true, false},
        {"false", true, true, true},
        {"true", false, false, true},
    };
    // The user-defaults key that holds the suppression choice of the theme notice.
    const QString key = QStringLiteral("DoNotDisplayWarningWhenChangingTheme");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        // Each row starts from the state it names, whatever the row before it stored.
        userDefaults().removeObjectForKey(key);
        if (qstrcmp(row.stored, "absent") != 0)
            userDefaults().setBool(qstrcmp(row.stored, "true") == 0, key);
        m_alerts->clear();
        // The next alert is answered with its first button, with the suppression box ticked or not
        // as the row says.
        m_alerts->queueAnswer(AlertFirstButtonReturn, row.silenceNow);
        // Choosing theme 1 stores it at once, whether or not the notice follows.
        prefs().themeMatrix->button(1)->click();
        EXPECT_EQ(currentTheme, 1);
        EXPECT_EQ(userDefaults().integerForKey(QStringLiteral("currentTheme")), 1);
        ASSERT_EQ(m_alerts->shown().size(), row.shown ? 1 : 0);
        if (row.shown) {
            EXPECT_EQ(m_alerts->shown().at(0).messageText, "Done");
            EXPECT_EQ(m_alerts->shown().at(0).informativeText, "Change will be effective at next login");
            EXPECT_TRUE(m_alerts->shown().at(0).showsSuppressionButton);
            // The notice is a sheet on the preferences window, not a box of its own.
            EXPECT_EQ(m_alerts->shownOn().at(0), prefs().prefsWindow.data());
        }
        // The stored choice becomes true only when the user ticks the box now or ticked it
        // earlier.
        EXPECT_EQ(userDefaults().boolForKey(key), row.storedAfter);
        // Checks row 0 again, so the next row's click on button 1 selects a different row.
        prefs().themeMatrix->button(0)->setChecked(true);
    }
}

// Opening the preferences: the theme rule on the window, and always the
// General tab.
TEST_F(PAPreferencesControllerTest, OpeningThemesTheWindowAndShowsGeneral)
{
    const struct
    {
        // Each row: the theme, the system look, and which of the two backgrounds the window must
        // get. Theme 0 gives white, theme 1 the dark palette, and theme 2 follows the system look.
        int theme;
        const char* system;
        bool dark;
        bool white;
    } rows[] = {{0, "dark", false, true},
                {1, "light", true, false},
                {2, "dark", true, false},
                {2, "light", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.theme << row.system);
        // Sets the system look seen by the app for this row and restores the variable when the
        // scope ends.
        ScopedEnvironmentVariable system("PALISOR_APPEARANCE", row.system);
        currentTheme = row.theme;
        // Switching to Logs first shows that opening the window goes back to General.
        prefs().tbLogs();
        EXPECT_EQ(prefs().prefsWindow->windowTitle(), "Logs Preferences");
        prefs().openPreferences();
        EXPECT_EQ(prefs().preferencesTabView->currentIndex(), 0);
        EXPECT_EQ(prefs().prefsWindow->windowTitle(), "General Preferences");
        EXPECT_TRUE(prefs().prefsWindow->isVisible());
        EXPECT_EQ(windowBackground() == QColor(Qt::white), row.white);
        EXPECT_EQ(windowBackground() == Appearance::darkPalette().color(QPalette::Window), row.dark);
        // Resets the palette, so the next row's check cannot pass on a colour left from this one.
        prefs().prefsWindow->setPalette(QPalette());
    }
    const QColor before = windowBackground();
    // A theme number outside 0 to 2: the window keeps the background it already has.
    currentTheme = 7;
    prefs().openPreferences();
    EXPECT_EQ(windowBackground(), before) << "a theme without meaning leaves the window as it is";
}

TEST_F(PAPreferencesControllerTest, TheTabsAndTheirTitles)
{
    const struct
    {
        // Each tab selector is a controller method taking a sender; the tests pass nullptr as the
        // sender.
        void (PAPreferencesController::*select)(QObject*);
        int index;
        const char* title;
    } rows[] = {
        {&PAPreferencesController::tbNotifications, 1, "Notifications Preferences"},
        {&PAPreferencesController::tbLogs, 2, "Logs Preferences"},
        {&PAPreferencesController::tbAppearance, 3, "Appearance Preferences"},
        {&PAPreferencesController::tbGeneral, 0, "General Preferences"},
    };
    // The rows visit the tabs out of order and end on General, so each row is a real change of tab
    // and title.
    for (const auto& row : rows) {
        (prefs().*row.select)(nullptr);
        EXPECT_EQ(prefs().preferencesTabView->currentIndex(), row.index);
        EXPECT_EQ(prefs().prefsWindow->windowTitle(), row.title);
    }
}

TEST_F(PAPreferencesControllerTest, TheAlertBackgroundColourIsStoredAndRestored)
{
    // Sets the colour well, then calls the handler with the well as its sender, as a user's pick
    // would.
    prefs().colorw->setColor(QColor(10, 20, 30));
    prefs().setNotificationBackgroundColor(prefs().colorw);
    EXPECT_EQ(notificationBackgroundColor(), QColor(10, 20, 30));
    // The colour is stored under "bgColor" through the app's own colour helpers.
    EXPECT_EQ(UserDefaultsPalisor::colorForKey(userDefaults(), QStringLiteral("bgColor")),
              QColor(10, 20, 30));
    // Restoring puts the system window colour into the setting, the well and the stored default
    // alike.
    prefs().restoreDefaultNotificationBackgroundColor();
    EXPECT_EQ(notificationBackgroundColor(), SystemColors::windowBackgroundColor());
    EXPECT_EQ(prefs().colorw->color(), SystemColors::windowBackgroundColor());
    EXPECT_EQ(UserDefaultsPalisor::colorForKey(userDefaults(), QStringLiteral("bgColor")),
              SystemColors::windowBackgroundColor());
}

// The commands of the configuration object reached from the window: their
// sheets hang on the preferences window and wait without holding anything.
TEST_F(PAPreferencesControllerTest, UninstallAndRotationAskOnThePreferencesWindow)
{
    // Held sheets stay pending until the test answers them.
    m_alerts->setHoldSheets(true);
    prefs().openPreferences();
    // The uninstall button is found by its object name among the window's children.
    prefs().prefsWindow->findChild<QAbstractButton*>(QStringLiteral("uninstallBtn"))->click();
    ASSERT_EQ(m_alerts->shown().size(), 1);
    EXPECT_EQ(m_alerts->shown().at(0).messageText, "Are you sure?");
    EXPECT_EQ(m_alerts->shownOn().at(0), prefs().prefsWindow.data());
    bool ran = false;
    // A barrier queued while the sheet waits must still run, which shows that the sheet holds
    // nothing on the queue.
    synchronizedQueue().asyncBarrier([&] { ran = true; });
    ASSERT_TRUE(processEventsUntil([&] { return ran; })) << "the queue keeps running under the sheet";
    // The second button closes the uninstall sheet, so only the rotation sheet below can be
    // pending.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));

    prefs().updateRotationBtn->click();
    // The rotation sheet may come after events are processed, so the test waits for the second
    // alert.
    ASSERT_TRUE(processEventsUntil([&] { return m_alerts->shown().size() == 2; }));
    EXPECT_EQ(m_alerts->shownOn().at(1), prefs().prefsWindow.data());
    m_alerts->answerPendingSheet(AlertFirstButtonReturn);
}

TEST_F(PAPreferencesControllerTest, TheRotationButtonShowsOnlyWithoutAnEntry)
{
    // Without a rotation entry on disk the button shows, so the user can add one.
    prefs().updatePreferencesGUI();
    EXPECT_FALSE(prefs().updateRotationBtn->isHidden());
    const QString path = PAConfiguration::rotationConfigurationPath();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes the configuration's own entry to the path it reads, so the next refresh finds the
    // entry and hides the button.
    file.write(configuration().logRotationEntry().toUtf8());
    file.close();
    prefs().updatePreferencesGUI();
    EXPECT_TRUE(prefs().updateRotationBtn->isHidden());
}

// The status and Tools menus open the window; the delegate knows it.
TEST_F(PAPreferencesControllerTest, TheMenusOpenThePreferences)
{
    // The app delegate and the controller share one window pointer.
    EXPECT_EQ(m_interface->appDelegate()->prefsWindow, prefs().prefsWindow);
    for (QAction* item : {controller().preferencesItem.data(), controller().toolsPreferencesItem.data()}) {
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), "Preferences...");
        // Hiding the window and moving to Appearance first shows that each menu item both shows
        // the window and returns to General.
        prefs().prefsWindow->hide();
        prefs().tbAppearance();
        item->trigger();
        EXPECT_TRUE(prefs().prefsWindow->isVisible());
        EXPECT_EQ(prefs().prefsWindow->windowTitle(), "General Preferences");
    }
}

// The window's own switches for alerts and logging act through the windows
// that own them, and follow those switches.
TEST_F(PAPreferencesControllerTest, TheSwitchesAndTheSoundMenuActThroughTheirOwners)
{
    // Both switches off, then a refresh, so each click below turns one of them on.
    enableNotifications = false;
    activateLogging = false;
    prefs().updatePreferencesGUI();
    // The alerts switch acts through its owner; the enabled sound box shows that the group
    // followed at once.
    prefs().toggleNotificationsBtn->click();
    EXPECT_TRUE(enableNotifications);
    EXPECT_TRUE(prefs().popSoundBtn->isEnabled());
    prefs().logApps->click();
    EXPECT_TRUE(activateLogging);
    // Turning logging on posts "loadKext" once.
    EXPECT_EQ(postsNamed(QStringLiteral("loadKext")).size(), 1);
    // A change made outside the window reaches the box without any refresh or click.
    activateLogging = false;
    EXPECT_FALSE(prefs().logApps->isChecked()) << "follows a change made elsewhere";

    reverseIPAddressInAppsPopover = false;
    prefs().toggleReverseIPAddress->click();
    EXPECT_TRUE(reverseIPAddressInAppsPopover);
    reverseIPAddressInAppsPopover = false;
    EXPECT_FALSE(prefs().toggleReverseIPAddress->isChecked());

    // Records the sounds played while it is alive.
    RecordingSoundPlayer sounds;
    PopUpButton* popUp = prefs().soundMenuBtn;
    // Item 12 of the pop-up is "Submarine" here; the test emits itemChosen itself to act as the
    // user's choice.
    popUp->selectItemAtIndex(12);
    emit popUp->itemChosen(12);
    EXPECT_EQ(soundName, "Submarine");
    // Choosing the sound also plays its file once.
    EXPECT_EQ(sounds.played(), QStringList{"Submarine.aiff"}) << "the chosen sound is heard";
}

// Pictures of each tab in the light and the dark look, for a reviewer.
TEST_F(PAPreferencesControllerTest, ScreenshotsOfEachTabInBothLooks)
{
    // The pictures go under the test build folder, which the folder creation below makes if it is
    // missing.
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // Every switch on, so that every control is drawn enabled; theme 2 makes the window follow the
    // system look set below.
    enableNotifications = true;
    activateLogging = true;
    currentTheme = 2;
    const char* tabs[] = {"general", "notifications", "logs", "appearance"};
    // Parallel to tabs: entry i selects the tab that is named in tabs[i].
    void (PAPreferencesController::*select[])(QObject*) = {
        &PAPreferencesController::tbGeneral, &PAPreferencesController::tbNotifications,
        &PAPreferencesController::tbLogs, &PAPreferencesController::tbAppearance};
    for (const char* look : {"light", "dark"}) {
        ScopedEnvironmentVariable system("PALISOR_APPEARANCE", look);
        prefs().openPreferences();
        for (int i = 0; i < 4; ++i) {
            (prefs().*select[i])(nullptr);
            // Lets the layout of the new tab settle before the window is grabbed.
            QCoreApplication::processEvents();
            const QPixmap picture = prefs().prefsWindow->grab();
            ASSERT_FALSE(picture.isNull());
            EXPECT_TRUE(picture.save(
                folder +
                QStringLiteral("/preferences-%1-%2.png").arg(QLatin1String(tabs[i]), QLatin1String(look))));
        }
    }
}
