#include "app/MainInterface.h"

#include "alerts/PANotifyController.h"
#include "alerts/PAOpenAlerts.h"
#include "app/AppDelegate.h"
#include "app/PAInstaller.h"
#include "app/PALockedWindows.h"
#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PACountryTable.h"
#include "core/PAFlagsController.h"
#include "core/PAObserveFileLogs.h"
#include "core/PARuleEpoch.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "daemonlink/BridgeClassPalisor.h"
#include "daemonlink/PARequestRoad.h"
#include "daemonlink/PARuleSnapshot.h"
#include "daemonlink/PATolvaneController.h"
#include "daemonlink/Socketcon.h"
#include "daemonlink/StartSocket.h"
#include "daemonlink/managesocketagent.h"
#include "mainwindow/AppsLibraryDelegate.h"
#include "mainwindow/PACollectionView.h"
#include "mainwindow/PAConnectionController.h"
#include "mainwindow/PAController.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DesktopEntries.h"
#include "platform/MainQueue.h"
#include "platform/Resources.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/Popover.h"
#include "platform/widgets/ReturnPressesButton.h"
#include "platform/widgets/WindowPlacement.h"
#include "ruleeditors/ExclusionsTableDelegate.h"
#include "ruleeditors/PAAppPopover.h"
#include "ruleeditors/PAExclusionController.h"
#include "ruleeditors/PAManagedRecordsController.h"
#include "ruleeditors/PAPopoverDelegate.h"
#include "ruleeditors/RecordsTableViewDelegate.h"
#include "setup/ManualViewerProcess.h"
#include "setup/PACustomPresetsWindowController.h"
#include "setup/PAHelpController.h"
#include "setup/PALocationController.h"
#include "setup/PAPreferencesController.h"
#include "setup/PAPresetsController.h"
#include "setup/PAUpdateController.h"
#include "setup/PAWebManual.h"
#include "setup/PAWizardController.h"
#include "ui_PAAppPopover.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QLayout>
#include <QMainWindow>
#include <QProgressBar>
#include <QStackedWidget>

#include <atomic>
#include <utility>

namespace {

// A look-up reads a file or two; one that hangs on a dead mount must not hold
// up the end of the agent.
constexpr int kLookUpWaitMs = 2000;

// The configuration object that sizes the saved configuration after each
// change of the rules; set while the interface lives.
std::atomic<PAConfiguration*> g_sizedConfiguration{nullptr};

// After every change of what a saved-rule answer reads: the socket's thread
// gets a new copy, and the configuration to be saved, which the change may
// have grown past what can be sent, is sized (an alert's answer or an app
// recorded is saved at quit without being published).
void followRuleChange()
{
    PARuleSnapshots::publishSoon();
    if (PAConfiguration* configuration = g_sizedConfiguration.load())
        configuration->savedConfigurationChanged();
}

} // namespace

