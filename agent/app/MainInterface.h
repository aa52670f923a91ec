#pragma once

#include <QObject>

#include <memory>

class PAConfiguration;
class PAOpenAlerts;
class PAConnectionController;
class PAController;
class PAExclusionController;
class PAFlagsController;
class PAManagedRecordsController;
class PAPreferencesController;
class PAPresetsController;
class PAUpdateController;
class PAHelpController;
class PAWebManual;
class ManualViewerProcess;
class QWidget;
class PAWorkQueues;
class BridgeClassPalisor;
class PANotifyController;
class StartSocket;
class Socketcon;
class managesocketagent;
class PAObserveFileLogs;
class PARequestRoad;
class AppDelegate;
class PAInstaller;
class PACustomPresetsWindowController;
class PAWizardController;
class PATolvaneController;
class PALocationController;

// The composition root: creates the agent's long-lived objects, connects their
// outlets and wakes them, as the main interface file does when the
// application starts. The objects live as long as this does.
class MainInterface : public QObject
{
    Q_OBJECT

public:
    explicit MainInterface(QObject* parent = nullptr);
    ~MainInterface() override;

    // The worker pools the agent's objects run their off-thread work on.
    PAWorkQueues& workQueues() const { return *m_workQueues; }
    PAController* palisorController() const { return m_palisorController; }
    PAConfiguration* configuration() const { return m_configuration; }
    PAExclusionController* exclusionController() const { return m_exclusionController; }
    PAManagedRecordsController* recordsController() const { return m_recordsController; }
    PAPreferencesController* preferencesController() const { return m_preferencesController; }
    PAUpdateController* updateController() const { return m_updateController; }
    PAConnectionController* connectionController() const { return m_connectionController; }
    PAPresetsController* presetsController() const { return m_presetsController; }
    PARequestRoad* requestRoad() const { return m_requestRoad; }
    managesocketagent* socketAgent() const { return m_socketAgent; }
    StartSocket* startSocket() const { return m_startSocket; }
    BridgeClassPalisor* bridge() const { return m_bridge; }
    Socketcon* socketcon() const { return m_socketcon; }
    PANotifyController* notifyController() const { return m_notifyController; }
    PAObserveFileLogs* logKeeper() const { return m_logKeeper; }
    PAInstaller* installer() const { return m_installer; }
    AppDelegate* appDelegate() const { return m_appDelegate; }
    PACustomPresetsWindowController* customPresetsController() const { return m_customPresetsController; }
    PAWizardController* wizardController() const { return m_wizardController; }
    PAFlagsController* flagsController() const { return m_flagsController; }
    PATolvaneController* tolvaneController() const { return m_tolvaneController; }
    PALocationController* locationController() const { return m_locationController; }
    PAHelpController* helpController() const { return m_helpController; }
    PAWebManual* webManual() const { return m_webManual; }
    ManualViewerProcess* manualWindow() const { return m_manualWindow; }

private:
    void m_connectConfiguration();
    void m_connectWizard();
    void m_connectPreferences();
    void m_connectLock();
    void m_endOpenAlerts();

    // In the order they are made: each gets the ones above it that it needs.
    // The pools and the table of open alerts outlive every object here.
    const std::unique_ptr<PAWorkQueues> m_workQueues;
    const std::unique_ptr<PAOpenAlerts> m_openAlerts;
    PAConfiguration* m_configuration;
    PAPreferencesController* m_preferencesController;
    PAUpdateController* m_updateController;
    PAExclusionController* m_exclusionController;
    PAManagedRecordsController* m_recordsController;
    PAController* m_palisorController;
    PAConnectionController* m_connectionController;
    PAPresetsController* m_presetsController;
    PAWizardController* m_wizardController;
    PARequestRoad* m_requestRoad;
    managesocketagent* m_socketAgent;
    StartSocket* m_startSocket;
    PANotifyController* m_notifyController;
    BridgeClassPalisor* m_bridge;
    Socketcon* m_socketcon;
    PAObserveFileLogs* m_logKeeper;
    PAInstaller* m_installer;
    PACustomPresetsWindowController* m_customPresetsController;
    AppDelegate* m_appDelegate;
    PAFlagsController* m_flagsController;
    PATolvaneController* m_tolvaneController;
    // Watches the network location from start, whether or not the presets
    // window was ever opened.
    PALocationController* m_locationController;
    PAHelpController* m_helpController;
    PAWebManual* m_webManual;
    // The manual window, shown by a viewer program of its own, which ends
    // with the interface.
    ManualViewerProcess* m_manualWindow;
};
