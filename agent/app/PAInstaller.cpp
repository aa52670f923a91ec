/*
 * Runs the agent's startup readiness check, keeps the status lights, and leads the first-run
 * welcome. The constructor builds a splash start panel and a status view from their generated
 * forms, loads the three light images, and fills the welcome alert. palisorAgentIsReadyToStart
 * shows the panel and calls m_attempt, which runs the installation checks; each failure schedules
 * another attempt through m_retry until m_startupCount reaches maxStartupCount, and then m_giveUp
 * reports false. The completion gets true only when every check passes and the kext version
 * matches. popWelcomeViewAttachedToWindow loads a preset, asks the auto-update question if it was
 * never answered, then shows the welcome sheet, whose answer m_welcomeAnswer turns into the
 * assistant or the presets view.
 */
#include "app/PAInstaller.h"

#include "core/AgentLog.h"
#include "core/PAConfiguration.h"
#include "core/SharedState.h"
#include "platform/Installation.h"
#include "platform/MainQueue.h"
#include "platform/Resources.h"
#include "platform/widgets/WindowPlacement.h"
#include "setup/PAPresetsController.h"
#include "setup/PAUpdateController.h"
#include "ui_PAInstallerStartPanel.h"
#include "ui_PAInstallerStatusView.h"

#include <QApplication>

#include <cstdlib>

namespace {

// Ends the process when the image cannot be found, after logging its name and the resources path,
// so callers never receive a null icon.
QIcon requiredSystemImage(const char* name)
{
    const QIcon image = Resources::systemImage(QString::fromLatin1(name));
    if (image.isNull()) {
        qCCritical(lcStart, "[PALISOR AGENT] required image \"%s\" is missing from %s", name,
                   qUtf8Printable(Resources::resourcesPath()));
        std::abort();
    }
    return image;
}

} // namespace

// The three light icons are loaded in the initializer list, so a missing one aborts before any
// widget is made.
PAInstaller::PAInstaller(PAConfiguration& configuration, PAUpdateController& updates, QObject* parent)
    : QObject(parent)
    , palisorconfiguration(&configuration)
    , updatecontroller(&updates)
    , m_startUi(new Ui::PAInstallerStartPanel)
    , m_statusUi(new Ui::PAInstallerStatusView)
    , m_green(requiredSystemImage("NSStatusAvailable"))
    , m_red(requiredSystemImage("NSStatusUnavailable"))
    , m_yellow(requiredSystemImage("NSStatusPartiallyAvailable"))
{
    // A parentless top-level splash window; nothing else owns it, so the destructor deletes it.
    m_startPanel = new QWidget(nullptr, Qt::SplashScreen);
    m_startUi->setupUi(m_startPanel);
    // Made without a parent; if it is later placed in another window, that window owns it, and the
    // destructor checks for this.
    m_statusView = new QWidget;
    m_statusUi->setupUi(m_statusView);
    // The button re-runs every check and repaints the lights.
    connect(m_statusUi->updateStatusButton, &QPushButton::clicked, this, &PAInstaller::doUpdateStatus);
    // Fills m_welcomeAlert; it must be ready before popWelcomeViewAttachedToWindow shows it.
    awakeFromNib();
}

PAInstaller::~PAInstaller()
{
    // Cancels a retry still waiting, so its callback does not run after teardown.
    if (m_retryTimer)
        m_retryTimer->invalidate();
    delete m_startPanel.data();
    // Once placed in the status sheet the view belongs to that window.
    if (m_statusView && !m_statusView->parentWidget())
        delete m_statusView.data();
}