MainInterface::MainInterface(QObject* parent)
    : QObject(parent)
    , m_workQueues(std::make_unique<PAWorkQueues>())
    , m_openAlerts(std::make_unique<PAOpenAlerts>())
    , m_configuration(new PAConfiguration(*m_workQueues, this))
    , m_preferencesController(new PAPreferencesController(this))
    , m_updateController(new PAUpdateController(this))
    , m_exclusionController(new PAExclusionController(this))
    , m_recordsController(new PAManagedRecordsController(this))
    , m_palisorController(new PAController(*m_configuration, *m_workQueues, this))
    , m_connectionController(new PAConnectionController(*m_preferencesController, *m_workQueues, this))
    , m_presetsController(new PAPresetsController(*m_configuration, this))
    , m_wizardController(new PAWizardController(*m_presetsController, this))
    , m_requestRoad(new PARequestRoad(synchronizedQueue(), *m_openAlerts, this))
    , m_socketAgent(new managesocketagent(this))
    , m_startSocket(new StartSocket(*m_socketAgent, this))
    , m_notifyController(new PANotifyController(*m_requestRoad, *m_socketAgent, *m_workQueues, this))
    , m_bridge(new BridgeClassPalisor(*m_requestRoad, *m_notifyController, this))
    , m_socketcon(new Socketcon(*m_bridge, this))
    , m_logKeeper(new PAObserveFileLogs(this))
    , m_installer(new PAInstaller(*m_configuration, *m_updateController, this))
    , m_customPresetsController(new PACustomPresetsWindowController(this))
    , m_appDelegate(new AppDelegate(*m_socketAgent, *m_palisorController, *m_configuration, *m_installer,
                                    *m_startSocket, *m_presetsController, *m_customPresetsController, this))
    , m_flagsController(new PAFlagsController(this))
    , m_tolvaneController(new PATolvaneController(m_workQueues->work(), this))
    , m_locationController(new PALocationController(this))
    , m_helpController(new PAHelpController(this))
    , m_webManual(new PAWebManual(this))
    , m_manualWindow(new ManualViewerProcess(this))
{
    // The bundle names the program ("Palisor", not the executable's file
    // name): a window without a title of its own, a dialog, a sheet, shows
    // that name in its title bar. No window is on screen yet.
    const QString name = Resources::bundleName();
    if (!name.isEmpty())
        QCoreApplication::setApplicationName(name);
    // Every window is used by keyboard too: Return on the button in focus
    // presses it, in the main window, popovers and editors as in the alert.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        new ReturnPressesButton(application, this);
    // Every record made from now on checks its signature on the pool of
    // blocking look-ups; none is made before this point.
    PAApplication::setSignatureCheckQueue(&m_workQueues->lookUps());
    m_configuration->window = m_palisorController->window();
    m_connectConfiguration();
    // The apps' icons come from the desktop's entries: reading them starts
    // now, on a worker thread, so that the first load seldom waits for it.
    DesktopEntries::prepare();

    // Outlets to windows and their parts.
    m_presetsController->window = m_palisorController->window();
    m_socketAgent->myBridgeClassPalisor = m_bridge;
    m_bridge->setFastAnswers(
        [endpoint = m_socketAgent](const QString& answer) { endpoint->sendsocketagent(answer); });
    // The socket thread answers from a copy of the rules, taken again on the
    // main thread's next turn after each change.
    g_sizedConfiguration = m_configuration;
    // Sizing the saved configuration takes every app on the main thread: it
    // lets a burst of requests that record apps go first.
    m_configuration->setRequestsWaiting(
        [road = QPointer<PARequestRoad>(m_requestRoad)] { return road && road->wantsMainThread(); });
    PARuleEpoch::setFollower(&followRuleChange);
    m_connectionController->mysocketcon = m_socketcon;
    // A reported connection becomes the log's row before its log line.
    connect(m_notifyController, &PANotifyController::connectionReported, m_connectionController,
            &PAConnectionController::addReportedConnection);
    connect(m_logKeeper, &PAObserveFileLogs::logFileChanged, m_notifyController,
            &PANotifyController::logFileChanged);

    m_customPresetsController->palisorconfiguration = m_configuration;
    m_appDelegate->wizardWindow = m_wizardController->window;
    m_connectWizard();

    // The Strategies tab: its table on the strategies page, the picture of the
    // strategy being set up on the page behind the options sheet.
    m_presetsController->mainTabView = m_palisorController->mainTabView();
    m_presetsController->toolbarControl = m_palisorController->toolbarControl();
    m_presetsController->wizardcontroller = m_wizardController;
    m_presetsController->exclusionscontroller = &m_exclusionController->folders();
    m_presetsController->recordsLibraryController = m_recordsController->recordsLibraryController;
    m_palisorController->strategiesTabViewItem()->layout()->addWidget(m_presetsController->view());
    m_palisorController->strategyOptionsTab()->layout()->addWidget(m_presetsController->optionsPage());
    connect(m_presetsController, &PAPresetsController::controlSplitViewWithView, m_palisorController,
            &PAController::controlSplitViewWithView);
    // The strategies segment opens the table with no row selected, so a click
    // on any row starts it.
    connect(m_palisorController->toolbarControl(), &QButtonGroup::idClicked, m_presetsController,
            [presets = m_presetsController](int segment) {
                if (segment == 2)
                    presets->strategiesLibraryController->clearSelection();
            });

    m_installer->appsWindow = m_palisorController->window();
    m_installer->startWizard = [wizard = QPointer<PAWizardController>(m_wizardController)] {
        if (wizard)
            wizard->startWizard();
    };
    m_installer->showMainToolbar = [main = QPointer<PAController>(m_palisorController)] {
        if (main)
            main->mainToolbar()->setVisible(true);
    };
    m_installer->startPresetsWizard = [delegate = QPointer<AppDelegate>(m_appDelegate)] {
        if (delegate)
            delegate->startPresetsWizard();
    };

    m_appDelegate->window = m_palisorController->window();
    m_appDelegate->aboutVersionLabel = m_palisorController->aboutVersionLabel();
    m_palisorController->statusView = m_installer->statusView();
    connect(m_palisorController, &PAController::statusViewWillShow, m_installer,
            &PAInstaller::updateStatusView);
    m_palisorController->recordscontroller = m_recordsController;
    m_palisorController->exclusionscontroller = m_exclusionController;
    m_palisorController->preferencescontroller = m_preferencesController;
    m_connectPreferences();

    // The managed apps, in the main window's apps pane.
    auto* appsView = new PACollectionView(m_palisorController->appsViewContainer());
    m_palisorController->appsViewContainer()->layout()->addWidget(appsView);
    appsView->setController(m_palisorController);
    // Dragging an app within the view reorders the managed apps.
    auto* appsViewDelegate = new AppsLibraryDelegate(this);
    appsViewDelegate->palisorcontroller = m_palisorController;
    appsViewDelegate->paconfiguration = m_configuration;
    appsView->setLibraryDelegate(appsViewDelegate);
    appsView->registerForDraggedTypes({AppsLibraryDelegate::reorderType});
    appsView->setMenu(m_palisorController->rightClickMenu);
    appsView->setItemStyle(windowStyle);
    connect(m_palisorController, &PAController::styleChanged, appsView,
            [appsView] { appsView->setItemStyle(windowStyle); });
    connect(m_palisorController, &PAController::stateIconsChanged, appsView,
            &PACollectionView::reloadStateImages);
    // A double click on an app opens its rules popover under the item.
    connect(appsView, &QAbstractItemView::doubleClicked, m_palisorController,
            [appsView, main = QPointer<PAController>(m_palisorController)](const QModelIndex& index) {
                if (main)
                    main->openAppPopover(appsView->viewport(), appsView->visualRect(index));
            });

    // The status and Tools menus' commands that belong to the delegate and
    // to the preferences.
    connect(m_palisorController->openItem, &QAction::triggered, m_appDelegate, &AppDelegate::showAppsWindow);
    connect(m_palisorController->custompresetsItem, &QAction::triggered, m_appDelegate,
            &AppDelegate::openCustomPresetsWindow);
    connect(m_palisorController->emptyAllItem, &QAction::triggered, m_appDelegate, &AppDelegate::emptyall);
    connect(m_palisorController->lockItem, &QAction::triggered, m_appDelegate,
            &AppDelegate::lockUnlockFirewall);
    connect(m_palisorController->enableFW, &QAction::triggered, m_appDelegate, &AppDelegate::enableFirewall);
    connect(m_palisorController->disableFW, &QAction::triggered, m_appDelegate,
            &AppDelegate::disableFirewall);
    connect(m_palisorController->quitItem, &QAction::triggered, m_appDelegate,
            &AppDelegate::alternateQuitPalisorAgent);
    for (QAction* item :
         {m_palisorController->preferencesItem.data(), m_palisorController->toolsPreferencesItem.data()})
        connect(item, &QAction::triggered, m_preferencesController,
                [preferences = m_preferencesController] { preferences->openPreferences(); });
    connect(m_palisorController->checkUpdatesItem, &QAction::triggered, m_updateController,
            &PAUpdateController::doCheck);

    // The manual window and the help command.
    if (m_webManual->manualURL.isLocalFile())
        m_manualWindow->setBundledPage(m_webManual->manualURL.toLocalFile());
    m_webManual->manualWindow = m_manualWindow;
    m_helpController->manualWindow = m_manualWindow;
    m_helpController->myWebManual = m_webManual;
    connect(m_palisorController->manualItem, &QAction::triggered, m_helpController,
            &PAHelpController::openManual);

    // The Global Rules editor, in the main window's left pane; dragging a
    // rule within its table reorders the Global Rules.
    m_recordsController->palisorconfiguration = m_configuration;
    m_palisorController->recordsViewContainer()->layout()->addWidget(m_recordsController->view());
    auto* recordsTableDelegate = new RecordsTableViewDelegate(this);
    recordsTableDelegate->recordscontroller = m_recordsController;
    recordsTableDelegate->myTableView = m_recordsController->recordsTableView();
    m_recordsController->recordsTableView()->setDragDataSource(recordsTableDelegate);
    m_recordsController->recordsTableView()->registerForDraggedTypes({RecordsTableViewDelegate::reorderType});
    connect(m_palisorController, &PAController::stateIconsChanged, m_recordsController->recordsTableView(),
            [table = m_recordsController->recordsTableView()] { table->viewport()->update(); });

    // The Managed Folders editor, in the main window's right pane: folders
    // dropped on the pane reach it as "draggedPath".
    m_exclusionController->palisorconfiguration = m_configuration;
    m_exclusionController->window = m_palisorController->window();
    m_exclusionController->tableDelegate()->palisorconfiguration = m_configuration;
    m_palisorController->exclusionsViewContainer()->layout()->addWidget(m_exclusionController->view());
    // Its rules take the images of a new icon set in place: the table redraws.
    connect(m_palisorController, &PAController::stateIconsChanged,
            m_exclusionController->exclusionsTableView()->viewport(), qOverload<>(&QWidget::update));

    // The connections log, in the main window's logs tab.
    m_connectionController->palisorcontroller = m_palisorController;
    m_palisorController->connectioncontroller = m_connectionController;
    m_connectionController->logToFile = m_preferencesController->logToFile;
    m_connectionController->setWindow(m_palisorController->window());
    m_palisorController->logsViewContainer()->layout()->addWidget(m_connectionController->view());
    // The rules popover's connections tab lists the log's rows of its app.
    m_connectionController->showAppConnectionsIn(
        m_palisorController->appPopoverView()->form()->appConnsTableView);
    connect(m_palisorController, &PAController::appLogsWanted, m_connectionController,
            &PAConnectionController::getAppLogs);
    connect(m_palisorController->popoverDelegate(), &PAPopoverDelegate::appConnectionsFilterCleared,
            m_connectionController, &PAConnectionController::clearAppLogsFilter);

    // The reports' socket is bound only once the delegate knows no other
    // agent runs: binding it earlier would take the running agent's.
    connect(m_appDelegate, &AppDelegate::onlyInstance, m_connectionController,
            &PAConnectionController::startReadConnection);
    // So is the daemon told the logging state: a refused copy must leave the
    // running agent's logging as it is.
    connect(m_appDelegate, &AppDelegate::onlyInstance, m_connectionController,
            &PAConnectionController::loggingControl);
    // Told as the requests' socket is, on the main thread; the agent runs on
    // without the reports.
    connect(
        m_socketcon, &Socketcon::unavailable, m_appDelegate,
        [delegate = m_appDelegate](const QString& reason) {
            delegate->tellSocketUnavailable(AppDelegate::SharedSocket::Reports, reason);
        },
        Qt::QueuedConnection);

    m_connectLock();

    m_palisorController->awakeFromNib();
    m_exclusionController->awakeFromNib();
    m_connectionController->awakeFromNib();
    m_configuration->awakeFromNib();
    m_presetsController->awakeFromNib();
    m_wizardController->awakeFromNib();
    m_logKeeper->awakeFromNib();
    // The sibling firewall's services: a small file, read before the first
    // alert can show them.
    m_tolvaneController->awakeFromNib();
    // The country zones are only for the alert's and the log's flags: the
    // daemon's first request must not wait for them. They load on the
    // flags' own pool once the agent has started answering, or sooner where
    // a look-up asks for them first; a look-up waits there for the load,
    // never on the main thread.
    m_flagsController->awakeFromNib();
    // The location watcher starts once the daemon's socket is open: nothing
    // NetworkManager does may hold the first answer. Its first report comes
    // on a later turn of the event loop and only notes the location the agent
    // starts in.
    connect(m_appDelegate, &AppDelegate::started, this, [queues = m_workQueues.get(), this] {
        queues->findFlagQueue().async([] { PACountryTable::loadZones(); });
        m_locationController->awakeFromNib();
    });
}

