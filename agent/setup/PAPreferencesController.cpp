/*
 * Builds the preferences window from its form and ties each control to the shared settings. Most
 * handlers write the global setting and its userDefaults key, while the root and XPC options are
 * posted to the daemon as distributed notifications instead. updatePreferencesGUI does the reverse
 * and copies every setting into its control with the control's signals blocked, so showing a value
 * never writes it back. openPreferences applies the theme, selects the General tab, refreshes the
 * controls and shows the window. The window must be built before the controls are connected, which
 * is the order the constructor keeps.
 */
#include "setup/PAPreferencesController.h"

#include "core/PAConfiguration.h"
#include "core/PAManagedApps.h"
#include "core/PARange.h"
#include "core/PARuleLists.h"
#include "core/PASettingsTable.h"
#include "core/SharedState.h"
#include "core/UserDefaultsPalisor.h"
#include "platform/AlertPresenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/SystemColors.h"
#include "platform/widgets/Appearance.h"
#include "platform/widgets/ColorWell.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/RadioMatrix.h"
#include "platform/widgets/WindowPlacement.h"
#include "setup/PAUpdateController.h"
#include "ui_PAPreferencesController.h"

#include <QDir>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>

#include <cmath>

namespace {

// Both flags together: delivered at once, and to every login session.
constexpr int kDeliverToAllSessions =
    DistributedNotificationCenter::DeliverImmediately | DistributedNotificationCenter::PostToAllSessions;

// A missing button reads as off.
bool isOn(const QAbstractButton* button)
{
    return button && button->isChecked();
}

void setOn(QAbstractButton* button, bool on)
{
    // Signals are blocked, so a value shown by the code is not taken as the user's change.
    if (button) {
        const QSignalBlocker quiet(button);
        button->setChecked(on);
    }
}

// What a file may give a duration, as the settings table says; the table is
// the one place the ranges are written down.
PARange rangeOfSetting(const char* name)
{
    // The first row with this name that has a range wins. A name with no ranged row falls back to
    // the timer range.
    for (const PASetting& row : PASettings::table())
        if (qstrcmp(row.name, name) == 0 && row.range)
            return *row.range;
    return PARange::timerSeconds();
}

// Whole seconds of a duration, within its setting's range, so that a value a
// file gave (or a later change) never overflows the conversion. NaN is the
// range's low end.
int wholeSeconds(double seconds, const char* setting)
{
    const PARange range = rangeOfSetting(setting);
    // Say the range were 5 to 60: 75 gives 60, -3 and NaN give 5, and 12.9 passes and is truncated
    // to 12.
    if (!range.contains(seconds))
        seconds = std::isnan(seconds) || seconds < range.minimum ? range.minimum : range.maximum;
    return static_cast<int>(std::trunc(seconds));
}

// The slider shows the duration as near as its own range goes; its label
// says the duration in effect. Nothing is written back: a value from a file
// beyond the slider's end stays in effect until the user moves the slider.
void showSeconds(QAbstractSlider* slider, QLabel* label, double seconds, const char* setting)
{
    // The label gets the clamped whole value. The slider may clamp it further to its own range,
    // but its blocked signal keeps that clamped value from reaching changeNotifTimeout or
    // changeLogsTimeout.
    const int whole = wholeSeconds(seconds, setting);
    if (slider) {
        const QSignalBlocker quiet(slider);
        slider->setValue(whole);
    }
    if (label)
        label->setText(QString::number(whole));
}

} // namespace

PAPreferencesController::PAPreferencesController(QObject* parent)
    : QObject(parent)
    , ui(std::make_unique<Ui::PAPreferencesController>())
{
    // Must come first: m_connectControls uses the form's widgets and the three matrices made here.
    m_buildWindow();
    m_connectControls();
}

PAPreferencesController::~PAPreferencesController()
{
    // The window has no parent, so this object does not own it and deletes it here. If it is
    // already gone, the QPointer gives null and nothing is deleted.
    delete prefsWindow.data();
}