QWidget* PAInstaller::startPanel() const
{
    return m_startPanel;
}
// Each form accessor returns nullptr once its widget no longer exists, so every caller tests the
// result before using it.
QLabel* PAInstaller::startPanelString() const
{
    return m_startPanel ? m_startUi->startPanelString : nullptr;
}
QProgressBar* PAInstaller::startSpinner() const
{
    return m_startPanel ? m_startUi->startSpinner : nullptr;
}
QWidget* PAInstaller::statusView() const
{
    return m_statusView;
}
QLabel* PAInstaller::ledFilter() const
{
    return m_statusView ? m_statusUi->ledFilter : nullptr;
}
QLabel* PAInstaller::labelFilter() const
{
    return m_statusView ? m_statusUi->labelFilter : nullptr;
}
QLabel* PAInstaller::ledLogs() const
{
    return m_statusView ? m_statusUi->ledLogs : nullptr;
}
QLabel* PAInstaller::labelLogs() const
{
    return m_statusView ? m_statusUi->labelLogs : nullptr;
}
QLabel* PAInstaller::ledHelper() const
{
    return m_statusView ? m_statusUi->ledHelper : nullptr;
}
QLabel* PAInstaller::labelHelper() const
{
    return m_statusView ? m_statusUi->labelHelper : nullptr;
}
QLabel* PAInstaller::ledBoot() const
{
    return m_statusView ? m_statusUi->ledBoot : nullptr;
}
QLabel* PAInstaller::labelBoot() const
{
    return m_statusView ? m_statusUi->labelBoot : nullptr;
}

void PAInstaller::awakeFromNib()
{
    // Reset first, so a second call does not keep fields from a previous fill.
    m_welcomeAlert = Alert{};
    // The order matters: m_welcomeAnswer maps the first button to the assistant and the second to
    // the presets.
    m_welcomeAlert.buttons = QStringList{QStringLiteral("Run Configuration Assistant"),
                                         QStringLiteral("Choose Configuration Strategy")};
    m_welcomeAlert.messageText = QStringLiteral("Firewall Configuration");
    m_welcomeAlert.informativeText =
        QStringLiteral(
            "Run the Assistant to configure Palisor firewall step by step or choose your favourite "
            "configuration strategy between a list of predefined presets. Later you will be able to "
            "restart the Assistant, to choose a different strategy or to configure the firewall "
            "manually.") +
        QStringLiteral("\n\n") +
        QStringLiteral("Please choose how you want to configure the application-layer firewall. ");
    m_welcomeAlert.icon = QStringLiteral("palisor");
}

// ---- Readiness check ------------------------------------------------------

void PAInstaller::palisorAgentIsReadyToStart(std::function<void(bool ready)> completion)
{
    qCInfo(lcStart).noquote() << "[PALISOR AGENT] Starting Palisor Agent";
    // Only with the splash enabled does the panel get its text and spinner; a range of 0 to 0
    // makes the progress bar an endless busy indicator.
    if (displaySplashScreenAtStart) {
        if (QLabel* text = startPanelString())
            text->setText(QStringLiteral("Starting Palisor Agent..."));
        if (QProgressBar* spinner = startSpinner())
            spinner->setRange(0, 0);
        m_bringStartPanelToFront(false);
    }
    // Runs whether or not the splash was shown, so a later retry brings the panel up already
    // centred.
    centerOnScreen(m_startPanel);
    m_attempt(completion);
}

void PAInstaller::m_attempt(const std::function<void(bool)>& completion)
{
    // Gives up once the count reaches the limit; if maxStartupCount were 3, attempts run at counts
    // 0, 1 and 2, and count 3 gives up.
    if (m_startupCount > maxStartupCount - 1) {
        m_giveUp(completion);
        return;
    }
    qCInfo(lcStart).noquote()
        << QStringLiteral("[PALISOR AGENT] checking if Palisor is installed... (%1)").arg(m_startupCount);
    // Any failing check leads to a timed retry, never straight to failure.
    if (!m_attemptPasses()) {
        m_retry(completion);
        return;
    }
    qCInfo(lcStart).noquote() << "[PALISOR AGENT] Palisor is installed";
    // The version is checked only after the installation checks pass.
    if (!filterKextIsUpToDate()) {
        // A wrong version will not mend itself by waiting; the panel stays up
        // until the caller ends the agent.
        if (completion)
            completion(false);
        return;
    }
    // The panel is closed before success is reported, so the caller never sees it on screen
    // afterwards.
    if (m_startPanel)
        m_startPanel->close();
    if (completion)
        completion(true);
}