// What the windows do at each step of a load, in the order the daemon sees
// their messages: the windows refresh and logging is switched, then the rule
// set is published, then the root and XPC options follow it.
void MainInterface::m_connectConfiguration()
{
    PAConfiguration* configuration = m_configuration;
    QPointer<PAController> main = m_palisorController;
    connect(configuration, &PAConfiguration::loadStarted, this, [main] {
        if (QProgressBar* progress = main ? main->progr.data() : nullptr) {
            progress->setRange(0, 0);
            progress->show();
        }
    });
    connect(configuration, &PAConfiguration::configurationApplied, m_preferencesController,
            &PAPreferencesController::updatePreferencesGUI);
    connect(configuration, &PAConfiguration::configurationApplied, m_connectionController,
            &PAConnectionController::loggingControl);
    connect(configuration, &PAConfiguration::configurationApplied, m_updateController,
            &PAUpdateController::followAutoupdate);
    connect(configuration, &PAConfiguration::configurationPublished, m_preferencesController,
            &PAPreferencesController::sendToDaemonManageRootOption);
    connect(configuration, &PAConfiguration::configurationPublished, m_preferencesController,
            &PAPreferencesController::sendToDaemonManageXPCOption);
    connect(configuration, &PAConfiguration::configurationPublished, m_palisorController,
            &PAController::configurationPublished);
    connect(configuration, &PAConfiguration::configurationPublished, this, [main] {
        QPointer<QProgressBar> progress = main ? main->progr.data() : nullptr;
        // A still bar beside the logging light reads as an empty text field:
        // it shows only while a load runs.
        MainQueue::async([progress] {
            if (progress) {
                progress->setRange(0, 1);
                progress->hide();
            }
        });
    });

    connect(configuration, &PAConfiguration::automaticXPCQuestionWillOpen, m_palisorController,
            [window = QPointer<QMainWindow>(m_palisorController->window())] {
                // A window the user minimised comes back for the question;
                // a closed one stays closed.
                if (window && window->isVisible())
                    bringToFront(window);
            });
    connect(configuration, &PAConfiguration::automaticXPCEnabled, m_palisorController,
            &PAController::removeAllXPCServices);
    connect(configuration, &PAConfiguration::automaticXPCEnabled, m_preferencesController,
            &PAPreferencesController::sendToDaemonManageXPCOption);
    connect(configuration, &PAConfiguration::logRotationChecked, m_preferencesController,
            [preferences = m_preferencesController](bool present) {
                if (preferences->updateRotationBtn)
                    preferences->updateRotationBtn->setVisible(!present);
            });
}

