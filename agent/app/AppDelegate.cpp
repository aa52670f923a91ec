#include "app/AppDelegate.h"

#include "app/PAInstaller.h"
#include "core/AgentLog.h"
#include "core/PAConfiguration.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "core/UserDefaultsPalisor.h"
#include "daemonlink/PARuleSnapshot.h"
#include "daemonlink/StartSocket.h"
#include "daemonlink/managesocketagent.h"
#include "mainwindow/PAController.h"
#include "platform/AlertPresenter.h"
#include "platform/Authorization.h"
#include "platform/CommandRunner.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/KernelEventSocket.h"
#include "platform/LogFile.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/SystemVersion.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/widgets/Appearance.h"
#include "platform/widgets/WindowPlacement.h"
#include "setup/PACustomPresetsWindowController.h"
#include "setup/PAPresetsController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QStackedWidget>
#include <QStandardPaths>

namespace {

constexpr int kDeliverToAllSessions =
    DistributedNotificationCenter::DeliverImmediately | DistributedNotificationCenter::PostToAllSessions;

} // namespace

AppDelegate::AppDelegate(managesocketagent& endpoint, PAController& palisorController,
                         PAConfiguration& configuration, PAInstaller& installer, StartSocket& startSocket,
                         PAPresetsController& presets, PACustomPresetsWindowController& customPresets,
                         QObject* parent)
    : QObject(parent)
    , mymanagesocketagent(&endpoint)
    , myPalisorController(&palisorController)
    , presetscontroller(&presets)
    , custompresetscontroller(&customPresets)
    , myPAConfiguration(&configuration)
    , palisorInstaller(&installer)
    , myStartSocket(&startSocket)
{
    // Any configuration that loads (at start, an import, a preset) is the
    // user's from then on, and is sent back at the end, even after a refused
    // start-up load.
    connect(&configuration, &PAConfiguration::configurationApplied, this, [] { skipSaveOnQuit = false; });
    QPointer<AppDelegate> self(this);
    managesocketagent::setWhenUnavailable([self](const QString& reason) {
        if (self)
            self->tellSocketUnavailable(SharedSocket::Requests, reason);
        else
            QCoreApplication::exit(1);
    });
}

AppDelegate::~AppDelegate()
{
    managesocketagent::setWhenUnavailable(nullptr);
}

void AppDelegate::m_post(const char* name, const char* object)
{
    DistributedNotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(name), QLatin1String(object), QVariantMap(), kDeliverToAllSessions);
}

// ---------------------------------------------------------------- launch

void AppDelegate::applicationDidFinishLaunching()
{
    // Until a configuration is loaded there is nothing of the user's to send.
    skipSaveOnQuit = true;
    m_post("startKext", "zz.palisor.start");
    LogFile::reopenStandardError(Paths::home() + QStringLiteral("/Library/Logs/palisor.log"));
    // Every alert from here on, the first ones of a start that fails
    // included, is drawn in the user's theme.
    myPAConfiguration->readUserDefaults();
    Appearance::applyTheme(currentTheme);

    if (checkPalisor()) {
        Alert alert;
        alert.messageText = QStringLiteral("Error");
        alert.informativeText =
            QStringLiteral("Palisor Agent is already running. Click 'OK' to close this alert.");
        AlertPresenter::shared().runModal(alert);
        terminate();
        return;
    }
    emit onlyInstance();
    // The main window's title stays: its bar is the window manager's, which
    // cannot hide a title and shows the program's name for an empty one.
    if (window) {
        if (const std::optional<double> height = UserDefaultsPalisor::realForKey(
                userDefaults(), QStringLiteral("mainWindowHeight"), PARange::windowSize()))
            window->resize(window->width(), static_cast<int>(*height));
    }
    qCInfo(lcStart).noquote() << "[PALISOR AGENT] checking if Palisor is ready to start...";
    QPointer<AppDelegate> self(this);
    palisorInstaller->palisorAgentIsReadyToStart([self](bool ready) {
        if (self)
            self->readinessChecked(ready);
    });
}