bool PAInstaller::m_attemptPasses()
{
    // Short-circuits at the first failing check, so on a failed attempt the later checks are
    // neither run nor logged.
    return filterKextIsInstalled() && filterKextIsRunning() && daemonIsRunning() && bootScriptsAreInstalled();
}

void PAInstaller::m_retry(const std::function<void(bool)>& completion)
{
    qCInfo(lcStart).noquote() << "[PALISOR AGENT] retrying...";
    // Waiting on the clock rather than sleeping keeps the event loop turning,
    // so the panel paints and queued main-thread work runs meanwhile.
    QPointer<PAInstaller> self(this);
    // The handle is kept so the destructor can cancel the pending wait.
    m_retryTimer = Clock::shared().scheduledTimer(startupSleep, false, [self, completion] {
        // The installer may be destroyed during the wait; the guarded pointer is then null and
        // nothing runs.
        if (!self)
            return;
        // Cleared before the next attempt, so m_retryTimer only ever names the wait that is still
        // pending.
        self->m_retryTimer.reset();
        ++self->m_startupCount;
        // From the first retry on, the panel stays above other windows.
        self->m_bringStartPanelToFront(true);
        // m_attempt checks the same limit, so both branches end in m_giveUp once the count reaches
        // maxStartupCount.
        if (self->m_startupCount < maxStartupCount)
            self->m_attempt(completion);
        else
            self->m_giveUp(completion);
    });
}

void PAInstaller::m_giveUp(const std::function<void(bool)>& completion)
{
    // Failure is reported with the panel closed, as it is on success.
    if (m_startPanel)
        m_startPanel->close();
    if (QLabel* text = startPanelString())
        text->setText(QStringLiteral("Please wait..."));
    qCInfo(lcStart).noquote() << "[PALISOR AGENT] Error, Palisor is not installed correctly...";
    if (completion)
        completion(false);
}

void PAInstaller::m_bringStartPanelToFront(bool topmost)
{
    if (!m_startPanel)
        return;
    // Changing the flags hides a window; show it again afterwards.
    if (topmost && !(m_startPanel->windowFlags() & Qt::WindowStaysOnTopHint))
        m_startPanel->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_startPanel->show();
    m_startPanel->raise();
}

bool PAInstaller::filterKextIsUpToDate()
{
    qCInfo(lcStart).noquote() << "[PALISOR AGENT] checking if filter kext is up to date...";
    // Missing bundle, unreadable version, or a different version all give false, each with its own
    // log line.
    if (!Installation::filterKextBundleExists()) {
        qCInfo(lcStart).noquote() << "[PALISOR AGENT] ERROR! filter kext not found when checking version";
        return false;
    }
    const std::optional<QString> version = Installation::filterKextVersion();
    if (!version) {
        qCInfo(lcStart).noquote() << "[PALISOR AGENT] ERROR! filter kext plist not found";
        return false;
    }
    // An exact string match: any other version, including a newer one, is treated as old.
    if (*version == currentKextVersion) {
        qCInfo(lcStart).noquote()
            << QStringLiteral("[PALISOR AGENT] filter kext is up to date: found version -%1-").arg(*version);
        return true;
    }
    qCInfo(lcStart).noquote() << "[PALISOR AGENT] filter kext is old";
    return false;
}

// ---- The single checks ----------------------------------------------------

bool PAInstaller::filterKextIsInstalled()
{
    const bool installed = Installation::filterKextIsInstalled();
    qCInfo(lcStart).noquote() << (installed ? "[PALISOR AGENT] filter kext found"
                                            : "[PALISOR AGENT] filter kext not found");
    return installed;
}