void PAPreferencesController::m_buildWindow()
{
    // A window of its own: closing the main window leaves it, and closing it
    // only hides it.
    auto* window = new QWidget(nullptr, Qt::Window);
    ui->setupUi(window);
    prefsWindow = window;
    preferencesTabView = ui->preferencesTabView;
    // The toolbar above picks the tab and names the window after it; its
    // button of the tab shown stays pressed.
    preferencesTabView->tabBar()->hide();
    // Checkable and auto-exclusive, so checking one toolbar button unchecks the others that share
    // its parent.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(ui->tbGeneralBtn),
          static_cast<QAbstractButton*>(ui->tbNotificationsBtn), static_cast<QAbstractButton*>(ui->tbLogsBtn),
          static_cast<QAbstractButton*>(ui->tbAppearanceBtn)}) {
        button->setCheckable(true);
        button->setAutoExclusive(true);
    }

    // Public outlets pointing at the form's widgets, for code outside this class.
    manageRoot = ui->manageRoot;
    managexpc = ui->managexpc;
    warnOnLocationChange = ui->warnOnLocationChange;
    verifySignature = ui->verifySignature;
    hideSysBinariesBtn = ui->hideSysBinariesBtn;
    enableTolvaneInteractionBtn = ui->enableTolvaneInteractionBtn;
    splashScreen = ui->splashScreen;
    autoUpdateBtn = ui->autoUpdateBtn;
    toggleNotificationsBtn = ui->toggleNotificationsBtn;
    popSoundBtn = ui->popSoundBtn;
    soundMenuBtn = ui->soundMenuBtn;
    notificationsTimeoutSlider = ui->notificationsTimeoutSlider;
    notificationsTimeoutLabel = ui->notificationsTimeoutLabel;
    timeoutTemporary = ui->timeoutTemporary;
    colorw = ui->colorw;
    logApps = ui->logApps;
    logTimeoutSlider = ui->logTimeoutSlider;
    logTimeoutLabel = ui->logTimeoutLabel;
    logToFile = ui->logToFile;
    logFilePathLabel = ui->logFilePathLabel;
    updateRotationBtn = ui->updateRotationBtn;
    displayPopoverBg = ui->displayPopoverBg;
    toggleReverseIPAddress = ui->toggleReverseIPAddress;

    // Row 0 blocks, row 1 passes: the row is the setting.
    timeoutMatrix = new RadioMatrix(window);
    // Row order matters: changeExpireBehavior reads row 0 as block, and updatePreferencesGUI
    // selects row 1 for pass.
    timeoutMatrix->addRow(ui->timeoutBlockRow);
    timeoutMatrix->addRow(ui->timeoutPassRow);
    purgeMatrix = new RadioMatrix(window);
    // The selected row's index is stored as dbPurgeOption as it is, so these three rows keep that
    // order.
    for (QAbstractButton* row : {ui->purgeRow0, ui->purgeRow1, ui->purgeRow2})
        purgeMatrix->addRow(row);
    themeMatrix = new RadioMatrix(window);
    // The row index is stored as currentTheme, so the order light, dark, system is the stored
    // value.
    for (QAbstractButton* row : {ui->themeLight, ui->themeDark, ui->themeSystem})
        themeMatrix->addRow(row);

    // The colour panel is modal to this window only.
    colorw->setPanelParent(window);
}