void AppDelegate::readinessChecked(bool ready)
{
    if (ready) {
        qCInfo(lcStart).noquote() << "[PALISOR AGENT] Palisor is ready, starting Palisor!";
        start();
        return;
    }
    qCInfo(lcStart).noquote() << "[PALISOR AGENT] Palisor is not ready to start...";
    checkErrorType();
}

void AppDelegate::checkErrorType()
{
    const std::optional<OperatingSystemVersion> version = SystemVersion::current();
    if (version && SystemVersion::isAtLeast(*version, 10, 13)) {
        qCInfo(lcStart).noquote() << "[PALISOR AGENT] Palisor requires manual authorization";
        popManualAuth();
    } else {
        qCInfo(lcStart).noquote() << "[PALISOR AGENT] Error: Palisor needs reinstall";
        popErrorAlertAndQuit();
    }
}

bool AppDelegate::checkPalisor()
{
    int running = 0;
    for (const RunningApplication& application : Workspace::runningApplications())
        if (application.localizedName == QLatin1String("Palisor"))
            ++running;
    if (running < 2)
        return false;
    if (QWidget* panel = palisorInstaller->startPanel())
        panel->close();
    return true;
}

void AppDelegate::popManualAuth()
{
    Alert alert;
    alert.messageText = QStringLiteral("MANUAL AUTHORIZATION REQUIRED");
    alert.buttons = {QStringLiteral("Authorize Palisor In System Preferences")};
    alert.informativeText = QStringLiteral(
        "Palisor is a security tool and runs on your Mac with administrator privileges. Thus it is important "
        "that "
        "you obtained Palisor installer from a trusted source like Palisor or Tolvane web sites.\nThen you "
        "should "
        "also check Palisor installer certificate validity.\n\nAdditionally, as a security feature, macOS "
        "10.13 High "
        "Sierra and up requires this Mac's administrator to manually authorize third party's security "
        "software like "
        "Palisor.\n\nPlease open macOS 'System Preferences -> Security -> General' and authorize software by "
        "Tolvane "
        "to allow Palisor execution.\nThis operation is required only once. Authorization will persist after "
        "macOS "
        "and Palisor updates or upgrades.\n\nAfter authorization has been granted please restart this "
        "Mac.\nIf this "
        "message persists after authorizing Palisor and after a reboot then please reinstall Palisor.");
    AlertPresenter::shared().runModal(alert);
    for (const RunningApplication& helper :
         Workspace::runningApplicationsWithBundleIdentifier(QStringLiteral("zz.tolvane.Palisor-Helper")))
        Workspace::forceTerminate(helper.pid);
    terminate();
}

void AppDelegate::popErrorAlertAndQuit()
{
    Alert alert;
    alert.messageText = QStringLiteral("ERROR");
    alert.informativeText = QStringLiteral(
        "There may be a problem with Palisor installation. Please uninstall Palisor using the provided "
        "Palisor "
        "Uninstaller found in Palisor Installer DMG disk image, then check for latest Palisor version at "
        "https://www.tolvane.zz and reinstall Palisor.");
    AlertPresenter::shared().runModal(alert);
    terminate();
}

void AppDelegate::getVersion()
{
    const QString infoPath =
        QFileInfo(Resources::resourcesPath() + QStringLiteral("/../Info.plist")).absoluteFilePath();
    const std::optional<QVariant> info = PropertyList::readFile(infoPath);
    const QVariant version =
        info ? info->toMap().value(QStringLiteral("CFBundleShortVersionString")) : QVariant();
    if (version.typeId() != QMetaType::QString)
        return;
    configurationVersion = version.toString();
    if (aboutVersionLabel)
        aboutVersionLabel->setText(QStringLiteral("Version ") + configurationVersion);
}

// ---------------------------------------------------------------- start

