/*
 * Takes one request from the daemon and answers it, from saved rules, the quiet period or a
 * disabled-alerts pass where it can, and otherwise shows the alert window and sends the answer
 * chosen by the user or by the time-out. setNotifyParameters stores the request and hands it to
 * checkExistingRules, which posts showAlertOnMain and so mostra. The window and the helpers
 * (look-ups, time-out, choices, sibling tab, commands) are built once by showWindow and
 * windowDidLoad; they share the form and the m_answered flag. Each answer goes through
 * sendUserChoice, which sets that flag, claims the request on the road and ends it.
 * m_closeAfterAnswer then closes the window, which the event filter otherwise keeps open; geometry
 * is handled bottom-up from the main screen's bottom edge.
 */
#include "alerts/PANotifyWindowController.h"

#include "alerts/DragByBackground.h"
#include "alerts/PAOpenAlerts.h"
#include "core/AgentLog.h"
#include "core/GetuserFromUID.h"
#include "core/PAApplication.h"
#include "core/PARuleLists.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "daemonlink/DaemonAnswer.h"
#include "daemonlink/PAAppsIndex.h"
#include "daemonlink/PARequestRoad.h"
#include "daemonlink/PASavedRuleDecision.h"
#include "platform/AlertPresenter.h"
#include "platform/CommandRunner.h"
#include "platform/MainQueue.h"
#include "platform/ProcessInfo.h"
#include "platform/Resources.h"
#include "platform/Workspace.h"
#include "platform/widgets/Appearance.h"
#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/RadioMatrix.h"
#include "platform/widgets/WindowPlacement.h"
#include "ui_PANotifyWindowController.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

// A pid as plain decimal digits: "512" gives 512, while "", "+5" or "abc" give nothing, since the
// first character must be a digit whatever toUInt accepts.
std::optional<uint32_t> pidValue(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    // isEmpty is tested before front(), so an empty text never reaches front().
    if (!ok || text.isEmpty() || !text.front().isDigit())
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

} // namespace

// Ends the tagged request on the current road; with no road the request stays open and only a
// warning is logged.
void PANotifyWindowController::resumeQueue(const QString& tag)
{
    if (PARequestRoad* road = PARequestRoad::current())
        road->end(tag);
    else
        qCWarning(lcAlert, "[PALISOR AGENT] no request road; request %s is left as it is",
                  qUtf8Printable(tag));
}

// Every answer to the daemon in this file leaves through here, on the agent's socket.
void PANotifyWindowController::m_send(const QString& text)
{
    mymanagesocketagent.sendsocketagent(text);
}

// Stores the request as the daemon sent it, then either answers it at once or leads to the alert.
void PANotifyWindowController::setNotifyParameters(const QString& pid, const QString& processName,
                                                   const QString& processUID, const QString& processIP,
                                                   const QString& processPort, const QString& processUDPorTCP,
                                                   const QString& processIPversion,
                                                   const QString& originalRequestString,
                                                   const QString& tagNotify, const QString& responsibleApp,
                                                   bool processNameVerified)
{
    parameterProcessPid = pid;
    parameterProcessName = processName;
    parameterProcessUID = processUID;
    parameterProcessIP = processIP;
    parameterProcessPort = processPort;
    parameterProcessUDPorTCP = processUDPorTCP;
    parameterProcessIPversion = processIPversion;
    parameterOriginalRequestString = originalRequestString;
    parameterTagString = tagNotify;
    parameterResponsibleApp = responsibleApp;
    parameterProcessNameVerified = processNameVerified;
    // Keeps the executable as the daemon named it, before any XPC swap below; the commands helper
    // gets it next to the possibly swapped name.
    m_requestExecutable = processName;

    // An XPC service is judged by the application it works for.
    if (automaticXPC && parameterResponsibleApp != QLatin1String("0") &&
        parameterProcessName.contains(QLatin1String(".xpc/Contents/"))) {
        // Only a responsible pid that parses as decimal is looked up; a host path of "error"
        // leaves the service's own name in place.
        if (const std::optional<uint32_t> responsible = pidValue(parameterResponsibleApp)) {
            const ProcessInfo::Name host = mymanagesocketagent.infoprocessName(*responsible);
            if (host.path != QLatin1String("error")) {
                parameterProcessName = host.path;
                // Either name may be forged, and either would choose the rule.
                parameterProcessNameVerified = parameterProcessNameVerified && host.verified;
            }
        }
    }

    // With alerts on, saved rules and the quiet period get the first word; the alert shows only
    // when neither answers.
    if (enableNotifications) {
        checkExistingRules();
        return;
    }
    // Request items already run on the main thread.
    MainQueue::sync([this] { answerWhenAlertsDisabled(); });
}