void PAPreferencesController::m_connectControls()
{
    // Each handler takes its sender as a QObject*; the lambda passes the clicked button itself.
    auto clicked = [this](QAbstractButton* button, void (PAPreferencesController::*action)(QObject*)) {
        connect(button, &QAbstractButton::clicked, this, [this, button, action] { (this->*action)(button); });
    };
    clicked(ui->tbGeneralBtn, &PAPreferencesController::tbGeneral);
    clicked(ui->tbNotificationsBtn, &PAPreferencesController::tbNotifications);
    clicked(ui->tbLogsBtn, &PAPreferencesController::tbLogs);
    clicked(ui->tbAppearanceBtn, &PAPreferencesController::tbAppearance);

    clicked(ui->displayPopoverBg, &PAPreferencesController::changeDisplayPopoverBg);
    clicked(ui->manageRoot, &PAPreferencesController::changeManageRoot);
    clicked(ui->managexpc, &PAPreferencesController::changeManageXPC);
    clicked(ui->warnOnLocationChange, &PAPreferencesController::changeWarnSwitchConf);
    clicked(ui->verifySignature, &PAPreferencesController::changeVerifySign);
    clicked(ui->hideSysBinariesBtn, &PAPreferencesController::changeHideSysBinaries);
    clicked(ui->enableTolvaneInteractionBtn, &PAPreferencesController::changeTolvaneInteraction);
    clicked(ui->splashScreen, &PAPreferencesController::changeDisplaySplash);
    clicked(ui->autoUpdateBtn, &PAPreferencesController::changeAutoupdate);
    clicked(ui->popSoundBtn, &PAPreferencesController::changeNotifSound);
    clicked(ui->timeoutTemporary, &PAPreferencesController::changeExpireBehavior);
    clicked(ui->logToFile, &PAPreferencesController::changeLogToFile);
    clicked(ui->refreshSignaturesBtn, &PAPreferencesController::clickVerifySignatureBtn);
    clicked(ui->restoreColorBtn, &PAPreferencesController::restoreDefaultNotificationBackgroundColor);
    // Both the matrix and the temporary checkbox lead to changeExpireBehavior, which reads both
    // controls each time.
    connect(timeoutMatrix, &RadioMatrix::rowClicked, this, [this] { changeExpireBehavior(timeoutMatrix); });
    connect(themeMatrix, &RadioMatrix::rowClicked, this, [this] { changeThemeMatrix(themeMatrix); });
    // The purge row goes straight into the global setting and its userDefaults key, with no
    // handler method.
    connect(purgeMatrix, &RadioMatrix::rowClicked, this, [](int row) {
        dbPurgeOption = row;
        userDefaults().setInteger(row, QStringLiteral("dbPurgeOption"));
    });
    connect(ui->colorw, &ColorWell::colorPicked, this, [this] { setNotificationBackgroundColor(colorw); });
    // The sliders' signals are quiet while the window shows a setting, so
    // only the user's moves (mouse or keys) write it.
    connect(ui->notificationsTimeoutSlider, &QAbstractSlider::valueChanged, this,
            &PAPreferencesController::changeNotifTimeout);
    connect(ui->logTimeoutSlider, &QAbstractSlider::valueChanged, this,
            &PAPreferencesController::changeLogsTimeout);

    // Controls for switches that other windows own: the switch acts, and
    // the control follows the setting, whoever changed it.
    connect(ui->toggleNotificationsBtn, &QAbstractButton::clicked, this,
            &PAPreferencesController::notificationsSwitchClicked);
    connect(ui->logApps, &QAbstractButton::clicked, this, &PAPreferencesController::loggingSwitchClicked);
    // Only the shared setting is changed here; the follow below keeps the control in step with it.
    connect(ui->toggleReverseIPAddress, &QAbstractButton::clicked, this,
            [](bool on) { reverseIPAddressInAppsPopover = on; });
    // Whenever these settings change, from this window or another, the two switches are re-checked
    // quietly to match.
    PASettingsTable::follow(this, {enableNotifications.name(), activateLogging.name()}, [this] {
        setOn(toggleNotificationsBtn, enableNotifications);
        setOn(logApps, activateLogging);
    });
    PASettingsTable::follow(this, {reverseIPAddressInAppsPopover.name()},
                            [this] { setOn(toggleReverseIPAddress, reverseIPAddressInAppsPopover); });

    // The commands that belong to the configuration object; their sheets
    // hang on this window.
    connect(ui->updateRotationBtn, &QAbstractButton::clicked, this, [this] {
        // Without a connected configuration, both commands do nothing.
        if (palisorconfiguration)
            palisorconfiguration->updateLogsRotationSettings(prefsWindow);
    });
    connect(ui->uninstallBtn, &QAbstractButton::clicked, this, [this] {
        if (palisorconfiguration)
            palisorconfiguration->uninstall(prefsWindow);
    });
}

// ---------------------------------------------------------------- option groups

void PAPreferencesController::m_setNotificationsOptionsEnabled(bool enabled)
{
    // Every control is null-checked, so a form lacking one still works. Every row of the timeout
    // matrix follows the switch.
    if (popSoundBtn)
        popSoundBtn->setEnabled(enabled);
    if (soundMenuBtn)
        soundMenuBtn->setEnabled(enabled);
    if (notificationsTimeoutSlider)
        notificationsTimeoutSlider->setEnabled(enabled);
    if (timeoutMatrix)
        for (int row = 0; row < timeoutMatrix->numberOfRows(); ++row)
            timeoutMatrix->setRowEnabled(row, enabled);
}