bool PAInstaller::filterKextIsRunning()
{
    const bool running = Installation::filterKextIsLoaded();
    qCInfo(lcStart).noquote() << (running ? "[PALISOR AGENT] filter kext running"
                                          : "[PALISOR AGENT] filter kext not running");
    return running;
}

// Unlike the other checks it logs nothing; only the status view uses it, to tell "not running"
// from "not installed".
bool PAInstaller::daemonIsInstalled()
{
    return Installation::daemonIsInstalled();
}

bool PAInstaller::daemonIsRunning()
{
    const bool running = Installation::daemonIsRunning();
    qCInfo(lcStart).noquote() << (running ? "[PALISOR AGENT] daemon is running"
                                          : "[PALISOR AGENT] daemon is not running");
    return running;
}

bool PAInstaller::bootScriptsAreInstalled()
{
    const bool installed = Installation::daemonLaunchPlistIsInstalled();
    qCInfo(lcStart).noquote() << (installed ? "[PALISOR AGENT] boot scripts installed"
                                            : "[PALISOR AGENT] boot scripts not installed");
    return installed;
}

// ---- Status lights --------------------------------------------------------

void PAInstaller::m_setLight(QLabel* led, const QIcon& image)
{
    // A missing label is skipped; the icon is drawn as a square of lightSize on each side.
    if (led)
        led->setPixmap(image.pixmap(lightSize, lightSize));
}

void PAInstaller::updateStatusView()
{
    // Running is tested first, so a loaded kext shows green without the installed check; yellow
    // means installed but not loaded, red neither. Every check called here also logs.
    if (filterKextIsRunning()) {
        m_setLight(ledFilter(), m_green);
        if (QLabel* label = labelFilter())
            label->setText(QStringLiteral("Network kernel extension loaded"));
    } else if (filterKextIsInstalled()) {
        m_setLight(ledFilter(), m_yellow);
        if (QLabel* label = labelFilter())
            label->setText(QStringLiteral("Network kernel extension not loaded"));
    } else {
        m_setLight(ledFilter(), m_red);
        if (QLabel* label = labelFilter())
            label->setText(QStringLiteral("Network kernel extension not installed"));
    }

    if (daemonIsRunning()) {
        m_setLight(ledHelper(), m_green);
        if (QLabel* label = labelHelper())
            label->setText(QStringLiteral("Daemon is running"));
    } else if (daemonIsInstalled()) {
        m_setLight(ledHelper(), m_yellow);
        if (QLabel* label = labelHelper())
            label->setText(QStringLiteral("Daemon not running"));
    } else {
        m_setLight(ledHelper(), m_red);
        if (QLabel* label = labelHelper())
            label->setText(QStringLiteral("Daemon not installed"));
    }

    // The boot scripts have no middle state: green or red only.
    if (bootScriptsAreInstalled()) {
        m_setLight(ledBoot(), m_green);
        if (QLabel* label = labelBoot())
            label->setText(QStringLiteral("Palisor boot scripts installed"));
    } else {
        m_setLight(ledBoot(), m_red);
        if (QLabel* label = labelBoot())
            label->setText(QStringLiteral("Palisor boot scripts not installed"));
    }
}

void PAInstaller::doUpdateStatus()
{
    updateStatusView();
}

// ---- First run ------------------------------------------------------------

void PAInstaller::startWelcome()
{
    // Uses the apps window as the one the welcome sheet is attached to.
    popWelcomeViewAttachedToWindow(appsWindow);
}

void PAInstaller::m_loadPreset(const QString& name)
{
    // The daemon link is already up, so a connection alert may hold the
    // queue; the preset then loads once the alert is answered.
    PAPresetsController::loadPresetFromBundle(palisorconfiguration, name, {},
                                              PAPresetsController::HeldLoad::Queue);
}