// The assistant works on the lists the main window and the editors show; the
// steps of applying it that belong to the windows reach them as signals.
void MainInterface::m_connectWizard()
{
    PAWizardController* wizard = m_wizardController;
    wizard->appsWindow = m_palisorController->window();
    wizard->managedApps = &m_palisorController->managedApps();
    wizard->managedFolders = &m_exclusionController->folders();
    wizard->preferencescontroller = m_preferencesController;
    connect(wizard, &PAWizardController::splitViewWanted, m_palisorController,
            &PAController::controlSplitViewWithView);
    connect(wizard, &PAWizardController::connectionLoggingWanted, m_connectionController,
            [connections = QPointer<PAConnectionController>(m_connectionController)] {
                if (!connections)
                    return;
                connections->loggingControl();
                if (connections->logToFile)
                    connections->logToFile->setChecked(loggaSuFile);
            });
    connect(wizard, &PAWizardController::toolbarLedsWanted, m_palisorController,
            &PAController::updateToolbarLeds);
    connect(wizard, &PAWizardController::mainWindowWanted, m_palisorController,
            [main = QPointer<PAController>(m_palisorController)] {
                if (!main)
                    return;
                bringToFront(main->window());
                main->mainTabView()->setCurrentIndex(0);
                if (QAbstractButton* first = main->toolbarControl()->button(0))
                    first->setChecked(true);
            });
    connect(wizard, &PAWizardController::strategiesWanted, m_appDelegate, &AppDelegate::startPresetsWizard);
}