void PAPreferencesController::enableNotificationsOption()
{
    m_setNotificationsOptionsEnabled(true);
}

void PAPreferencesController::disableNotificationsOption()
{
    m_setNotificationsOptionsEnabled(false);
}

void PAPreferencesController::m_setLogsOptionsEnabled(bool enabled)
{
    // The log options follow the logging switch in the same way.
    if (logTimeoutSlider)
        logTimeoutSlider->setEnabled(enabled);
    if (logToFile)
        logToFile->setEnabled(enabled);
}

void PAPreferencesController::enableLogsOptions()
{
    m_setLogsOptionsEnabled(true);
}

void PAPreferencesController::disableLogsOptions()
{
    m_setLogsOptionsEnabled(false);
}

// ---------------------------------------------------------------- refresh and opening

void PAPreferencesController::updatePreferencesGUI()
{
    // The rotation button is shown only while checkRotationSettings reports false.
    if (updateRotationBtn && palisorconfiguration)
        updateRotationBtn->setVisible(!palisorconfiguration->checkRotationSettings());
    if (logFilePathLabel)
        logFilePathLabel->setText(QStringLiteral("Log file path: ") + PAConfiguration::pathForLog());
    if (themeMatrix)
        themeMatrix->selectCellAtRow(currentTheme);
    setOn(displayPopoverBg, displayAppRulePopoverBackground);
    setOn(toggleNotificationsBtn, enableNotifications);
    // The notification options are enabled or greyed out after the switch is shown, so they match
    // it.
    if (enableNotifications)
        enableNotificationsOption();
    else
        disableNotificationsOption();
    setOn(toggleReverseIPAddress, reverseIPAddressInAppsPopover);
    // Durations go through showSeconds, so a value from a file outside its range is shown clamped
    // but not rewritten.
    showSeconds(notificationsTimeoutSlider, notificationsTimeoutLabel, notificationsTimeOut,
                notificationsTimeOut.name());
    showSeconds(logTimeoutSlider, logTimeoutLabel, connectionsTTL, connectionsTTL.name());
    setOn(manageRoot, prefsBlockRoot);
    setOn(logApps, activateLogging);
    // The log options follow activateLogging, just as the notification options follow
    // enableNotifications.
    if (activateLogging)
        enableLogsOptions();
    else
        disableLogsOptions();
    setOn(autoUpdateBtn, autoupdate);
    setOn(popSoundBtn, popSound);
    if (soundMenuBtn)
        soundMenuBtn->selectItemWithTitle(soundName);
    if (timeoutMatrix)
        timeoutMatrix->selectCellAtRow(passAppWhenNotificationExpires ? 1 : 0);
    setOn(timeoutTemporary, passOrBlockTemp);
    setOn(managexpc, automaticXPC);
    setOn(logToFile, loggaSuFile);
    setOn(warnOnLocationChange, displayAlertWhenSwitchingLocationAwarenessPreset);
    setOn(splashScreen, displaySplashScreenAtStart);
    setOn(verifySignature, verifySignatures);
    if (purgeMatrix)
        purgeMatrix->selectCellAtRow(dbPurgeOption);
    setOn(hideSysBinariesBtn, hideSystemBinaries);
    setOn(enableTolvaneInteractionBtn, enableTolvaneInteraction);
    if (colorw)
        colorw->setColor(notificationBackgroundColor());
    // Emitted once, after every control has been refreshed.
    emit preferencesChanged();
}

void PAPreferencesController::openPreferences(QObject*)
{
    // After the window has been deleted, opening does nothing.
    if (!prefsWindow)
        return;
    Appearance::applyTheme(prefsWindow, currentTheme);
    // The window always opens on the General tab, whichever tab was shown last.
    tbGeneral();
    updatePreferencesGUI();
    showOnScreen(prefsWindow);
}