// Answers a request while alerts are off; with mostro cleared it returns without sending anything.
void PANotifyWindowController::answerWhenAlertsDisabled()
{
    if (!mostro)
        return;
    // State 0 is the pass answer, the same value sendUserChoice sends for choice 0.
    m_send(DaemonAnswer::withState(parameterOriginalRequestString, 0));
    // A name the process may have made up would become a saved pass rule
    // for the real app of that name.
    if (!parameterProcessNameVerified) {
        m_road.end(parameterTagString);
        return;
    }
    // A verified name is kept as a persistent app, unless the index already holds one for it.
    recordPassedApp(parameterProcessName);
    m_road.end(parameterTagString);
}

// Adds a persistent app with rule 0 for the path; a negative index from firstHolding means none is
// known yet.
void PANotifyWindowController::recordPassedApp(const QString& path)
{
    // Most passed apps are known already; building one reads its bundle.
    if (PAAppsIndex::current().firstHolding(path) >= 0)
        return;
    std::shared_ptr<PAApplication> app = PAApplication::generatePAApplication(0, path);
    app->setAppIsPersistent(true);
    ruleLists().insertApp(app);
}

// The saved decision is tried in order: ready answers first, then an app in its quiet period, and
// only then the alert.
void PANotifyWindowController::checkExistingRules()
{
    const PASavedRuleDecision decision = PASavedRuleDecision::decide(
        parameterOriginalRequestString, parameterProcessName, parameterProcessNameVerified,
        parameterProcessIP, parameterProcessPort, PAAppsIndex::current());
    // Each ready answer is sent in the order the decision lists them, and the request ends with no
    // window.
    if (!decision.answers.isEmpty()) {
        for (const QString& answer : decision.answers)
            m_send(answer);
        m_road.end(parameterTagString);
        return;
    }
    // The quiet period answers for the app without an alert; the address's match is added only
    // when it is not there yet, so repeats store no duplicate.
    if (decision.quietApp) {
        mostro = false;
        m_send(decision.quietAnswer(parameterOriginalRequestString));
        const QString match = decision.quietMatch(parameterProcessIP);
        if (!decision.quietApp->appMatches().contains(match))
            decision.quietApp->setAppMatches(decision.quietApp->appMatches() + QStringList{match});
        m_road.end(parameterTagString);
        return;
    }

    if (!mostro)
        return;
    // A request with no UID gets the one found from its pid's root process, or -1 when the pid is
    // no decimal number.
    if (parameterProcessUID.isEmpty()) {
        const std::optional<uint32_t> pid = pidValue(parameterProcessPid);
        parameterProcessUID = QString::number(pid ? mymanagesocketagent.infoRootProcess(*pid) : -1);
    }
    // The alert is taken from openAlerts by tag now and shown on a later turn of the main queue,
    // and only if that entry is non-null when the turn comes.
    MainQueue::async([self = openAlerts.value(parameterTagString)] {
        if (self)
            self->showAlertOnMain();
    });
}

// A path inside an app bundle becomes the bundle's path; any other path is returned unchanged.
QString PANotifyWindowController::translateParameterProcessName(const QString& path) const
{
    if (!path.contains(QLatin1String(".app/Contents/")))
        return path;
    return PAApplication::bundlePathOf(path);
}

// The first app the index holds for the path, or null when firstHolding gives a negative position.
std::shared_ptr<PAApplication> PANotifyWindowController::getAppFromGlobalArray(const QString& path) const
{
    const PAAppsIndex& index = PAAppsIndex::current();
    const int position = index.firstHolding(path);
    return position < 0 ? nullptr : index.app(position);
}

bool PANotifyWindowController::appExistsInGlobalArray(const QString& path) const
{
    return getAppFromGlobalArray(path) != nullptr;
}

// Builds a new app for the path with the given rule; it is not added to the rule lists here.
std::shared_ptr<PAApplication>
PANotifyWindowController::generatePAApplication(qint64 rule, const QString& nameProcess) const
{
    return PAApplication::generatePAApplication(rule, nameProcess);
}

// ------------------------------------------------------------------ the window

PANotifyWindowController::PANotifyWindowController(PARequestRoad& road, PAWorkQueues& queues, QObject* parent)
    : QObject(parent)
    , globalpassedupIcon(passedUpImage())
    , globalblockedupIcon(blockedUpImage())
    , m_road(road)
    , m_queues(queues)
{
}

// Invalidating the three timers the alert carries keeps any of them from firing into a destroyed
// controller.
PANotifyWindowController::~PANotifyWindowController()
{
    // The window goes before the form it was filled from: its last events
    // still reach this controller's filter.
    m_window.reset();
    for (TimerRef* timer : {&timeoutTimer, &indicatorTimer, &managerTimer})
        invalidateTimer(*timer);
}

// Marks the window open and tells the road which request shows before the window is filled.
void PANotifyWindowController::showAlertOnMain()
{
    isNotifyWindowOpen = true;
    m_road.alertShows(parameterTagString);
    mostra();
}