void AppDelegate::start()
{
    if (QWidget* toolbar = myPalisorController->mainToolbar())
        toolbar->setVisible(true);
    if (myPalisorController->mainTabView())
        myPalisorController->mainTabView()->setCurrentIndex(0);
    getVersion();
    myPalisorController->drawMenulet();

    // The daemon may ask as soon as the socket exists: its requests wait
    // there, and are read once the rules below have loaded.
    myStartSocket->prepare();

    PAConfiguration* configuration = myPAConfiguration;
    QString path = configuration->confPath();
    if (!QFileInfo::exists(path)) {
        configuration = presetscontroller->palisorconfiguration;
        path = Resources::pathForResource(QStringLiteral("preset0"), QStringLiteral("plist"));
    }
    // With the rules read ahead, the socket is read while they load: what
    // they decide alone is answered from their records at once, anything
    // else waits for the load as before. The reading starts inside the
    // load's own item, so that whatever it hands on queues behind the load.
    const bool answeredWhileLoading = configuration == myPAConfiguration &&
                                      PAConfiguration::waitForPrefetch(path) &&
                                      PARuleSnapshots::publishPrepared(path);
    bool socketStarted = false;
    bool loaded = false;
    synchronizedQueue().syncBarrier([&] {
        if (answeredWhileLoading) {
            myStartSocket->start();
            socketStarted = true;
        }
        loaded = configuration->loadConf(path, PAConfiguration::Publish::BehindWaitingWork);
    });
    // Only a configuration that really loaded may be sent back at the end.
    skipSaveOnQuit = !loaded;
    // A file that is there and cannot be read holds the user's rules,
    // damaged. The defaults' alerts are off, which would pass every
    // connection the daemon asks about, unasked: alerts stay on until a
    // configuration loads, before the first request is read.
    const bool unread =
        !loaded && configuration == myPAConfiguration && !configuration->loadFailure().isEmpty();
    if (unread)
        enableNotifications = true;

    myPalisorController->setStyle(windowStyle);
    // The rules as loaded, for the socket's thread to answer from at once.
    PARuleSnapshots::publish();
    if (!socketStarted)
        myStartSocket->start();
    m_post("startAgent", "zz.tolvane.startagent");
    if (!QFileInfo::exists(myPAConfiguration->confPath()))
        palisorInstaller->startWelcome();
    applyTheme();
    myPalisorController->updateMenuletIcon();
    if (QFileInfo::exists(Paths::system(QStringLiteral("/private/tmp/palisordebug"))))
        debugMode = true;
    if (unread) {
        showAppsWindow();
        myPAConfiguration->tellUnreadConfiguration(path);
    }
    m_started = true;
    emit started();
}

void AppDelegate::applyTheme()
{
    Appearance::applyTheme(window, currentTheme);
}

// ---------------------------------------------------------------- termination

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (skipSaveOnQuit)
        return;
    {
        // The settings saved here go out in one write of the preferences
        // file, which may be large.
        const UserDefaults::Batch batch(userDefaults());
        m_saveConfiguration();
        if (window)
            userDefaults().setDouble(window->height(), QStringLiteral("mainWindowHeight"));
    }
}

void AppDelegate::terminate()
{
    applicationWillTerminate();
    DistributedNotificationCenter::defaultCenter().flush();
    // Not quit(): that asks every window to close first, and a dialog with
    // two or more buttons refuses, which would leave the agent running after
    // its configuration was sent. exit() ends every event loop, nested ones
    // included.
    QCoreApplication::exit(m_exitStatus);
}

void AppDelegate::tellSocketUnavailable(SharedSocket socket, const QString& reason)
{
    const bool requests = socket == SharedSocket::Requests;
    const QString path = requests ? managesocketagent::agentSocketPath() : KernelEventSocket::socketPath();
    const QString received = requests ? QStringLiteral("the firewall's requests")
                                      : QStringLiteral("the reports of your connections");
    const QString after = requests ? QStringLiteral("Palisor Agent will quit now.")
                                   : QStringLiteral("The connections log stays empty until Palisor Agent "
                                                    "starts again.");
    if (requests)
        m_exitStatus = 1;
    Alert alert;
    alert.messageText = requests ? QStringLiteral("Palisor cannot receive the firewall's requests")
                                 : QStringLiteral("Palisor cannot receive the connection reports");
    // The folder is shared by every user: what lies at the path now, where
    // the agent could not bind, is another process's, and what is sent there
    // reaches that process instead.
    const QFileInfo held(path);
    alert.informativeText =
        held.exists() || held.isSymLink()
            ? QStringLiteral("Another process holds %1, where Palisor Agent receives %2. %3")
                  .arg(path, received, after)
            : QStringLiteral("Palisor Agent cannot open %1, where it receives %2 (%3). %4")
                  .arg(path, received, reason, after);
    alert.icon = requests ? QStringLiteral("NSCritical") : QStringLiteral("NSCaution");
    m_socketAlerts.emplace_back(alert, requests);
    m_showNextSocketAlert();
}