void PAPreferencesController::m_selectTab(int index, const QString& title)
{
    if (preferencesTabView)
        preferencesTabView->setCurrentIndex(index);
    // Listed in tab order, so each index picks its own toolbar button. An index outside 0 to 3
    // still changes the tab and title but checks no button.
    const QList<QAbstractButton*> buttons = {ui->tbGeneralBtn, ui->tbNotificationsBtn, ui->tbLogsBtn,
                                             ui->tbAppearanceBtn};
    if (index >= 0 && index < buttons.size())
        buttons.at(index)->setChecked(true);
    if (prefsWindow)
        prefsWindow->setWindowTitle(title);
}

void PAPreferencesController::tbGeneral(QObject*)
{
    m_selectTab(0, QStringLiteral("General Preferences"));
}

void PAPreferencesController::tbNotifications(QObject*)
{
    m_selectTab(1, QStringLiteral("Notifications Preferences"));
}

void PAPreferencesController::tbLogs(QObject*)
{
    m_selectTab(2, QStringLiteral("Logs Preferences"));
}

void PAPreferencesController::tbAppearance(QObject*)
{
    m_selectTab(3, QStringLiteral("Appearance Preferences"));
}

// ---------------------------------------------------------------- alert background

void PAPreferencesController::setNotificationBackgroundColor(QObject* sender)
{
    // Only a colour well with a valid colour is taken; anything else leaves the setting as it was.
    auto* well = qobject_cast<ColorWell*>(sender);
    if (!well || !well->color().isValid())
        return;
    // notificationBackgroundColor() gives the setting itself, so this assignment changes it before
    // it is saved under "bgColor".
    notificationBackgroundColor() = well->color();
    UserDefaultsPalisor::setColor(userDefaults(), notificationBackgroundColor(), QStringLiteral("bgColor"));
}

void PAPreferencesController::restoreDefaultNotificationBackgroundColor(QObject*)
{
    notificationBackgroundColor() = SystemColors::windowBackgroundColor();
    UserDefaultsPalisor::setColor(userDefaults(), notificationBackgroundColor(), QStringLiteral("bgColor"));
    // The well is set by hand, because the restored colour was not picked in it.
    if (colorw)
        colorw->setColor(notificationBackgroundColor());
}

// ---------------------------------------------------------------- the settings

void PAPreferencesController::changeDisplayPopoverBg(QObject*)
{
    displayAppRulePopoverBackground = isOn(displayPopoverBg);
    userDefaults().setBool(displayAppRulePopoverBackground,
                           QStringLiteral("displayAppRulePopoverBackground"));
}

void PAPreferencesController::changeManageRoot(QObject*)
{
    prefsBlockRoot = isOn(manageRoot);
    // The setting is posted to the daemon, and no userDefaults key is written here.
    sendToDaemonManageRootOption();
}

void PAPreferencesController::changeManageXPC(QObject*)
{
    automaticXPC = isOn(managexpc);
    // Removal is requested only when the option is turned on; the option is posted either way.
    if (automaticXPC)
        emit xpcServicesRemovalWanted();
    sendToDaemonManageXPCOption();
}

void PAPreferencesController::changeWarnSwitchConf(QObject*)
{
    displayAlertWhenSwitchingLocationAwarenessPreset = isOn(warnOnLocationChange);
    userDefaults().setBool(displayAlertWhenSwitchingLocationAwarenessPreset,
                           QStringLiteral("displayAlertWhenSwitchingLocationAwarenessPreset"));
}

void PAPreferencesController::changeVerifySign(QObject*)
{
    verifySignatures = isOn(verifySignature);
    userDefaults().setBool(verifySignatures, QStringLiteral("verifySignatures"));
    // The refresh runs after the new setting is stored, so it follows the new choice.
    refreshAllSignatures();
}

void PAPreferencesController::changeHideSysBinaries(QObject*)
{
    hideSystemBinaries = isOn(hideSysBinariesBtn);
    userDefaults().setBool(hideSystemBinaries, QStringLiteral("hideSystemBinaries"));
    // The setting is stored even when managedApps is not connected; only the list update is
    // skipped.
    if (!managedApps)
        return;
    // Turning the option off clears the list's filter, which shows every app again.
    if (hideSystemBinaries)
        managedApps->hideSystemBinariesIfWanted();
    else
        managedApps->appsLibraryController->setFilterPredicate(nullptr);
}

void PAPreferencesController::changeTolvaneInteraction(QObject*)
{
    enableTolvaneInteraction = isOn(enableTolvaneInteractionBtn);
    userDefaults().setBool(enableTolvaneInteraction, QStringLiteral("enableTolvaneInteraction"));
}