// The window and its form are built on the first show only, so windowDidLoad runs once per
// controller; later shows reuse them.
void PANotifyWindowController::showWindow()
{
    if (!m_window) {
        m_window = std::make_unique<QWidget>(nullptr,
                                             Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        ui = std::make_unique<Ui::PANotifyWindowController>();
        ui->setupUi(m_window.get());
        windowDidLoad();
    }
    m_window->show();
}

namespace {

// The display name of an app's bundle or executable, as the alert names it.
QString bundleCandidate(const QString& path)
{
    // "/Applications/Foo.app/Contents/MacOS/foo" gives "Foo.app", while "/usr/bin/curl" gives
    // "curl"; a bundle path with no ".app" component gives an empty name.
    const QStringList components = path.split(QLatin1Char('/'));
    if (path.contains(QLatin1String(".app/Contents/"))) {
        for (const QString& component : components)
            if (component.endsWith(QLatin1String(".app")))
                return component;
        return QString();
    }
    return components.isEmpty() ? QString() : components.last();
}

double screenHeight()
{
    // With no primary screen the height is 0, and the bottom-up coordinates below are then taken
    // from that.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0.0;
}

} // namespace

// "Foo.app" loses its suffix and becomes "Foo", unless the path exists and the bundle gives a
// CFBundleDisplayName, which is used instead; names not ending in ".app" come back as they are.
QString PANotifyWindowController::appDisplayNameForPath(const QString& path)
{
    QString name = bundleCandidate(path);
    if (!name.endsWith(QLatin1String(".app")))
        return name;
    name.chop(4);
    if (QFileInfo::exists(path))
        if (const std::optional<QString> display =
                Workspace::bundleInfoString(path, QStringLiteral("CFBundleDisplayName")))
            return *display;
    return name;
}

// Fills the freshly built window once: look, drag areas, helpers, their signals, lights,
// durations, sizes and the quiet period.
void PANotifyWindowController::windowDidLoad()
{
    m_windowLoaded = true;
    QWidget* window = m_window.get();
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowTitle(QStringLiteral("Palisor"));
    // One drag filter serves the window and the three areas, all of them children or the window
    // itself.
    auto* drag = new DragByBackground(window);
    for (QWidget* area : {window, ui->compactArea, static_cast<QWidget*>(ui->detailsArea),
                          static_cast<QWidget*>(ui->matrixBox)})
        area->installEventFilter(drag);

    Appearance::applyTheme(window, currentTheme);
    // No style sheet colours the texts: a sheet keeps the palette its widget
    // had when it was first drawn, and a background the user picks later
    // would leave them in the colours of another look. The links take the
    // link colour of whichever look the window wears.
    for (QLabel* link : {ui->moreOptionsString, ui->manageAtNetworkLevelString})
        link->setForegroundRole(QPalette::Link);

    // m_answered is passed by reference, so every helper sees the flag change the moment an answer
    // is sent.
    m_lookups = std::make_unique<PANotifyLookups>(*ui, m_queues, m_answered);
    m_lookUpsFound();
    // The controller is the helper's PANotifyTimers: the timers it schedules are the same
    // timeoutTimer and indicatorTimer this controller invalidates.
    m_timeout = std::make_unique<PANotifyTimeout>(*this, *ui, m_answered);
    connect(m_timeout.get(), &PANotifyTimeout::expired, this, &PANotifyWindowController::expireTimeout);
    // quietChoiceShown needs the time-out helper, so the choices come after it.
    m_choices = std::make_unique<PANotifyChoices>(*this, *ui, window);
    connect(m_choices.get(), &PANotifyChoices::choiceMade, this,
            &PANotifyWindowController::stopAndRestartTimeout);
    connect(m_choices.get(), &PANotifyChoices::quietChoiceShown, m_timeout.get(),
            &PANotifyTimeout::showQuietChoice);
    // compactHeight is handed over as a function, so the tab reads the current value as the
    // compact area grows and shrinks.
    m_sibling = std::make_unique<PANotifySiblingTab>(
        *this, *ui, window, [this] { return compactHeight(); }, m_queues, m_answered);
    connect(m_sibling.get(), &PANotifySiblingTab::choiceMade, this,
            &PANotifyWindowController::stopAndRestartTimeout);
    connect(m_sibling.get(), &PANotifySiblingTab::networkLevelToggled, this,
            &PANotifyWindowController::m_toggleNetworkLevel);
    m_commands = std::make_unique<PANotifyCommands>(*this, *ui, window);
    // Menus are watched only after every helper is made, since ruleActionMenu and ruleTargetMenu
    // are among the items the sibling tab is given.
    m_watchMenus();
    m_connectControls();

    // The signature lights: red for a broken signature, yellow for none,
    // green for the platform maker's own.
    const std::pair<QLabel*, const char*> lights[] = {{ui->ledInvalidSignature, "NSStatusUnavailable"},
                                                      {ui->ledNoSignature, "NSStatusPartiallyAvailable"},
                                                      {ui->ledAppleSignature, "NSStatusAvailable"}};
    for (const auto& [light, image] : lights)
        light->setPixmap(Resources::systemImage(QLatin1String(image)).pixmap(24, 24));

    m_choices->loadDurations();

    // The form's width, or more where the answers' titles need it. The
    // compact area starts at the compact window's height and grows with what
    // it is given to show.
    double x = 0, y = 0, width = 0, height = 0;
    m_frame(x, y, width, height);
    const QMargins margins = window->layout()->contentsMargins();
    width = std::max(width,
                     double(ui->compactArea->minimumSizeHint().width() + margins.left() + margins.right()));
    // The compact area is fixed to the compact window minus the layout's vertical margins: with
    // startSize 200 and margins of 10 above and below it gets 180.
    ui->compactArea->setFixedHeight(qRound(startSize) - margins.top() - margins.bottom());
    m_compactHeight = startSize;
    ui->compactArea->installEventFilter(this);
    // Cut in its middle, a name keeps the end that tells one helper from
    // another, and the warning of an unverified name.
    ui->processName->setElideMode(Qt::ElideMiddle);
    ui->detailsPage->installEventFilter(this);
    // The window opens at the height the last alert left remembered, compact or enlarged.
    m_setFrame(x, y, width, notificationWindowHeight);

    m_timeout->loadQuietPeriod();
}

void PANotifyWindowController::m_watchMenus()
{
    for (QMenu* menu : {rememberPopupMenu, ui->matrixlabel3->menu(), ui->matrixlabel3V6->menu(),
                        processNameMenu, ruleActionMenu, ruleTargetMenu, ui->tolvaneActionsButton->menu()})
        m_watchMenu(menu);
}

void PANotifyWindowController::m_watchMenu(QMenu* menu)
{
    // The menu is captured so that, on closing, the choices helper can tell which one closed.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuWillOpen(menu); });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuDidClose(menu); });
}

void PANotifyWindowController::m_connectControls()
{
    // Both answer buttons go through userAction, which tells pass from block by the sender.
    connect(ui->advancedPass, &QPushButton::clicked, this, [this] { userAction(ui->advancedPass); });
    connect(ui->advancedBlock, &QPushButton::clicked, this, [this] { userAction(ui->advancedBlock); });
    connect(ui->silenceButton, &QToolButton::clicked, this, &PANotifyWindowController::clickSilenceBtn);
    // Grown from compact, the window opens on the details page rather than on whichever tab was
    // last shown.
    connect(ui->resizeButton, &QToolButton::clicked, this, [this] {
        if (m_window->height() <= compactHeight())
            ui->detailsTabs->setCurrentWidget(ui->detailsPage);
        resizeNotification();
    });
    connect(ui->getSignatureButton, &QPushButton::clicked, this,
            &PANotifyWindowController::clickGetSignatureInfo);
    connect(ui->whoisButton, &QToolButton::clicked, this, &PANotifyWindowController::clickWhois);
    m_window->installEventFilter(this);
}

// Keeps the compact area and details sized to their content, shows the details only when enlarged,
// and refuses closes that come before an answer.
bool PANotifyWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // What the compact area or the details show changed: they take the
    // room that needs.
    if (ui && watched == ui->compactArea && event->type() == QEvent::LayoutRequest)
        m_fitCompactArea();
    if (ui && watched == ui->detailsPage && event->type() == QEvent::LayoutRequest)
        m_fitDetails();
    // Before the form exists, and for any object but the window, events go on unchanged.
    if (!ui || watched != m_window.get())
        return QObject::eventFilter(watched, event);
    // The details show only in the enlarged window; the compact one is all
    // answer.
    if (event->type() == QEvent::Resize)
        ui->detailsArea->setVisible(m_window->height() > compactHeight() + 1.0);
    // Only an answer closes the alert: closed by the window manager (Alt+F4)
    // it would leave its request open and every later one waiting, with
    // nothing on screen to answer.
    if (event->type() == QEvent::Close && !m_closing) {
        // The close is ignored and consumed; m_closeAfterAnswer sets m_closing first, so its own
        // close passes.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// E.g. a screen 1080 high and a window at top 100 with height 300 gives y = 1080 - 100 - 300 =
// 680.
void PANotifyWindowController::m_frame(double& x, double& y, double& width, double& height) const
{
    const QRect frame = m_window->geometry();
    x = frame.x();
    width = frame.width();
    height = frame.height();
    // Bottom-up, from the main screen's bottom edge, as the geometry rules
    // are stated.
    y = screenHeight() - frame.y() - frame.height();
}

// The inverse of m_frame: with the numbers above, top = 1080 - 680 - 300 = 100.
void PANotifyWindowController::m_setFrame(double x, double y, double width, double height)
{
    const double top = screenHeight() - y - height;
    m_window->setGeometry(qRound(x), qRound(top), qRound(width), qRound(height));
}

// The compact area's height at the window's inner width, so wrapped text is measured at the width
// it really has.
int PANotifyWindowController::m_compactAreaNeeds() const
{
    const QMargins margins = m_window->layout()->contentsMargins();
    const int width = m_window->width() - margins.left() - margins.right();
    QLayout* layout = ui->compactArea->layout();
    const int wanted =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    // Never below the compact window the answers were laid out for.
    return std::max(
        {wanted, layout->totalMinimumSize().height(), qRound(startSize) - margins.top() - margins.bottom()});
}

// Grows the enlarged window while the details page shows, so a long path reads whole.
void PANotifyWindowController::m_fitDetails()
{
    if (!m_window || !ui || m_window->height() <= compactHeight() + 1.0 ||
        ui->detailsTabs->currentWidget() != ui->detailsPage)
        return;
    // A long path takes more lines than the enlarged window has room for:
    // the window grows until the details read whole, its top edge staying.
    ui->detailsArea->setVisible(true);
    // The layout is activated first, so the page's width and height are current when measured.
    m_window->layout()->activate();
    QWidget* page = ui->detailsPage;
    const QLayout* layout = page->layout();
    const int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(page->width())
                                                   : layout->totalSizeHint().height();
    // E.g. the page wants 420 and has 380: the window grows by 40 and m_detailsExtra records the
    // 40, so shrinking takes it back off.
    const int missing = wanted - page->height();
    if (missing <= 0)
        return;
    const QRect frame = m_window->geometry();
    m_window->setGeometry(frame.x(), frame.y(), frame.width(), frame.height() + missing);
    m_detailsExtra += missing;
}

// Keeps the window's height in step with the compact area's needs, whether compact or enlarged.
void PANotifyWindowController::m_fitCompactArea()
{
    if (!m_window || !ui)
        return;
    const int needs = m_compactAreaNeeds();
    // setFixedHeight set the minimum too, so an equal minimum means the area already has that
    // height.
    if (needs == ui->compactArea->minimumHeight())
        return;
    // The window grows or shrinks with the area, in the compact form and in
    // the enlarged one alike, and keeps its top edge where it is.
    const QMargins margins = m_window->layout()->contentsMargins();
    // E.g. compact 200 and window 350 give extra 150; if the area then needs 220 with margins of
    // 10 each, compact becomes 240 and the window 390.
    const double extra = std::max(0.0, m_window->height() - m_compactHeight);
    ui->compactArea->setFixedHeight(needs);
    m_compactHeight = needs + margins.top() + margins.bottom();
    const QRect frame = m_window->geometry();
    m_window->setGeometry(frame.x(), frame.y(), frame.width(), qRound(m_compactHeight + extra));
}

// Fills and shows the alert for the stored request; showWindow comes first, since everything below
// needs the form.
void PANotifyWindowController::mostra()
{
    showWindow();
    QWidget* window = m_window.get();
    m_lookups->showFor(parameterTagString);
    notificationIsDisplayed = true;
    Appearance::setBackgroundColor(window, notificationBackgroundColor());

    attributedAddress = parameterProcessIP;
    attributedPort = parameterProcessPort;
    bool uidOk = false;
    const qint32 uid = parameterProcessUID.toInt(&uidOk, 10);
    attributedUser = uidOk ? GetuserFromUID().getuser(uid) : QString();
    attributedProtocol = parameterProcessUDPorTCP;

    m_choices->showRequest(parameterProcessIP, parameterProcessPort);
    // A dot in the address is taken as IPv4; it decides below whether a flag is looked up.
    const bool ipv4 = parameterProcessIP.contains(QLatin1Char('.'));

    m_timeout->start();

    attributedAppName = appDisplayNameForPath(parameterProcessName);
    if (!parameterProcessNameVerified)
        attributedAppName += QStringLiteral(" (unverified name)");

    // With automatic XPC handling off, the service keeps its own name and its host app is shown
    // beside it as "via".
    if (!automaticXPC && parameterProcessName.contains(QLatin1String(".xpc/Contents/")) &&
        parameterResponsibleApp != QLatin1String("0")) {
        bool ok = false;
        const uint responsible = parameterResponsibleApp.toUInt(&ok, 10);
        // A responsible pid that does not parse is treated as a failed look-up.
        const QString host = ok ? mymanagesocketagent.infoprocess(responsible) : QStringLiteral("error");
        if (host != QLatin1String("error")) {
            const QString hostName = appDisplayNameForPath(host);
            ui->viaAppIcon->setPixmap(Resources::image(QStringLiteral("genericapp")).pixmap(32, 32));
            m_lookups->showIcon(ui->viaAppIcon, host);
            viaString = QStringLiteral(" via ") + hostName;
            ui->viaAppLabel->setText(hostName);
        }
    }
    m_lookups->showIcon(ui->processImage, parameterProcessName);

    m_refreshSentence();
    ui->processName->setFullText(attributedAppName + viaString);
    ui->processName->setToolTip(attributedAppName + viaString);

    lookUpPortService();
    // An IPv6 address never has a flag.
    if (ipv4)
        matchFlag();
    else
        ui->flagBackground->hide();

    m_timeout->resetQuietPeriod();

    ui->processSignatureAuthor->clear();
    ui->processSignatureValidity->clear();
    centerOnScreen(window);

    ui->processIP->setText(parameterProcessIP);
    ui->processPort->setText(parameterProcessPort);
    ui->processPort2->setText(parameterProcessPort);
    ui->processPath->setText(parameterProcessName);
    ui->processID->setText(parameterProcessPid);
    ui->processUID->setText(parameterProcessUID);
    m_commands->showRequest(parameterProcessPid, parameterProcessUID, parameterProcessName,
                            parameterProcessIP, parameterProcessPort, m_requestExecutable);
    setImageForUserWithUID(parameterProcessUID);
    m_sibling->showRequest(parameterProcessIP, parameterProcessPort);

    double x = 0, y = 0, width = 0, height = 0;
    m_frame(x, y, width, height);
    // An alert left enlarged while the sibling interaction is off goes back to compact; raising y
    // by resizeSize keeps the top edge when the enlargement was exactly resizeSize.
    if (height > compactHeight() + 5.0 && !enableTolvaneInteraction)
        m_setFrame(x, y + resizeSize, width, compactHeight());
    m_sibling->showTab();

    // Laid out now with what it shows, not on the next turn of the loop:
    // the name is cut to the room its header really leaves it.
    ui->compactArea->layout()->activate();
    m_window->layout()->activate();

    if (popSound)
        PANotifyCommands::playAlertSound();
}

// ------------------------------------------------------------------ look-ups

void PANotifyWindowController::m_refreshSentence()
{
    // The sentence is rebuilt from the attributed fields each time; both look-ups call this when
    // they find something.
    ui->descriptionString->setText(
        generateAttributedDescriptionWithProc(attributedAppName, attributedProtocol, attributedAddress,
                                              attributedPort, attributedUser, attributedNation)
            .toHtml());
    // The sentence shows whole, however many lines it takes.
    m_fitCompactArea();
}

void PANotifyWindowController::m_lookUpsFound()
{
    connect(m_lookups.get(), &PANotifyLookups::hostNameFound, this,
            [this](const QString& host, const QString& address, const QString& port) {
                if (!host.isEmpty())
                    currentHostName = host;
                m_commands->showHostName(host);
                attributedAddress = address;
                attributedPort = port;
                m_refreshSentence();
            });
    connect(m_lookups.get(), &PANotifyLookups::nationFound, this, [this](const QString& nation) {
        attributedNation = nation;
        m_refreshSentence();
    });
}

void PANotifyWindowController::clickGetSignatureInfo()
{
    // Before the window is built there is no look-up helper, and the click does nothing.
    if (m_lookups)
        m_lookups->clickGetSignatureInfo(parameterProcessName);
}

// Remembers the window's size and place for the next alert.
void PANotifyWindowController::updateNotifyWindowGlobalSize()
{
    if (!m_window)
        return;
    double x = 0, y = 0, width = 0, height = 0;
    m_frame(x, y, width, height);
    // Remembered as a short sentence would have it: what a long one added
    // to the compact area is this alert's own, and the next alert opens
    // compact or enlarged as this one was.
    notificationWindowHeight = height - (compactHeight() - startSize);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect main = screen->geometry();
    // xoffset is the right edge's distance from the screen's right; with y counted from the
    // bottom, yoffset comes to the top edge's distance from the screen's top.
    xoffset = main.width() - width - x;
    yoffset = main.height() - height - y;
}

QString PANotifyWindowController::eseguiShellCommand(const QString& launchPath, const QStringList& argomenti)
{
    return CommandRunner::shared().run(launchPath, argomenti);
}

void PANotifyWindowController::removeAllObservers()
{
    // Only the service manager's timer is stopped here.
    invalidateTimer(managerTimer);
}

// ------------------------------------------------------------------ the answer

void PANotifyWindowController::sendUserChoice(int choice, const std::optional<QString>& action,
                                              const std::optional<QString>& iporport, int /*timervalue*/,
                                              bool automatic, const QString& subnet)
{
    // One request gets one answer, whatever fires late.
    if (m_answered)
        return;
    // The flag is set before anything is sent, so a late timer or click that calls again returns
    // at the check above.
    m_answered = true;
    for (TimerRef* timer : {&timeoutTimer, &indicatorTimer})
        invalidateTimer(*timer);
    // When the road does not hand this request its answer, nothing is sent and the request is not
    // ended here.
    if (!m_road.claimAnswer(parameterTagString)) {
        qCWarning(lcAlert, "[PALISOR AGENT] request %s is not the open one; it gets no further answer",
                  qUtf8Printable(parameterTagString));
        return;
    }

    const bool known = appExistsInGlobalArray(parameterProcessName);
    // Choices 0 and 1 pass or block the whole app, as userAction's first row sends them.
    if (choice == 0 || choice == 1) {
        m_send(DaemonAnswer::withState(parameterOriginalRequestString, choice));
        // No one chose this for a process that may have made its name up: a
        // 30-second rule would stand in for the real app of that name.
        if (automatic && !parameterProcessNameVerified) {
            m_road.end(parameterTagString);
            return;
        }
        std::shared_ptr<PAApplication> app = known ? getAppFromGlobalArray(parameterProcessName)
                                                   : generatePAApplication(choice, parameterProcessName);
        // With no window, the duration counts as forever.
        QAction* duration = ui ? ui->timeButton->selectedItem() : timeForever;
        const bool temporary = automatic || (duration && duration != timeForever);
        // A known app takes a temporary rule or keeps the new one; a new app already carries its
        // rule from generatePAApplication.
        if (known && temporary) {
            app->beginTemporaryRule(choice);
        } else if (known) {
            app->setRule(choice);
            app->keepCurrentRule();
        }
        if (duration && duration == timeForever) {
            app->setAppIsPersistent(true);
        } else if (duration && duration == timeNextLogin) {
            app->setAppIsPersistent(false);
            app->setAppHasTimer(true);
        } else if (duration && duration == timeMenuItem) {
            app->setAppIsPersistent(false);
            // The slider is read as minutes: 5 gives a 300-second timer.
            app->setAppTimer(timeSlider->value() * 60.0);
            app->setAppHasTimer(true);
        }
        // The automatic case comes last, so a time-out answer always ends as a 30-second rule,
        // whatever duration was chosen.
        if (automatic) {
            app->setAppIsPersistent(false);
            app->setAppTimer(30.0);
            app->setAppHasTimer(true);
        }
        if (!known)
            ruleLists().insertApp(app);
        m_road.end(parameterTagString);
        return;
    }
    if (choice != 4 || !action || !iporport) {
        // No caller passes anything else; the request still gets its end.
        m_road.end(parameterTagString);
        return;
    }

    const bool pass = *action == QLatin1String("pass");
    const bool address = *iporport == QLatin1String("IP");
    // The match is for a port when it is not for an address, and blocks when it is not a pass.
    m_send(DaemonAnswer::withMatch(parameterOriginalRequestString, !address, !pass));

    std::shared_ptr<PAApplication> app =
        known ? getAppFromGlobalArray(parameterProcessName) : generatePAApplication(4, parameterProcessName);
    if (m_timeout && m_timeout->quietChosen()) {
        app->setQuiet(pass ? QStringLiteral("pass") : QStringLiteral("block"), quietTime);
    }

    // Only the fourth row passes a subnet, so only it makes a network match.
    const bool network = address && !subnet.isEmpty();
    const QString text = address ? (network ? subnet : parameterProcessIP) : parameterProcessPort;
    // "@" marks a pass and "#" a block: blocking port 443 stores "#443".
    const QString match = (pass ? QStringLiteral("@") : QStringLiteral("#")) + text;
    const bool present = app->appMatches().contains(match);
    if (!present) {
        QStringList matches = app->appMatches();
        // For a known app a port match goes to the front of its list; every other new match goes
        // to the end.
        if (!address && known)
            matches.prepend(match);
        else
            matches.append(match);
        app->setAppMatches(matches);
    }
    // The configuration is resent for a new app with an address match, or for a known one given a
    // network match.
    if (!known) {
        ruleLists().insertApp(app);
        if (address)
            appNotificationCenter().post(QStringLiteral("sendConfiguration"));
    } else if (network) {
        appNotificationCenter().post(QStringLiteral("sendConfiguration"));
    }
    m_road.end(parameterTagString);
}

// Turns the chosen row into an answer: 0 the app, 1 the port, 2 the address, 3 the network; any
// other row leaves the alert open.
void PANotifyWindowController::userAction(QObject* sender)
{
    if (!ui || m_answered)
        return;
    const bool pass = sender == ui->advancedPass;
    if (!pass && sender != ui->advancedBlock)
        return;
    const int row = actionMatrix->selectedRow();
    if (row < 0 || row > 3)
        return;
    // The count stops before the answer, so the time-out cannot answer in between.
    for (TimerRef* timer : {&managerTimer, &indicatorTimer, &timeoutTimer})
        invalidateTimer(*timer);
    const QString side = pass ? QStringLiteral("pass") : QStringLiteral("block");
    switch (row) {
    case 0:
        sendUserChoice(pass ? 0 : 1, std::nullopt, std::nullopt, 0, false, QString());
        break;
    case 1:
        sendUserChoice(4, side, QStringLiteral("Port"), 0, false, QString());
        break;
    case 2:
        sendUserChoice(4, side, QStringLiteral("IP"), 0, false, QString());
        break;
    default:
        sendUserChoice(4, side, QStringLiteral("IP"), 0, false, m_choices->chosenNetwork());
        break;
    }
    m_closeAfterAnswer();
}

// The size is remembered before the window is emptied, and m_closing is set before close so the
// event filter lets it through.
void PANotifyWindowController::m_closeAfterAnswer()
{
    updateNotifyWindowGlobalSize();
    isNotifyWindowOpen = false;
    svuotaTutto();
    m_closing = true;
    if (m_window)
        m_window->close();
}

// Passes the request as the user's own choice, not an automatic one, and closes the alert.
void PANotifyWindowController::silentlyPass()
{
    if (m_answered)
        return;
    for (TimerRef* timer : {&indicatorTimer, &timeoutTimer})
        invalidateTimer(*timer);
    sendUserChoice(0, std::nullopt, std::nullopt, 0, false, QString());
    m_closeAfterAnswer();
}

// Asks before switching alerts off; the count stops while the question shows.
void PANotifyWindowController::clickSilenceBtn()
{
    if (m_answered)
        return;
    for (TimerRef* timer : {&timeoutTimer, &indicatorTimer})
        invalidateTimer(*timer);
    Alert alert;
    alert.messageText = QStringLiteral("Disable Notification Alerts?");
    alert.icon = QStringLiteral("NSCaution");
    alert.buttons = {QStringLiteral("Keep Alerts Enabled"), QStringLiteral("Disable Notification Alerts")};
    // Escape, or the alert closing under the question, keeps the alerts.
    alert.escapeButton = 0;
    alert.informativeText = QStringLiteral("Are you sure? If you disable notification alerts your all your "
                                           "mixed-state apps configurations will be "
                                           "modified and you will not be alerted in case an app makes an "
                                           "unknown connection. Palisor offers many way "
                                           "to limit notification alerts frequency. Please run Palisor "
                                           "Configuration Assistant or documentation for "
                                           "more info.");
    QPointer<PANotifyWindowController> self(this);
    AlertPresenter::shared().beginSheet(alert, m_window.get(), [self](AlertResult result) {
        // The sheet may answer after the controller is gone or the request was answered; either
        // way nothing more happens.
        if (!self || self->m_answered)
            return;
        if (result.response == AlertFirstButtonReturn) {
            // Keeping alerts resumes the count through riprendiTimeout.
            self->riprendiTimeout();
            return;
        }
        invalidateTimer(self->managerTimer);
        appNotificationCenter().post(QStringLiteral("silenceNotifications"));
        self->silentlyPass();
    });
}

void PANotifyWindowController::closeNotify()
{
    m_closeAfterAnswer();
}

// Empties the icons and the sibling tab's service list; the form itself stays for reuse.
void PANotifyWindowController::svuotaTutto()
{
    if (ui) {
        ui->processImage->clear();
        ui->viaAppIcon->clear();
    }
    serviceLibrary.clear();
}

// ------------------------------------------------- time-out and quiet period

void PANotifyWindowController::expireTimeout()
{
    // Stops both timers first, so an expiry never leaves the bar still counting.
    invalidateTimer(indicatorTimer);
    invalidateTimer(timeoutTimer);
    if (m_answered)
        return;
    // An automatic answer: a 30-second rule, and none at all for an unverified name.
    sendUserChoice(passAppWhenNotificationExpires ? 0 : 1, std::nullopt, std::nullopt, 0, true, QString());
    m_closeAfterAnswer();
}

void PANotifyWindowController::menuWillOpen(QMenu* /*menu*/)
{
    if (m_timeout)
        m_timeout->menuWillOpen();
    // The sound item's text is set at each opening from the current popSound.
    if (soundMenuItem)
        soundMenuItem->setText(popSound ? QStringLiteral("Disable notification sound")
                                        : QStringLiteral("Enable notification sound"));
}

// The choices helper is told which menu closed after the count has been handled.
void PANotifyWindowController::menuDidClose(QMenu* menu)
{
    if (m_timeout)
        m_timeout->menuDidClose();
    if (m_choices)
        m_choices->menuDidClose(menu);
}

// ------------------------------------------------------------ window commands

void PANotifyWindowController::resizeNotification()
{
    if (!m_window)
        return;
    double x = 0, y = 0, width = 0, height = 0;
    m_frame(x, y, width, height);
    // Growing moves the bottom edge down by resizeSize, the top edge staying, and then lets the
    // details ask for more.
    if (height <= compactHeight()) {
        m_setFrame(x, y - resizeSize, width, height + resizeSize);
        m_detailsExtra = 0;
        m_fitDetails();
    } else {
        // What the details took beyond the enlargement goes with it: the
        // top edge stays.
        m_setFrame(x, y + resizeSize + m_detailsExtra, width, compactHeight());
        m_detailsExtra = 0;
    }
    // Resizing counts as a choice: the count starts again from the top.
    stopAndRestartTimeout();
    updateManageAtNetworkLevelString();
}

// ------------------------------------------------- the sibling firewall's tab

void PANotifyWindowController::m_toggleNetworkLevel()
{
    if (!ui || !m_window)
        return;
    // Grown from compact, the window opens on the sibling firewall's page; from enlarged it just
    // shrinks.
    if (m_window->height() <= compactHeight())
        ui->detailsTabs->setCurrentWidget(ui->tolvanePage);
    resizeNotification();
}