void AppDelegate::m_showNextSocketAlert()
{
    // Two sheets on the same window open at the same spot, one hiding the
    // other: the next waits until the open one is answered.
    if (m_socketAlertOpen || m_socketAlerts.empty())
        return;
    const auto [alert, ends] = m_socketAlerts.front();
    m_socketAlerts.pop_front();
    m_socketAlertOpen = true;
    QPointer<AppDelegate> self(this);
    AlertPresenter::shared().beginSheet(alert, window, [self, ends = ends](AlertResult) {
        if (!self)
            return;
        self->m_socketAlertOpen = false;
        if (ends)
            self->terminate();
        else
            self->m_showNextSocketAlert();
    });
}

// ---------------------------------------------------------------- commands

void AppDelegate::enableFirewall()
{
    m_post("startAgent", "zz.tolvane.startagent");
    m_post("startKext", "zz.palisor.start");
    firewallEnabled = true;
    myPalisorController->updateMenuletIcon();
}

void AppDelegate::disableFirewall()
{
    closeAllWindows();
    m_post("stopKext", "zz.palisor.stop");
    firewallEnabled = false;
    myPalisorController->updateMenuletIcon();
}

void AppDelegate::alternateQuitPalisorAgent()
{
    QPointer<AppDelegate> self(this);
    synchronizedQueue().asyncBarrier([self] {
        if (!self)
            return;
        self->m_post("stopKext", "zz.palisor.stop");
        // Quitting is the main thread's; the item ends before it happens.
        MainQueue::async([self] {
            if (self)
                self->terminate();
        });
    });
}

void AppDelegate::lockUnlockFirewall()
{
    QPointer<AppDelegate> self(this);
    synchronizedQueue().asyncBarrier([self] {
        if (!self)
            return;
        if (isLocked) {
            // The authorisation dialog answers later: later items wait behind
            // it, and nothing waits in a nested loop.
            synchronizedQueue().suspend();
            Authorization::shared().requestRight(
                QStringLiteral("zz.tolvane.palisor.unlock"), [self](Authorization::Answer answer) {
                    if (self) {
                        if (answer == Authorization::Answer::Authorised) {
                            isLocked = false;
                            self->myPalisorController->updateMenuletIcon();
                        } else if (answer != Authorization::Answer::Refused) {
                            self->m_showUnlockNotAsked(answer);
                        }
                        self->m_saveConfiguration();
                    }
                    synchronizedQueue().resume();
                });
            return;
        }
        isLocked = true;
        MainQueue::async([self] {
            if (!self)
                return;
            if (enableNotifications) {
                self->m_showLockWarning();
                return;
            }
            self->closeAllWindows();
            self->myPalisorController->updateMenuletIcon();
        });
        self->m_saveConfiguration();
    });
}

void AppDelegate::m_saveConfiguration()
{
    // Before a configuration has loaded there is nothing of the user's to
    // save: the file still holds their rules (perhaps unreadable here), and
    // the defaults would take its place.
    if (!skipSaveOnQuit)
        myPAConfiguration->writeConf(QStringLiteral("_"), true, true);
}

void AppDelegate::m_showUnlockNotAsked(Authorization::Answer answer)
{
    // A refusal was said by the authentication dialog itself; where nobody
    // could be asked, the unlock would otherwise end in silence.
    Alert alert;
    alert.messageText = QStringLiteral("Palisor stays locked");
    alert.icon = QStringLiteral("NSCaution");
    if (answer == Authorization::Answer::NoAgent)
        alert.informativeText =
            QStringLiteral(
                "No authentication agent answered, so nobody could be asked for an administrator's "
                "password. Start your desktop's polkit authentication agent, or run this in a "
                "terminal, then choose \"Unlock...\" again and answer there:\n\npkttyagent --process %1")
                .arg(QCoreApplication::applicationPid());
    else
        alert.informativeText = QStringLiteral("polkit, which asks for an administrator's password, is not "
                                               "installed or not running, so nobody could be asked.");
    AlertPresenter::shared().beginSheet(alert, window, {});
}