void PAPreferencesController::changeDisplaySplash(QObject*)
{
    displaySplashScreenAtStart = isOn(splashScreen);
    userDefaults().setBool(displaySplashScreenAtStart, QStringLiteral("displaySplashScreenAtStart"));
}

void PAPreferencesController::changeAutoupdate(QObject*)
{
    autoupdate = isOn(autoUpdateBtn);
    // The update controller follows the new setting before it is saved.
    if (updatecontroller)
        updatecontroller->followAutoupdate();
    userDefaults().setBool(autoupdate, QStringLiteral("autoUpdate"));
}

void PAPreferencesController::changeNotifSound(QObject*)
{
    // Only the shared setting changes; no userDefaults key is written here.
    popSound = isOn(popSoundBtn);
}

void PAPreferencesController::changeNotifTimeout(int seconds)
{
    // Only the user's moves get here, because the slider's signal is blocked while a setting is
    // shown.
    notificationsTimeOut = seconds;
    if (notificationsTimeoutLabel)
        notificationsTimeoutLabel->setText(QString::number(seconds));
}

void PAPreferencesController::changeExpireBehavior(QObject*)
{
    // No row chosen counts as passing, as row 1 does.
    passAppWhenNotificationExpires = !timeoutMatrix || timeoutMatrix->selectedRow() != 0;
    // The temporary checkbox is read on every call, so a click on either control stores both
    // values.
    passOrBlockTemp = isOn(timeoutTemporary);
}

void PAPreferencesController::changeLogsTimeout(int seconds)
{
    connectionsTTL = seconds;
    if (logTimeoutLabel)
        logTimeoutLabel->setText(QString::number(seconds));
}

void PAPreferencesController::changeLogToFile(QObject*)
{
    loggaSuFile = isOn(logToFile);
}

void PAPreferencesController::changeThemeMatrix(QObject*)
{
    if (!themeMatrix)
        return;
    // The theme is stored before the alert, whatever the user answers.
    currentTheme = themeMatrix->selectedRow();
    userDefaults().setInteger(currentTheme, QStringLiteral("currentTheme"));
    const QString silenced = QStringLiteral("DoNotDisplayWarningWhenChangingTheme");
    // Once the user has ticked the suppression box, later theme changes store the theme silently.
    if (userDefaults().boolForKey(silenced))
        return;
    Alert alert;
    alert.messageText = QStringLiteral("Done");
    alert.informativeText = QStringLiteral("Change will be effective at next login");
    alert.icon = QStringLiteral("palisor");
    alert.showsSuppressionButton = true;
    AlertPresenter::shared().beginSheet(alert, prefsWindow, [silenced](AlertResult result) {
        // Only a ticked suppression box is stored; any button closes the sheet without other
        // effect.
        if (result.suppressionChecked)
            userDefaults().setBool(true, silenced);
    });
}

// ---------------------------------------------------------------- signatures

void PAPreferencesController::clickVerifySignatureBtn(QObject*)
{
    refreshAllSignatures();
}

void PAPreferencesController::refreshAllSignatures()
{
    // The queue is suspended behind the alert: the user asks again later.
    if (isNotifyWindowOpen)
        return;
    // Without a connected managedApps there is nothing to refresh.
    if (managedApps)
        managedApps->refreshSignaturesAndPublish();
}

// ---------------------------------------------------------------- daemon options

void PAPreferencesController::m_postDaemonOption(bool value, const QString& name, const QString& key)
{
    // The option goes as a one-pair dictionary under `key`, with the notification name telling the
    // daemon which option it is.
    DistributedNotificationCenter::defaultCenter().postNotificationName(
        name, QStringLiteral("zz.tolvane"), QVariantMap{{key, value}}, kDeliverToAllSessions);
}

void PAPreferencesController::sendToDaemonManageRootOption()
{
    m_postDaemonOption(prefsBlockRoot, QStringLiteral("rootPermissions"), QStringLiteral("prefsBlockRoot"));
}

void PAPreferencesController::sendToDaemonManageXPCOption()
{
    m_postDaemonOption(automaticXPC, QStringLiteral("xpcOption"), QStringLiteral("automaticXPC"));
}
