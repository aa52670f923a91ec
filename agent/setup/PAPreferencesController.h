#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <memory>

class ColorWell;
class PAConfiguration;
class PAManagedApps;
class PAUpdateController;
class PopUpButton;
class RadioMatrix;

namespace Ui {
class PAPreferencesController;
}

// The preferences window's controller. Each control shows one setting; a
// change is written at once into the setting (and, for the settings kept
// outside the configuration, into the user defaults), with the few further
// effects some of them have. The window is built with the controller; the
// collaborators arrive from the composition root.
class PAPreferencesController : public QObject
{
    Q_OBJECT

public:
    explicit PAPreferencesController(QObject* parent = nullptr);
    ~PAPreferencesController() override;

    QPointer<QWidget> prefsWindow;
    // Rotation check, uninstaller and publishing.
    QPointer<PAConfiguration> palisorconfiguration;
    // The main window's managed apps: the system-binaries filter and the
    // signature refresh act on them.
    QPointer<PAManagedApps> managedApps;
    QPointer<PAUpdateController> updatecontroller;

    // Outlets of the preferences window.
    QPointer<QAbstractButton> toggleReverseIPAddress;
    QPointer<QAbstractButton> toggleNotificationsBtn;
    QPointer<QLabel> notificationsTimeoutLabel;
    QPointer<QAbstractSlider> notificationsTimeoutSlider;
    QPointer<QAbstractButton> manageRoot;
    QPointer<QAbstractButton> logApps;
    QPointer<QAbstractSlider> logTimeoutSlider;
    QPointer<QLabel> logTimeoutLabel;
    QPointer<QAbstractButton> autoUpdateBtn;
    // The alert settings, usable only while alerts are on.
    QPointer<QAbstractButton> popSoundBtn;
    QPointer<PopUpButton> soundMenuBtn;
    QPointer<RadioMatrix> timeoutMatrix;
    QPointer<QAbstractButton> timeoutTemporary;
    QPointer<QAbstractButton> managexpc;
    QPointer<QAbstractButton> logToFile;
    // Shown while the agent's log has no rotation entry.
    QPointer<QAbstractButton> updateRotationBtn;
    QPointer<QLabel> logFilePathLabel;
    QPointer<QAbstractButton> warnOnLocationChange;
    QPointer<QAbstractButton> splashScreen;
    QPointer<QAbstractButton> verifySignature;
    QPointer<QTabWidget> preferencesTabView;
    QPointer<RadioMatrix> purgeMatrix;
    QPointer<QAbstractButton> hideSysBinariesBtn;
    QPointer<QAbstractButton> enableTolvaneInteractionBtn;
    QPointer<ColorWell> colorw;
    QPointer<RadioMatrix> themeMatrix;
    QPointer<QAbstractButton> displayPopoverBg;

    void enableNotificationsOption();
    void disableNotificationsOption();
    void enableLogsOptions();
    void disableLogsOptions();
    // Every control shows its setting again; also after each load, whether
    // or not the window is open.
    void updatePreferencesGUI();
    void setNotificationBackgroundColor(QObject* sender = nullptr);
    void restoreDefaultNotificationBackgroundColor(QObject* sender = nullptr);
    // Opens the window on its General tab, themed and showing the settings.
    void openPreferences(QObject* sender = nullptr);

    void changeDisplayPopoverBg(QObject* sender = nullptr);
    void changeManageRoot(QObject* sender = nullptr);
    void changeManageXPC(QObject* sender = nullptr);
    void changeWarnSwitchConf(QObject* sender = nullptr);
    void changeVerifySign(QObject* sender = nullptr);
    void changeHideSysBinaries(QObject* sender = nullptr);
    void changeTolvaneInteraction(QObject* sender = nullptr);
    void changeDisplaySplash(QObject* sender = nullptr);
    void changeAutoupdate(QObject* sender = nullptr);
    void changeNotifSound(QObject* sender = nullptr);
    void changeNotifTimeout(int seconds);
    void changeExpireBehavior(QObject* sender = nullptr);
    // The log time-out slider: whole seconds into connectionsTTL.
    void changeLogsTimeout(int seconds);
    void changeLogToFile(QObject* sender = nullptr);
    void changeThemeMatrix(QObject* sender = nullptr);

    void tbGeneral(QObject* sender = nullptr);
    void tbNotifications(QObject* sender = nullptr);
    void tbLogs(QObject* sender = nullptr);
    void tbAppearance(QObject* sender = nullptr);

    // Every managed app's signature checked again and the rule set published,
    // behind earlier edits; nothing while a connection alert is open.
    void clickVerifySignatureBtn(QObject* sender = nullptr);
    void refreshAllSignatures();

    // "rootPermissions" {"prefsBlockRoot"} and "xpcOption" {"automaticXPC"}
    // to the daemon, at once.
    void sendToDaemonManageRootOption();
    void sendToDaemonManageXPCOption();

signals:
    void preferencesChanged();
    // Automatic XPC handling was switched on: the managed XPC services go.
    void xpcServicesRemovalWanted();
    // The controls the window shows for switches other windows own.
    void notificationsSwitchClicked();
    void loggingSwitchClicked(bool on);

private:
    void m_buildWindow();
    void m_connectControls();
    void m_selectTab(int index, const QString& title);
    void m_setNotificationsOptionsEnabled(bool enabled);
    void m_setLogsOptionsEnabled(bool enabled);
    void m_postDaemonOption(bool value, const QString& name, const QString& key);

    std::unique_ptr<Ui::PAPreferencesController> ui;
};
