#pragma once

#include "alerts/PANotifyChoices.h"
#include "alerts/PANotifyCommands.h"
#include "alerts/PANotifyLookups.h"
#include "alerts/PANotifySiblingTab.h"
#include "alerts/PANotifyTimeout.h"
#include "daemonlink/PARequestRoad.h"
#include "daemonlink/PATolvaneController.h"
#include "daemonlink/managesocketagent.h"
#include "platform/Clock.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PAApplication;
class PAWorkQueues;
class QImage;
class QWidget;
class TLService;

namespace Ui {
class PANotifyWindowController;
}

// One connection alert: made for each request that reaches the saved rules.
// It answers from them when it can and only then shows its window; the window
// is made only for a request that must be asked. This hub keeps the request,
// its saved-rule answer, the window and the user's answer; the rest are
// parts it makes with the window and connects: the look-ups
// (PANotifyLookups), the time-out and quiet period (PANotifyTimeout), the
// further choices (PANotifyChoices), the sibling firewall's tab
// (PANotifySiblingTab) and the actions menu (PANotifyCommands). It carries
// their timers and controls under its own names and forwards its commands to
// them, so callers reach everything here. Main thread only.
class PANotifyWindowController : public QObject,
                                 public PANotifyTimers,
                                 public PANotifyChoiceItems,
                                 public PANotifySiblingItems,
                                 public PANotifyCommandItems
{
    Q_OBJECT

public:
    PANotifyWindowController(PARequestRoad& road, PAWorkQueues& queues, QObject* parent = nullptr);
    ~PANotifyWindowController() override;

    QString parameterProcessPid;
    QString parameterProcessName;
    QString parameterProcessUID;
    QString parameterProcessIP;
    QString parameterProcessPort;
    QString parameterProcessUDPorTCP;
    QString parameterProcessIPversion;
    QString parameterOriginalRequestString;
    QString parameterTagString;
    QString parameterResponsibleApp;
    // False when parameterProcessName is only what the process calls itself
    // (argv[0] of a process the agent may not inspect): no saved rule may
    // answer for it, and the alert says so.
    bool parameterProcessNameVerified = true;

    QString attributedAddress;
    QString attributedPort;
    QString attributedUser;
    QString attributedProtocol;
    QString attributedNation;
    QString attributedAppName;
    QString currentHostName;
    QString viaString;
    bool notificationIsDisplayed = false;
    // Cleared when a quiet period answers; only a controller that still has
    // it shows itself or gives the switched-off answer.
    bool mostro = true;
    // The compact window's height for a sentence of two lines; a longer one
    // makes it taller (compactHeight()).
    static constexpr double startSize = 175.0;
    static constexpr double resizeSize = 197.0;
    // The compact window's height now: startSize, or more where the sentence
    // and the further choices need it. Enlarged, the window is taller.
    double compactHeight() const { return m_compactHeight; }

    managesocketagent mymanagesocketagent;
    QIcon globalpassedupIcon;
    QIcon globalblockedupIcon;

    // The alert window; made on the first showWindow().
    QWidget* myNotifyWindow() const { return m_window.get(); }

    // --- the request and its saved-rule answer
    // An empty `processUID` is looked up from `pid` only when the alert is to
    // be shown: a request the saved rules answer never needs it.
    void setNotifyParameters(const QString& pid, const QString& processName, const QString& processUID,
                             const QString& processIP, const QString& processPort,
                             const QString& processUDPorTCP, const QString& processIPversion,
                             const QString& originalRequestString, const QString& tagNotify,
                             const QString& responsibleApp, bool processNameVerified = true);
    void checkExistingRules();
    void answerWhenAlertsDisabled();
    // What passing a process with alerts off leaves: a pass-all app for its
    // path, first in the list, unless one is managed already. Main thread.
    static void recordPassedApp(const QString& path);
    void showAlertOnMain();

    // Ends the request of `tag` on the road the composition root made (see
    // PARequestRoad::end()).
    static void resumeQueue(const QString& tag);

    QString translateParameterProcessName(const QString& path) const;
    bool appExistsInGlobalArray(const QString& path) const;
    std::shared_ptr<PAApplication> getAppFromGlobalArray(const QString& path) const;
    std::shared_ptr<PAApplication> generatePAApplication(qint64 rule, const QString& nameProcess) const;

    // --- the window
    void showWindow();
    void windowDidLoad();
    void mostra();
    static AttributedDescription
    generateAttributedDescriptionWithProc(const QString& proc, const QString& prot, const QString& addr,
                                          const QString& port, const QString& user, const QString& nation)
    {
        return PANotifyLookups::describe(proc, prot, addr, port, user, nation);
    }
    void updateNotifyWindowGlobalSize();
    static QImage arrotonda(const QImage& image, double width, double height)
    {
        return PANotifyLookups::oval(image, width, height);
    }
    QString eseguiShellCommand(const QString& launchPath, const QStringList& argomenti);
    void removeAllObservers();
    // The name an alert shows for an executable path.
    static QString appDisplayNameForPath(const QString& path);
    static QString currentUID() { return PANotifyCommands::currentUID(); }

    // --- look-ups that fill the window in while it shows (PANotifyLookups)
    void lookUpPortService()
    {
        if (m_lookups)
            m_lookups->lookUpPortService(parameterProcessIP, parameterProcessPort);
    }
    void matchFlag()
    {
        if (m_lookups)
            m_lookups->matchFlag(parameterProcessIP);
    }
    void setImageForUserWithUID(const QString& uid)
    {
        if (m_lookups)
            m_lookups->setImageForUserWithUID(uid);
    }
    void clickGetSignatureInfo();
    void getSignatureInfo()
    {
        if (m_lookups)
            m_lookups->getSignatureInfo(parameterProcessName);
    }
    void clickWhois() { PANotifyLookups::clickWhois(m_queues, parameterProcessIP); }

    // --- the answer
    void sendUserChoice(int choice, const std::optional<QString>& action,
                        const std::optional<QString>& iporport, int timervalue, bool automatic,
                        const QString& subnet);
    void userAction(QObject* sender);
    void silentlyPass();
    void clickSilenceBtn();
    void closeNotify();
    void svuotaTutto();
    // Set once the request has been answered; nothing answers it again.
    bool isAnswered() const { return m_answered; }

    // --- time-out and the quiet period (PANotifyTimeout); the durations are
    // among the further choices
    void decreaseIndicator()
    {
        if (m_timeout)
            m_timeout->decreaseIndicator();
    }
    void expireTimeout();
    void stoppaTimeout()
    {
        if (m_timeout)
            m_timeout->stop();
    }
    void riprendiTimeout()
    {
        if (m_timeout)
            m_timeout->schedule();
    }
    void stopAndRestartTimeout()
    {
        stoppaTimeout();
        riprendiTimeout();
    }
    void menuWillOpen(QMenu* menu);
    void menuDidClose(QMenu* menu);
    void updateWithSlider()
    {
        if (m_choices)
            m_choices->updateWithSlider();
    }
    void clickPopupButton()
    {
        if (m_choices)
            m_choices->clickPopupButton();
    }
    void updateQuietSlider()
    {
        if (m_timeout)
            m_timeout->updateQuietSlider();
    }
    void showHideQuietSlider()
    {
        if (m_timeout)
            m_timeout->showHideQuietSlider();
    }
    double timeoutIndicatorValue() const { return m_timeout ? m_timeout->indicatorValue() : 0.0; }

    // --- the further choices (PANotifyChoices)
    void updateMatrixGUI()
    {
        if (m_choices)
            m_choices->updateMatrixGUI();
    }
    void updateAdvancedBtnLabels()
    {
        if (m_choices)
            m_choices->updateAdvancedBtnLabels();
    }
    void selectActionMatrix()
    {
        if (m_choices)
            m_choices->selectActionMatrix();
    }
    void selectMatrixLabel3()
    {
        if (m_choices)
            m_choices->selectMatrixLabel3();
    }
    void clickMoreOptions()
    {
        if (m_choices)
            m_choices->clickMoreOptions();
    }
    void updateMoreOptionsStatus()
    {
        if (m_choices)
            m_choices->updateMoreOptionsStatus();
    }
    void updateMoreOptionsString()
    {
        if (m_choices)
            m_choices->updateMoreOptionsString();
    }
    void setSubnetV6()
    {
        if (m_choices)
            m_choices->setSubnetV6();
    }

    // --- the sibling firewall's tab (PANotifySiblingTab)
    void populateServicesCollectionView()
    {
        if (m_sibling)
            m_sibling->populateServicesCollectionView();
    }
    void clickTableView()
    {
        if (m_sibling)
            m_sibling->clickTableView();
    }
    void backToTolvaneServices()
    {
        if (m_sibling)
            m_sibling->backToTolvaneServices();
    }
    void gotoServices()
    {
        if (m_sibling)
            m_sibling->gotoServices();
    }
    void gotoCustomRule()
    {
        if (m_sibling)
            m_sibling->gotoCustomRule();
    }
    void backToMainTab()
    {
        if (m_sibling)
            m_sibling->backToMainTab();
    }
    void managerTimerSelector()
    {
        if (m_sibling)
            m_sibling->managerTimerSelector();
    }
    void updateTargetMenu()
    {
        if (m_sibling)
            m_sibling->updateTargetMenu();
    }
    void addRuleToTolvane()
    {
        if (m_sibling)
            m_sibling->addRuleToTolvane();
    }
    void sendRule()
    {
        if (m_sibling)
            m_sibling->sendRule();
    }
    void updateTolvaneActions()
    {
        if (m_sibling)
            m_sibling->updateTolvaneActions();
    }
    void blackListIPInTolvane()
    {
        if (m_sibling)
            m_sibling->blackListIPInTolvane();
    }
    void addIPtoTolvaneGroup()
    {
        if (m_sibling)
            m_sibling->addIPtoTolvaneGroup();
    }
    void tolvaneNotRunning()
    {
        if (m_sibling)
            m_sibling->tolvaneNotRunning();
    }
    void runTolvane()
    {
        if (m_sibling)
            m_sibling->runTolvane();
    }
    void updateManageAtNetworkLevelString()
    {
        if (m_sibling)
            m_sibling->updateManageAtNetworkLevelString();
    }
    void showPopover() { clickTableView(); }
    // `sender`: removesrv, passsrv or blocksrv.
    void manageService(QObject* sender)
    {
        if (m_sibling)
            m_sibling->manageService(sender);
    }
    static void getTolvaneWebSite() { PANotifySiblingTab::getTolvaneWebSite(); }
    static bool checkTolvane() { return PATolvaneController::checkTolvane(); }
    static bool serviceContainsPort(const TLService& service, qint64 port)
    {
        return PATolvaneController::serviceContainsPort(service, port);
    }

    // --- window commands (PANotifyCommands, but for the resize)
    void resizeNotification();
    void copyIPToClipboard()
    {
        if (m_commands)
            m_commands->copyIPToClipboard();
    }
    void copyPortToClipboard()
    {
        if (m_commands)
            m_commands->copyPortToClipboard();
    }
    void copyPathToClipboard()
    {
        if (m_commands)
            m_commands->copyPathToClipboard();
    }
    void copyHostnameToClipboard()
    {
        if (m_commands)
            m_commands->copyHostnameToClipboard();
    }
    void revealAppInFinder()
    {
        if (m_commands)
            m_commands->revealAppInFinder();
    }
    void killProcess()
    {
        if (m_commands)
            m_commands->killProcess();
    }
    static void clickSoundBtn() { PANotifyCommands::clickSoundBtn(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void m_refreshSentence();
    // Shows what the look-ups find in the sentence and the menu.
    void m_lookUpsFound();
    void m_send(const QString& text);
    void m_closeAfterAnswer();
    // The alert's menus stop the time-out while they are open.
    void m_watchMenus();
    void m_connectControls();
    void m_watchMenu(QMenu* menu);
    void m_setFrame(double x, double y, double width, double height);
    // The height the compact area needs at the window's width.
    int m_compactAreaNeeds() const;
    // Gives the compact area that height, the window growing or shrinking
    // with it.
    void m_fitCompactArea();
    // In the enlarged window, makes room for the details page's whole
    // content.
    void m_fitDetails();
    void m_frame(double& x, double& y, double& width, double& height) const;
    // The network-level control: grows the window onto the sibling's tab,
    // or shrinks it.
    void m_toggleNetworkLevel();

    PARequestRoad& m_road;
    PAWorkQueues& m_queues;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Ui::PANotifyWindowController> ui;
    // The parts made with the window; they go before the form they show in.
    std::unique_ptr<PANotifyLookups> m_lookups;
    std::unique_ptr<PANotifyTimeout> m_timeout;
    std::unique_ptr<PANotifyChoices> m_choices;
    std::unique_ptr<PANotifySiblingTab> m_sibling;
    std::unique_ptr<PANotifyCommands> m_commands;
    // What the request's pid ran when the request came; the process is ended
    // only while it still runs that.
    QString m_requestExecutable;
    bool m_answered = false;
    bool m_windowLoaded = false;
    double m_compactHeight = startSize;
    // What the enlarged window grew beyond resizeSize for its details.
    int m_detailsExtra = 0;
    // Set when the alert closes itself; any other close is refused.
    bool m_closing = false;
};