// The preferences window: its collaborators, and the switches it shows that
// other windows own.
void MainInterface::m_connectPreferences()
{
    PAPreferencesController* preferences = m_preferencesController;
    preferences->palisorconfiguration = m_configuration;
    preferences->managedApps = &m_palisorController->managedApps();
    preferences->updatecontroller = m_updateController;
    m_appDelegate->prefsWindow = preferences->prefsWindow;
    if (PopUpButton* sounds = preferences->soundMenuBtn) {
        for (const QString& name : PAController::alertSoundNames())
            sounds->addItemWithTitle(name);
        // The same choice as the main window's pop-up: taken and heard.
        connect(sounds, &PopUpButton::itemChosen, m_palisorController,
                [main = m_palisorController, sounds] { main->selectSound(sounds); });
    }
    connect(preferences, &PAPreferencesController::xpcServicesRemovalWanted, m_palisorController,
            &PAController::removeAllXPCServices);
    connect(preferences, &PAPreferencesController::notificationsSwitchClicked, m_palisorController,
            [main = m_palisorController] { main->toggleNotifications(); });
    connect(preferences, &PAPreferencesController::loggingSwitchClicked, m_connectionController,
            [connections = m_connectionController](bool on) {
                if (on != activateLogging)
                    connections->toggleLogsFromMenu();
            });
}