void AppDelegate::m_showLockWarning()
{
    Alert alert;
    alert.messageText = QStringLiteral("Warning");
    alert.informativeText = QStringLiteral("You are about to lock the firewall while notification alerts are "
                                           "enabled. Disable notification alerts?");
    alert.buttons = {QStringLiteral("Disable notification alerts"),
                     QStringLiteral("Keep notification alerts enabled")};
    // On the main window, so that a connection alert can still be answered.
    QPointer<AppDelegate> self(this);
    AlertPresenter::shared().beginSheet(alert, window, [self](AlertResult result) {
        if (!self)
            return;
        if (result.response == AlertFirstButtonReturn)
            self->myPalisorController->silenceNotifications();
        self->closeAllWindows();
        self->myPalisorController->updateMenuletIcon();
    });
}

void AppDelegate::emptyall()
{
    const QString key = QStringLiteral("DoNotDisplayWarningWhenCleaningAllApps");
    if (userDefaults().contains(key) && userDefaults().boolForKey(key)) {
        m_clearAllApps();
        return;
    }
    bringToFront(window);
    Alert alert;
    alert.messageText = QStringLiteral("Are you sure?");
    alert.buttons = {QStringLiteral("Clean apps list"), QStringLiteral("Cancel")};
    alert.showsSuppressionButton = true;
    alert.icon = QStringLiteral("NSCaution");
    alert.informativeText = QStringLiteral("Are you sure? This operation will delete all current Palisor "
                                           "apps rules. To store current configuration "
                                           "export it to file or save it as custom preset. ");
    QPointer<AppDelegate> self(this);
    AlertPresenter::shared().beginSheet(alert, window, [self, key](AlertResult result) {
        if (result.suppressionChecked)
            userDefaults().setBool(true, key);
        if (self && result.response == AlertFirstButtonReturn)
            self->m_clearAllApps();
    });
}

void AppDelegate::m_clearAllApps()
{
    ruleLists().replaceApps({});
    mymanagesocketagent->sendsocketagent(QStringLiteral("5"));
}

// The login helper is a systemd user service where the session has one;
// otherwise the helper process itself is started or ended.
void AppDelegate::startHelper()
{
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (!systemctl.isEmpty()) {
        CommandRunner::shared().run(
            systemctl, {QStringLiteral("--user"), QStringLiteral("start"), QLatin1String(kHelperUnit)});
        return;
    }
    Workspace::launchApplication(
        Paths::system(QStringLiteral("/Library/Application Support/Palisor/Palisor-Helper.app")));
}

void AppDelegate::stopHelper()
{
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (!systemctl.isEmpty())
        CommandRunner::shared().run(
            systemctl, {QStringLiteral("--user"), QStringLiteral("stop"), QLatin1String(kHelperUnit)});
    for (const RunningApplication& helper :
         Workspace::runningApplicationsWithBundleIdentifier(QStringLiteral("zz.tolvane.Palisor-Helper")))
        Workspace::terminate(helper.pid);
}

void AppDelegate::closeAllWindows()
{
    QWidget* presets =
        custompresetscontroller->window ? custompresetscontroller->window.data() : customPresetsWindow.data();
    for (QWidget* each : {wizardWindow.data(), window.data(), presets, prefsWindow.data()})
        if (each)
            each->close();
}

void AppDelegate::openCustomPresetsWindow()
{
    custompresetscontroller->showWin();
}

void AppDelegate::startPresetsWizard()
{
    // The assistant holds the configuration until it is applied or left.
    if (wizardIsRunning)
        return;
    showAppsWindow();
    if (QStackedWidget* tabs = myPalisorController->mainTabView())
        tabs->setCurrentIndex(2);
    if (QButtonGroup* segments = myPalisorController->toolbarControl())
        if (QAbstractButton* strategies = segments->button(2))
            strategies->setChecked(true);
    presetscontroller->strategiesLibraryController->clearSelection();
}

void AppDelegate::showAppsWindow()
{
    // The assistant stands in for the main window while it runs.
    if (wizardIsRunning)
        return;
    myPalisorController->setStyle(windowStyle);
    bringToFront(window);
}