void PAInstaller::popWelcomeViewAttachedToWindow(QWidget* window)
{
    bringToFront(appsWindow);
    // preset1 is loaded before any question is asked, so it stays in force unless the second
    // welcome button replaces it.
    m_loadPreset(QStringLiteral("preset1"));
    // The welcome follows the update question, as it would a modal one; the
    // window-modal question leaves the request road free meanwhile.
    QPointer<PAInstaller> self(this);
    QPointer<QWidget> sheetWindow(window);
    // The welcome sheet runs only after the update question is settled; both guarded pointers
    // cover the object or window going away in the meantime.
    popUpdateAlertsIfNeeded([self, sheetWindow] {
        if (!self)
            return;
        // A missing hook is only logged; the welcome sheet is still shown.
        if (self->showMainToolbar)
            self->showMainToolbar();
        else
            qCInfo(lcStart).noquote() << "[PALISOR AGENT] no main toolbar to show";
        if (self->appsWindow)
            self->appsWindow->activateWindow();
        AlertPresenter::shared().beginSheet(self->m_welcomeAlert, sheetWindow, [self](AlertResult result) {
            // The answer is handled later on the main queue, after the sheet's callback has
            // returned, and only if the installer still exists.
            MainQueue::async([self, response = result.response] {
                if (self)
                    self->m_welcomeAnswer(response);
            });
        });
    });
}

void PAInstaller::m_welcomeAnswer(int response)
{
    // Any response other than the two buttons does nothing.
    if (response == AlertFirstButtonReturn) {
        if (startWizard)
            startWizard();
        else
            qCInfo(lcStart).noquote() << "[PALISOR AGENT] no configuration assistant to start";
    } else if (response == AlertSecondButtonReturn) {
        // Replaces the preset1 loaded when the welcome began, before the strategies view opens.
        m_loadPreset(QStringLiteral("preset0"));
        if (startPresetsWizard)
            startPresetsWizard();
        else
            qCInfo(lcStart).noquote() << "[PALISOR AGENT] no strategies view to show";
    }
}

void PAInstaller::popUpdateAlertsIfNeeded(std::function<void()> then)
{
    // The key being present means the question was answered before; the continuation then runs at
    // once, in this call.
    if (userDefaults().contains(QStringLiteral("autoupdate"))) {
        if (then)
            then();
        return;
    }
    Alert alert;
    alert.messageText = QStringLiteral("Do you want Palisor to automatically check for updates?");
    alert.informativeText = QStringLiteral(
        "If you choose 'No' then you will be able to enable auto-updates later from Palisor Preferences. If "
        "you "
        "choose 'yes' Palisor will automatically check for updates at application launch and every 12 hours. "
        "According to your Palisor settings, you may need to explicitly allow these Palisor connections.");
    alert.buttons = QStringList{QStringLiteral("Yes"), QStringLiteral("No")};
    QPointer<PAInstaller> self(this);
    // The question is attached to appsWindow, whatever window the welcome itself uses; if the
    // installer is gone when it is answered, nothing is stored and the continuation never runs.
    AlertPresenter::shared().beginSheet(alert, appsWindow, [self, then](AlertResult result) {
        if (!self)
            return;
        if (result.response == AlertFirstButtonReturn) {
            // The update timer is started on the main queue through a guarded pointer, so a
            // controller destroyed meanwhile is only logged.
            autoupdate = true;
            QPointer<PAUpdateController> updater = self->updatecontroller;
            MainQueue::async([updater] {
                if (updater)
                    updater->startAutoUpdateTimer();
                else
                    qCInfo(lcStart).noquote()
                        << "[PALISOR AGENT] no update controller; automatic checks not started";
            });
        } else {
            autoupdate = false;
        }
        // "autoupdate" records that the question was answered; "autoUpdate" is
        // the setting the next launch reads, so the answer holds from then on.
        userDefaults().setBool(autoupdate, QStringLiteral("autoupdate"));
        userDefaults().setBool(autoupdate, QStringLiteral("autoUpdate"));
        // Runs for either answer, after both keys are written.
        if (then)
            then();
    });
}