// The windows that change the configuration take no input while the firewall
// is locked; the main window keeps its menu bar, which offers "Unlock..."
// where no tray does, and says so.
void MainInterface::m_connectLock()
{
    auto* locked = new PALockedWindows(this);
    QPointer<PAController> main = m_palisorController;
    locked->watch([main]() -> QWidget* { return main ? main->window()->centralWidget() : nullptr; });
    locked->watch([main]() -> QWidget* { return main ? main->appPopover.data() : nullptr; });
    locked->watch([main]() -> QWidget* { return main ? main->addIPPopover() : nullptr; });
    locked->watch([main]() -> QWidget* { return main ? main->popoverLegenda() : nullptr; });
    locked->watch([preferences = QPointer<PAPreferencesController>(m_preferencesController)]() -> QWidget* {
        return preferences ? preferences->prefsWindow.data() : nullptr;
    });
    locked->watch([wizard = QPointer<PAWizardController>(m_wizardController)]() -> QWidget* {
        return wizard ? wizard->window.data() : nullptr;
    });
    locked->watch(
        [presets = QPointer<PACustomPresetsWindowController>(m_customPresetsController)]() -> QWidget* {
            return presets ? presets->window.data() : nullptr;
        });
    locked->tellIn(m_palisorController->window(), [main] { return main && main->statusItemInTray(); });
    locked->follow();
}

MainInterface::~MainInterface()
{
    // The receive loops hand requests and reports to objects about to go:
    // end them first.
    managesocketagent::stopReceivingAndWait();
    Socketcon::stopReadingAndWait();
    PAConfiguration* sized = m_configuration;
    g_sizedConfiguration.compare_exchange_strong(sized, nullptr);
    m_endOpenAlerts();
    if (PAApplication::signatureCheckQueue() == &m_workQueues->lookUps())
        PAApplication::setSignatureCheckQueue(nullptr);
    // The objects go here rather than with QObject, after the members: the
    // pools they hand work to and the table the road reads must outlive
    // them. In the order QObject would delete them.
    while (!children().isEmpty())
        delete children().constFirst();
}

// An alert still open at the end (the session ending, SIGTERM) holds a
// window, its timers and a place on the request road. All of it must go
// while the road and the application object are still there: left to the
// end of the process, the window would be destroyed after the GUI it
// belongs to.
void MainInterface::m_endOpenAlerts()
{
    const auto alerts = std::exchange(openAlerts, {});
    // A look-up under way hands its result to the main queue and holds the
    // alert only weakly; once it is done nothing more arrives for the alert.
    for (ConcurrentQueue* pool :
         {&m_workQueues->mostraQueue(), &m_workQueues->findFlagQueue(), &m_workQueues->work()})
        pool->waitForDone(kLookUpWaitMs);
    // Work queued for the main thread that will never run now may hold the
    // last reference to an alert: it goes here, before the alerts themselves.
    if (QCoreApplication* app = QCoreApplication::instance())
        QCoreApplication::removePostedEvents(app, QEvent::MetaCall);
}
