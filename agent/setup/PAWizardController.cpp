/*
 * Drives the configuration assistant: a stack of pages, each with Next and Back, whose answers are
 * stored per page in m_pages rather than in the shared settings. The page a page is reached from
 * is chosen by m_backTarget from level2Choice, and route() walks those links back to page 00.
 * Whenever a page is shown, m_collectAnswers folds only the answers of the pages on its route into
 * the shared flags, records and exclusions, so abandoned branches leave nothing behind. Start
 * loads preset0 and, once it reports Loaded, m_applyAnswers writes the collected values into the
 * shared settings, rule lists, managed folders and apps, then closes the window. An event filter
 * keeps held keys from pressing controls repeatedly and routes the close box through the abort
 * sheet.
 */
#include "setup/PAWizardController.h"

#include "core/AgentLog.h"
#include "core/PAAppRuleEvaluation.h"
#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PAExclusion.h"
#include "core/PAManagedApps.h"
#include "core/PAManagedFolders.h"
#include "core/PAManagedRecords.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "platform/FileChooser.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Workspace.h"
#include "platform/widgets/Appearance.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/RadioMatrix.h"
#include "platform/widgets/WindowPlacement.h"
#include "setup/PAPreferencesController.h"
#include "setup/PAPresetsController.h"
#include "ui_PAWizardController.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <algorithm>

namespace {

using Folder = std::shared_ptr<PAExclusion>;
using Record = std::shared_ptr<PAManagedRecords>;

// Callers use rule 0 for folders they pass and rule 1 for ones they block; the two trailing flags
// are always false here.
Folder folder(const QString& path, qint64 rule)
{
    return std::make_shared<PAExclusion>(path, rule, false, false);
}

// The third argument is always 0. Callers use type 1 for IPv4 networks, type 16 for IPv6 networks
// and type 2 for ports.
Record record(const QString& text, qint64 type)
{
    return std::make_shared<PAManagedRecords>(text, type, 0);
}

// The local networks that pages 06 and 09 pass, in their order.
void appendLocalNetworks(std::vector<Record>& records)
{
    // The IPv4 private and link-local ranges as type 1, then the IPv6 link-local and unique-local
    // ranges as type 16; this order is the order they reach the rule list.
    for (const char* network : {"192.168.0.0/16", "10.0.0.0/8", "172.16.0.0/12", "169.254.0.0/16"})
        records.push_back(record(QLatin1String(network), 1));
    for (const char* network : {"fe80::/10", "fc00::/7"})
        records.push_back(record(QLatin1String(network), 16));
}

bool isChecked(const QAbstractButton* box)
{
    // A missing button counts as unticked, so a box absent from the form reads as false.
    return box && box->isChecked();
}

} // namespace

PAWizardController::PAWizardController(PAPresetsController& presets, QObject* parent)
    : QObject(parent)
    , ui(std::make_unique<Ui::PAWizardController>())
    , m_window(std::make_unique<QWidget>())
    , presetscontroller(&presets)
    , window(m_window.get())
    , wizAppsLibraryController(new ArrayController<PAAppPlaceholder>(this))
{
    // The list controller is parented to this object and works on wizAppsLibrary itself, so page
    // 07's view and m_applyApps see the same list.
    wizAppsLibraryController->setContent(&wizAppsLibrary);
    m_buildWindow();
}

PAWizardController::~PAWizardController() = default;

void PAWizardController::m_buildWindow()
{
    ui->setupUi(m_window.get());
    // At least 600 by 440, or larger when the layout asks for more; fixed so that switching pages
    // never resizes the window.
    m_window->setFixedSize(m_window->sizeHint().expandedTo(QSize(600, 440)));
    // This filter on the widget catches its close and Return; the one added on its native window
    // when it is shown sees the raw key presses and releases.
    m_window->installEventFilter(this);

    // Indexed by page, so m_pageOf finds a button's page by its slot. The last slot is the start
    // page's, which has no Next, and page 00 has no Back.
    m_next = {ui->next00, ui->next01, ui->next02, ui->next03, ui->next04, ui->next05, ui->next06,
              ui->next07, ui->next08, ui->next09, ui->next10, ui->next11, nullptr};
    m_back = {nullptr,    ui->back01, ui->back02, ui->back03, ui->back04, ui->back05,   ui->back06,
              ui->back07, ui->back08, ui->back09, ui->back10, ui->back11, ui->backStart};
    for (QAbstractButton* next : m_next)
        if (next)
            connect(next, &QAbstractButton::clicked, this, [this, next] { clickNextStep(next); });
    for (QAbstractButton* back : m_back)
        if (back)
            connect(back, &QAbstractButton::clicked, this, [this, back] { clickBack(back); });
    // Four jail buttons share one handler, which tells their page and rule apart by which button
    // sent the click.
    for (QAbstractButton* jail : {ui->addPassedJail02, ui->addBlockedJail02, ui->addJail08, ui->addJail09})
        connect(jail, &QAbstractButton::clicked, this, [this, jail] { chooseJailPath(jail); });
    connect(ui->startButton, &QAbstractButton::clicked, this, [this] { startFirewall(ui->startButton); });
    connect(ui->clearAppList07, &QAbstractButton::clicked, this,
            [this] { clearAppList(ui->clearAppList07); });
    // The root option is stored whenever the box toggles, not only when Next is pressed.
    connect(ui->skipRoot11, &QAbstractButton::toggled, this, [this] { setRootOption(); });

    // Each page's radio matrix is kept in m_matrix by page; m_resetControls and the page handlers
    // read the selected row from there.
    const auto makeMatrix = [this](int page, std::initializer_list<QAbstractButton*> rows) {
        auto* matrix = new RadioMatrix(m_window.get());
        for (QAbstractButton* row : rows)
            matrix->addRow(row);
        m_matrix[page] = matrix;
    };
    makeMatrix(Page00, {ui->matrix00_0, ui->matrix00_1});
    makeMatrix(Page01, {ui->matrix01_0, ui->matrix01_1, ui->matrix01_2});
    makeMatrix(Page04, {ui->matrix04_0, ui->matrix04_1, ui->matrix04_2});
    makeMatrix(Page10, {ui->matrix10_0, ui->matrix10_1});

    // The order of items matters: setNotificationsOptions maps indexes 0, 1 and 2 to 10, 30 and
    // 120 seconds.
    for (const char* title : {"10 seconds", "30 seconds", "2 minutes"})
        ui->expireTime05->addItemWithTitle(QLatin1String(title));
    // Index 1 here is the one setNotificationsOptions reads as passing an expired alert.
    for (const char* title : {"Block the connection", "Pass the connection"})
        ui->expireAction05->addItemWithTitle(QLatin1String(title));

    // The view follows wizAppsLibraryController, so adding or removing placeholders redraws page
    // 07's list.
    ui->colView07->setController(wizAppsLibraryController);
    m_resetControls();
    ui->wizardTabView->setCurrentIndex(Page00);
}

void PAWizardController::m_resetControls()
{
    // Every run starts from the same pages, showing the answers a start
    // resets: no box ticked, an alert expires after 30 seconds and passes,
    // system binaries shown.
    for (QCheckBox* box : m_window->findChildren<QCheckBox*>())
        box->setChecked(false);
    // Row 0 on every matrix first, then page 00 alone moves to row 1. Time index 1 is 30 seconds
    // and action index 1 passes, matching the defaults m_collectAnswers starts from.
    for (RadioMatrix* matrix : m_matrix)
        if (matrix)
            matrix->selectCellAtRow(0);
    // Interactive is what most users want.
    m_matrix[Page00]->selectCellAtRow(1);
    ui->expireTime05->selectItemAtIndex(1);
    ui->expireAction05->selectItemAtIndex(1);
}

void PAWizardController::awakeFromNib()
{
    // Dropped apps arrive as a "wizardDraggedApp" notification whose userInfo is handed to
    // addDraggedApp.
    appNotificationCenter().addObserver(
        QStringLiteral("wizardDraggedApp"), this,
        [this](const NotificationCenter::Notification& n) { addDraggedApp(n.userInfo); });
}

// ---------------------------------------------------------------- start

void PAWizardController::runWizard(QObject*)
{
    // Asks before anything is replaced; only the first button goes on, and the start itself is
    // posted to the main queue instead of running inside the sheet's handler.
    Alert alert;
    alert.messageText = QStringLiteral("Are you sure?");
    alert.icon = QStringLiteral("NSCaution");
    alert.buttons = {QStringLiteral("Run Configuration Assistant"), QStringLiteral("Cancel")};
    alert.informativeText = QStringLiteral(
        "Starting Configuration Assistant deletes and replaces current configuration. To store "
        "current configuration please export it to file or save it as custom preset before "
        "running Configuration Assistant. ");
    // If the controller is gone by the time the sheet is answered or the queued block runs, both
    // callbacks return without doing anything.
    QPointer<PAWizardController> self(this);
    AlertPresenter::shared().beginSheet(alert, presetscontroller->palisorconfiguration->window,
                                        [self](AlertResult result) {
                                            if (result.response != AlertFirstButtonReturn)
                                                return;
                                            MainQueue::async([self] {
                                                // The assistant's start loads a preset, which waits on the
                                                // queue an open alert keeps suspended.
                                                if (!self || isNotifyWindowOpen)
                                                    return;
                                                self->startWizard();
                                            });
                                        });
}

void PAWizardController::startWizard()
{
    // The preset load below would wait on the queue that an open alert keeps
    // suspended.
    if (isNotifyWindowOpen)
        return;
    // The window takes the current theme again on each start, so a theme changed since the last
    // run shows.
    Appearance::applyTheme(window, currentTheme);
    m_resetAnswers();
    QPointer<PAWizardController> self(this);
    // The window is shown only once preset1 reports Loaded; any other result is logged and leaves
    // the assistant closed, with answers already reset.
    presetscontroller->loadPresetFromBundle(
        QStringLiteral("preset1"), [self](PAPresetsController::LoadResult loaded) {
            if (!self)
                return;
            if (loaded != PAPresetsController::LoadResult::Loaded) {
                qCInfo(lcWindows).noquote()
                    << "[PALISOR AGENT] the configuration assistant did not start: preset1 was not loaded";
                return;
            }
            self->m_showAssistant();
        });
}

void PAWizardController::m_showAssistant()
{
    // The apps window is hidden while the assistant runs; page 00's Next closes it.
    if (appsWindow)
        appsWindow->hide();
    goToTab(Page00);
    window->show();
    // Every key comes through the window first, whichever control has the
    // focus: that is where a held key is told from a new press.
    if (QWindow* handle = window->windowHandle())
        handle->installEventFilter(this);
    // Key state from an earlier run is forgotten, so the first Return on this run counts as a new
    // press.
    m_keysDown.clear();
    m_focusPage();
    window->raise();
    window->activateWindow();
    centerOnScreen(window);
    // The sheet and chooser callbacks below check this flag and give up once it is false, as does
    // the close-box handling in eventFilter.
    wizardIsRunning = true;
}

void PAWizardController::m_resetAnswers()
{
    // Controls, every page's stored answers and the app list are cleared together.
    m_resetControls();
    m_pages = {};
    clearAppList();
    // Page 00 has no page before it, so its route is empty and this call puts every shared value
    // back to its default with no records and no exclusions.
    m_collectAnswers(Page00);
}

// ---------------------------------------------------------------- pages

QStackedWidget* PAWizardController::wizardTabView() const
{
    return ui->wizardTabView;
}

int PAWizardController::currentPage() const
{
    return ui->wizardTabView->currentIndex();
}

void PAWizardController::goToTab(int page)
{
    // A page out of range is ignored and the current page stays.
    if (page < 0 || page >= PageCount)
        return;
    ui->wizardTabView->setCurrentIndex(page);
    // Answers are collected again on each switch, so the shared values always describe the pages
    // leading to the page shown, never ones visited and then left.
    m_collectAnswers(page);
    m_focusPage();
}

void PAWizardController::m_focusPage()
{
    // Left to itself the focus would land on whatever control comes next in
    // the window, an action button or Back, which Return then presses: it
    // goes to the page's first choice, where Return presses the default
    // button, or to the default button itself.
    QWidget* page = ui->wizardTabView->currentWidget();
    // With no current page there is nothing to focus, and the focus stays where it is.
    if (!page)
        return;
    QWidget* target = nullptr;
    // The first radio button, check box or item view that findChildren returns and that is visible
    // on the page, enabled and reachable by Tab is taken.
    for (QWidget* control : page->findChildren<QWidget*>()) {
        const bool choice = qobject_cast<QRadioButton*>(control) || qobject_cast<QCheckBox*>(control) ||
                            qobject_cast<QAbstractItemView*>(control);
        if (choice && control->isVisibleTo(page) && control->isEnabled() &&
            (control->focusPolicy() & Qt::TabFocus)) {
            target = control;
            break;
        }
    }
    // A set of radio buttons is entered at the one chosen.
    if (auto* radio = qobject_cast<QRadioButton*>(target))
        if (QButtonGroup* group = radio->group(); group && group->checkedButton())
            target = group->checkedButton();
    // A page with no such choice focuses its default button; with neither, the focus is left where
    // it was.
    if (!target)
        target = m_defaultButton();
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

// Gives the page each page is reached from, or -1 when there is none. Levels 1, 2 and 3 are the
// rows of page 01, leading to pages 02, 06 and 07; levels 4 and 5 are page 10's two rows. Example:
// level 2 runs 00, 01, 06, 02, 03, 05, start.
int PAWizardController::m_backTarget(int page) const
{
    switch (page) {
    case PageStart:
        // Only levels 1 and 2 pass through page 05, the notification page; the others reach the
        // start straight from page 03.
        return level2Choice == 1 || level2Choice == 2 ? Page05 : Page03;
    case Page01:
    case Page10:
        return Page00;
    case Page02:
        // Page 02 is entered from page 01 at level 1, from page 06 at level 2 and from page 07 at
        // level 3.
        switch (level2Choice) {
        case 3:
            return Page07;
        case 2:
            return Page06;
        case 1:
            return Page01;
        default:
            // At any other level, page 02 has no way back and its Back does nothing.
            return -1;
        }
    case Page03:
        // Page 03 follows page 09 at level 5, page 08 at level 4 and page 02 at the interactive
        // levels.
        return level2Choice == 5 ? Page09 : level2Choice == 4 ? Page08 : Page02;
    case Page04:
    case Page09:
        return Page11;
    case Page05:
        return Page03;
    case Page06:
    case Page07:
        return Page01;
    case Page08:
        return Page04;
    case Page11:
        return Page10;
    default:
        return -1;
    }
}

QList<int> PAWizardController::route(int page) const
{
    QList<int> pages;
    // Walks back from the page's predecessor, prepending each step, so the list runs first to last
    // and leaves out the page itself. It stops at page 00, at -1, or after PageCount steps.
    // Example: route(PageStart) at level 5 is 00, 10, 11, 09, 03.
    for (int at = m_backTarget(page); at >= 0 && pages.size() < PageCount; at = m_backTarget(at)) {
        pages.prepend(at);
        if (at == Page00)
            break;
    }
    return pages;
}

void PAWizardController::m_collectAnswers(int page)
{
    // Every shared value starts from its default on each call, so only answers stored on the
    // current route survive.
    manageRoot = hiddenSystemBinaries = logConnections = storeLogs = enableNotif = false;
    notifTimeout = 30.0;
    passExpiredNotif = true;
    wizRecords.clear();
    wizardExclusions.clear();
    // The page itself is not on its route, so answers given on the page shown count only once a
    // later page is reached.
    const QList<int> pages = route(page);
    // A jail goes before the folders the pages add, so that it decides
    // first; the inclusive set-up's block of "/" goes after them, or they
    // would never be reached.
    for (int each : pages)
        wizardExclusions.insert(wizardExclusions.end(), m_pages[each].jails.begin(),
                                m_pages[each].jails.end());
    // Then each page's own folders in route order, leaving out page 10's.
    for (int each : pages)
        if (each != Page10)
            wizardExclusions.insert(wizardExclusions.end(), m_pages[each].folders.begin(),
                                    m_pages[each].folders.end());
    // Example at level 5 with page 09's system box ticked: any jails first, then /System,
    // /usr/sbin and /usr/libexec passed, and "/" blocked last.
    if (pages.contains(Page10))
        wizardExclusions.insert(wizardExclusions.end(), m_pages[Page10].folders.begin(),
                                m_pages[Page10].folders.end());
    // Records are appended in route order. A later page's answer overrides an earlier one, and an
    // answer left unset keeps the value before it.
    for (int each : pages) {
        const PageAnswers& answers = m_pages[each];
        wizRecords.insert(wizRecords.end(), answers.records.begin(), answers.records.end());
        // For instance, page 00 sets enableNotif, and no later page on any route sets it again.
        enableNotif = answers.enableNotif.value_or(enableNotif);
        manageRoot = answers.manageRoot.value_or(manageRoot);
        hiddenSystemBinaries = answers.hiddenSystemBinaries.value_or(hiddenSystemBinaries);
        logConnections = answers.logConnections.value_or(logConnections);
        storeLogs = answers.storeLogs.value_or(storeLogs);
        notifTimeout = answers.notifTimeout.value_or(notifTimeout);
        passExpiredNotif = answers.passExpiredNotif.value_or(passExpiredNotif);
    }
}

// A button's page is its slot in the array; a null sender, or one not in the array, gives -1.
int PAWizardController::m_pageOf(const std::array<QAbstractButton*, PageCount>& buttons,
                                 const QObject* sender)
{
    if (!sender)
        return -1;
    const auto found = std::find(buttons.begin(), buttons.end(), sender);
    // clickNextStep and clickBack both do nothing for -1.
    return found == buttons.end() ? -1 : static_cast<int>(found - buttons.begin());
}

void PAWizardController::clickNextStep(QObject* sender)
{
    // Some handlers move on by themselves (pages 00, 01, 06, 07, 09 and 10); the other cases store
    // their answers here and then call goToTab.
    switch (m_pageOf(m_next, sender)) {
    case Page00:
        if (appsWindow)
            appsWindow->close();
        setSilentOrInteractive();
        break;
    case Page01:
        setInteractivityLevel();
        break;
    case Page02:
    case Page08:
        goToTab(Page03);
        break;
    case Page03:
        setLogsOptions();
        // Answers are stored before moving on, so the new page's route sees them. Example: at
        // level 3 this goes straight to the start page.
        goToTab(level2Choice == 1 || level2Choice == 2 ? Page05 : PageStart);
        break;
    case Page04:
        setAppsView();
        goToTab(Page08);
        break;
    case Page05:
        setNotificationsOptions();
        goToTab(PageStart);
        break;
    case Page06:
        setCriteria();
        break;
    case Page07:
        checkColViewContent();
        break;
    case Page09:
        evaluatePassLAN();
        break;
    case Page10:
        setInclusiveOrExclusive();
        break;
    // level2Choice was set on page 10, which every route through page 11 passes.
    case Page11:
        setRootOption();
        if (level2Choice == 5)
            goToTab(Page09);
        else if (level2Choice == 4)
            goToTab(Page04);
        break;
    default:
        break;
    }
}

void PAWizardController::clickBack(QObject* sender)
{
    const int page = m_pageOf(m_back, sender);
    if (page < 0)
        return;
    // A Back with no target keeps the stored answers, since nothing has been abandoned.
    const int target = m_backTarget(page);
    if (target < 0)
        return;
    // The page the user goes back from is abandoned with all it added.
    m_pages[page] = {};
    // Leaving page 02 backwards also empties the app list, even at level 3, where the target is
    // page 07 and shows that list.
    if (page == Page02)
        clearAppList();
    goToTab(target);
}

void PAWizardController::setSilentOrInteractive()
{
    // Any row other than 0 is interactive; the answer is stored on page 00 and decides whether
    // page 01 or page 10 comes next.
    const bool interactive = m_matrix[Page00]->selectedRow() != 0;
    m_pages[Page00].enableNotif = interactive;
    goToTab(interactive ? Page01 : Page10);
}

void PAWizardController::setInteractivityLevel()
{
    // Rows 0, 1 and 2 set levels 1, 2 and 3; any other row leaves the level and the page
    // unchanged.
    switch (m_matrix[Page01]->selectedRow()) {
    case 0:
        level2Choice = 1;
        goToTab(Page02);
        break;
    case 1:
        level2Choice = 2;
        goToTab(Page06);
        break;
    case 2:
        level2Choice = 3;
        // Level 3 always starts page 07 with an empty list.
        clearAppList();
        goToTab(Page07);
        break;
    default:
        break;
    }
}

void PAWizardController::setInclusiveOrExclusive()
{
    PageAnswers& answers = m_pages[Page10];
    answers.folders.clear();
    // Folders are cleared first, so choosing row 1 again does not add a second "/". Row 1 is the
    // inclusive level 5, row 0 the exclusive level 4.
    if (m_matrix[Page10]->selectedRow() == 1) {
        answers.folders.push_back(folder(QStringLiteral("/"), 1));
        level2Choice = 5;
    } else {
        level2Choice = 4;
    }
    goToTab(Page11);
}

void PAWizardController::setRootOption()
{
    // Stored as the box reads; m_applyAnswers sets prefsBlockRoot to the opposite.
    m_pages[Page11].manageRoot = isChecked(ui->skipRoot11);
}

void PAWizardController::setAppsView()
{
    PageAnswers& answers = m_pages[Page04];
    answers.folders.clear();
    // Does not move on itself: the Page04 case goes to page 08 afterwards. Rows 0 and 1 leave page
    // 04 with no folders.
    switch (m_matrix[Page04]->selectedRow()) {
    case 0:
        answers.hiddenSystemBinaries = false;
        break;
    case 1:
        answers.hiddenSystemBinaries = true;
        break;
    case 2:
        answers.hiddenSystemBinaries = false;
        // Row 2 shows system binaries and also passes "/", the same as row 0 plus one passed
        // folder.
        m_passEverythingElse(answers);
        break;
    default:
        break;
    }
}

void PAWizardController::setLogsOptions()
{
    m_pages[Page03].logConnections = isChecked(ui->enableLogging03);
    m_pages[Page03].storeLogs = isChecked(ui->storeLogs03);
}

void PAWizardController::setNotificationsOptions()
{
    // An index outside 0 to 2 leaves page 05's earlier answer as it is; m_collectAnswers falls
    // back to 30 seconds when none was given.
    static constexpr double timeouts[] = {10.0, 30.0, 120.0};
    const int time = ui->expireTime05->indexOfSelectedItem();
    if (time >= 0 && time < 3)
        m_pages[Page05].notifTimeout = timeouts[time];
    const int action = ui->expireAction05->indexOfSelectedItem();
    // Index 1 passes, index 0 blocks; with nothing selected, -1 changes nothing.
    if (action == 0 || action == 1)
        m_pages[Page05].passExpiredNotif = action == 1;
}

void PAWizardController::setCriteria()
{
    PageAnswers& answers = m_pages[Page06];
    // Both lists are built anew from the boxes on each Next, so unticking a box drops what it
    // added before.
    answers.folders.clear();
    answers.records.clear();
    const QString home = QDir::homePath();
    // Every path a ticked box names is passed with rule 0, in the order the boxes are tested.
    const auto pass = [&answers](std::initializer_list<QString> paths) {
        for (const QString& path : paths)
            answers.folders.push_back(folder(path, 0));
    };
    if (isChecked(ui->btnMyDesktop06))
        pass({home + QStringLiteral("/Desktop")});
    if (isChecked(ui->btnMyHome06))
        pass({home});
    if (isChecked(ui->btnApps06))
        pass({QStringLiteral("/Applications")});
    if (isChecked(ui->btnSystem06))
        pass({QStringLiteral("/System")});
    if (isChecked(ui->btnSbinLibexec06))
        pass({QStringLiteral("/usr/sbin"), QStringLiteral("/usr/libexec")});
    if (isChecked(ui->btnUsrLocalBin06))
        pass({QStringLiteral("/usr/bin"), QStringLiteral("/usr/local")});
    // Ports as type 2 records: 53, 80, 443 and 8080, one each.
    if (isChecked(ui->btnPassWebPorts))
        for (const char* port : {"53", "80", "443", "8080"})
            answers.records.push_back(record(QLatin1String(port), 2));
    // The same six ranges that page 09 passes, in the same order.
    if (isChecked(ui->btnPassLocalNetworks06))
        appendLocalNetworks(answers.records);
    // One IPv4 network as a type 1 record, added after the local ranges when both boxes are
    // ticked.
    if (isChecked(ui->btnPassAppleNet06))
        answers.records.push_back(record(QStringLiteral("17.0.0.0/8"), 1));
    goToTab(Page02);
}

void PAWizardController::evaluatePassLAN()
{
    PageAnswers& answers = m_pages[Page09];
    // Rebuilt on every Next, like page 06, before going on to page 03.
    answers.records.clear();
    answers.folders.clear();
    if (isChecked(ui->passLAN09))
        appendLocalNetworks(answers.records);
    // Three system folders passed with rule 0; m_collectAnswers places them before page 10's block
    // of "/".
    if (isChecked(ui->passSysBin09))
        for (const char* path : {"/System", "/usr/sbin", "/usr/libexec"})
            answers.folders.push_back(folder(QLatin1String(path), 0));
    goToTab(Page03);
}

void PAWizardController::m_passEverythingElse(PageAnswers& answers)
{
    // Replaces the page's folders with a single pass of "/", rule 0, dropping anything it held
    // before.
    answers.folders = {folder(QStringLiteral("/"), 0)};
}

void PAWizardController::checkColViewContent()
{
    // A list with apps passes everything else and moves on to page 02; an empty list asks first,
    // and only Skip does the same.
    if (!wizAppsLibrary.empty()) {
        m_passEverythingElse(m_pages[Page07]);
        goToTab(Page02);
        return;
    }
    Alert alert;
    alert.messageText = QStringLiteral("No app has been added!");
    alert.buttons = {QStringLiteral("Skip This Step"), QStringLiteral("I want to add some app")};
    alert.informativeText = QStringLiteral(
        "You are supposed to add some apps to the view below, in order for these apps to trigger a "
        "notification alert when they try to make a connection.\nApps list is empty, are you sure "
        "you want to skip this step? Later you can manage apps simply dragging their icons to "
        "Palisor apps view.");
    QPointer<PAWizardController> self(this);
    AlertPresenter::shared().beginSheet(alert, window, [self](AlertResult result) {
        // The run may have ended or been aborted while the sheet was open; the answer is then
        // dropped.
        if (!self || !wizardIsRunning)
            return;
        if (result.response == AlertFirstButtonReturn) {
            self->m_passEverythingElse(self->m_pages[Page07]);
            self->goToTab(Page02);
        } else {
            self->goToTab(Page07);
        }
    });
}

// ---------------------------------------------------------------- jail

void PAWizardController::chooseJailPath(QObject* sender)
{
    if (isNotifyWindowOpen)
        return;
    // The passed jail on page 02 takes rule 0, the blocked jail on page 02 and the jail on page 08
    // take rule 1, and any other sender counts as page 09's jail, rule 0.
    int page = Page09;
    qint64 rule = 0;
    if (sender == ui->addPassedJail02) {
        page = Page02;
    } else if (sender == ui->addBlockedJail02) {
        page = Page02;
        rule = 1;
    } else if (sender == ui->addJail08) {
        page = Page08;
        rule = 1;
    }
    QPointer<PAWizardController> self(this);
    FileChooser::shared().beginChooseFolderToOpen(QStringLiteral("Select the Jail folder"), window,
                                                  [self, page, rule](const QString& path) {
                                                      // An empty path adds nothing, and no confirmation
                                                      // sheet is shown.
                                                      if (!self || path.isEmpty() || !wizardIsRunning)
                                                          return;
                                                      // The user was told each one was added: a jail
                                                      // chosen again after going back keeps the first.
                                                      auto& jails = self->m_pages[page].jails;
                                                      jails.insert(jails.begin(), folder(path, rule));
                                                      self->jailHasBeenAddedWithPath(path);
                                                  });
}

void PAWizardController::jailHasBeenAddedWithPath(const QString& path)
{
    Alert alert;
    alert.messageText = QStringLiteral("Jail added successfully");
    alert.buttons = {QStringLiteral("Next Step")};
    alert.informativeText =
        QStringLiteral("A new Palisor Jail has been created for directory:\n\n ") + path +
        QStringLiteral("\n\nLater you will be able to add more Jails or to delete and modify "
                       "existing ones from Palisor Managed Folders view.");
    QPointer<PAWizardController> self(this);
    AlertPresenter::shared().beginSheet(alert, window, [self](AlertResult result) {
        // Only "Next Step" moves on; a sheet ended another way leaves the page as it is.
        if (!self || !wizardIsRunning || result.response != AlertFirstButtonReturn)
            return;
        // Page 09's jail button stands beside its two boxes: "Next Step"
        // takes what they say as its Next would, and goes on to page 03 too.
        if (self->ui->wizardTabView->currentIndex() == Page09)
            self->evaluatePassLAN();
        else
            self->goToTab(Page03);
    });
}

// ---------------------------------------------------------------- app list

void PAWizardController::addDraggedApp(const QVariantMap& userInfo)
{
    const std::optional<QStringList> paths = DragSource::droppedPaths(userInfo);
    // A drop whose userInfo yields no paths adds nothing.
    if (!paths)
        return;
    // A link stands for the program it leads to, and a desktop entry for the
    // program it starts: that is what their processes run. Anything else is
    // listed as dropped; an entry that names no program is left out.
    for (const QString& path : *paths)
        if (const std::optional<QString> program = Workspace::programOfAddedPath(path))
            wizAppsLibraryController->addObject(
                std::make_shared<PAAppPlaceholder>(QStringLiteral("app"), *program, QIcon(), 4));
}

void PAWizardController::clearAppList(QObject*)
{
    // A copy: the controller removes from the very list it is given.
    const PAAppPlaceholder::List all = wizAppsLibrary;
    wizAppsLibraryController->removeObjects(all);
}

// ---------------------------------------------------------------- applying

std::shared_ptr<PAApplication> PAWizardController::askingAppForPath(const QString& appPath)
{
    QString path = appPath;
    path.remove(QStringLiteral("file://"));
    path.replace(QStringLiteral("%20"), QStringLiteral(" "));
    const QString name = appPath.section(QLatin1Char('/'), -1);
    // The bundle test reads the path as dropped.
    const bool bundle = Workspace::isApplicationBundle(appPath);
    // A bundle is listed by its name with a slash after it, anything else by its cleaned path;
    // applyAskState is applied before the app is returned.
    auto app = std::make_shared<PAApplication>(name, QStringList{bundle ? name + QLatin1Char('/') : path},
                                               bundle, true, path);
    app->setAppLocalizedName(name);
    app->setAppLocalizedNameCentered(name);
    applyAskState(*app);
    return app;
}

void PAWizardController::startFirewall(QObject*)
{
    // "preset0" could not load behind an open alert; the user presses Start
    // again once it is answered.
    if (isNotifyWindowOpen) {
        m_tellNothingApplied(QStringLiteral("A connection alert is waiting for your answer. Answer it, then "
                                            "press Start again."));
        return;
    }
    // Answers are collected for the start page's whole route right before preset0 is requested, so
    // what is applied is the route now shown.
    m_collectAnswers(PageStart);
    QPointer<PAWizardController> self(this);
    presetscontroller->loadPresetFromBundle(
        QStringLiteral("preset0"), [self](PAPresetsController::LoadResult loaded) {
            if (!self)
                return;
            // Only Loaded applies the answers; AlertOpen and any other result change nothing and
            // tell the user why.
            if (loaded == PAPresetsController::LoadResult::Loaded)
                self->m_applyAnswers();
            else if (loaded == PAPresetsController::LoadResult::AlertOpen)
                self->m_tellNothingApplied(
                    QStringLiteral("A connection alert is waiting for your answer. Answer it, "
                                   "then press Start again."));
            else
                self->m_tellNothingApplied(
                    QStringLiteral("Palisor's default configuration could not be loaded, so "
                                   "your answers were not applied. Press Start to try again."));
        });
}

void PAWizardController::m_applyAnswers()
{
    // True when the single exclusion is "/", as when the inclusive set-up added nothing else; the
    // right view is then hidden, as when there are none.
    const bool onlyRoot =
        wizardExclusions.size() == 1 && wizardExclusions.front()->path() == QLatin1String("/");
    // The left view shows only when the assistant produced records.
    emit splitViewWanted(QStringLiteral("left"),
                         wizRecords.empty() ? QStringLiteral("hide") : QStringLiteral("show"));
    emit splitViewWanted(QStringLiteral("right"), wizardExclusions.empty() || onlyRoot
                                                      ? QStringLiteral("hide")
                                                      : QStringLiteral("show"));

    // Root handling is stored inverted: ticking the root box on page 11 means "/" is not blocked
    // for root.
    prefsBlockRoot = !manageRoot;
    hideSystemBinaries = hiddenSystemBinaries;
    loggaSuFile = storeLogs;
    activateLogging = logConnections;
    emit connectionLoggingWanted();
    enableNotifications = enableNotif;
    emit toolbarLedsWanted();

    // The Global Rules editor follows the shared list it is given.
    std::vector<Record> records = recordsList;
    // The assistant's records go after the current list, in route order, and the whole list
    // replaces the rule lists' records.
    records.insert(records.end(), wizRecords.begin(), wizRecords.end());
    ruleLists().replaceRecords(std::move(records));

    // A folder whose path managedFolders already holds is skipped, so no path is added twice; each
    // added one is a new object with the same path and rule.
    if (managedFolders) {
        for (const Folder& each : wizardExclusions)
            if (!managedFolders->palisorArraysContainPath(each->path()))
                managedFolders->exclusionLibraryController->addObject(folder(each->path(), each->rule()));
        ruleLists().publishExclusions(managedFolders->exlusionsLibrary);
    }

    // Only the levels that ask for a list of apps use it.
    if (route(PageStart).contains(Page07))
        m_applyApps();
    // Runs after m_applyApps, so apps just added are included.
    if (managedApps)
        managedApps->hideSystemBinariesIfWanted();

    // The notification settings and every setting above are assigned before the configuration is
    // sent to the daemon below.
    passAppWhenNotificationExpires = passExpiredNotif;
    notificationsTimeOut = notifTimeout;

    if (managedApps)
        managedApps->sendConfigurationToDaemon();
    if (preferencescontroller) {
        preferencescontroller->sendToDaemonManageRootOption();
        preferencescontroller->sendToDaemonManageXPCOption();
    }

    m_closeWindow();
    // Over before the main window comes back: nothing shows it while the
    // assistant runs.
    wizardIsRunning = false;
    emit mainWindowWanted();
}

// Without managedApps no app is applied, and the list stays as it is.
void PAWizardController::m_applyApps()
{
    if (!managedApps)
        return;
    // Each listed placeholder becomes an asking app. One already managed at that place gets the
    // ask state and a queued copy to shared instead of a second entry.
    for (const auto& entry : wizAppsLibrary) {
        const std::shared_ptr<PAApplication> app = askingAppForPath(entry->appPath());
        // By place, never by name: two programs of one name are two apps.
        if (const auto managed = PAManagedApps::managedAppFor(managedApps->appsLibrary, *app)) {
            applyAskState(*managed);
            managedApps->queueCopyToShared();
            continue;
        }
        managedApps->appendManagedApp(app);
    }
}

void PAWizardController::closeAssistant(QObject*)
{
    Alert alert;
    alert.messageText = QStringLiteral("Abort assistant?");
    alert.icon = QStringLiteral("NSCaution");
    alert.buttons = {QStringLiteral("Use Assistant"), QStringLiteral("Use Strategies")};
    alert.informativeText =
        QStringLiteral("If you abort the assistant you can configure Palisor firewall choosing "
                       "between a list of predefined configuration strategies.");
    QPointer<PAWizardController> self(this);
    AlertPresenter::shared().beginSheet(alert, window, [self](AlertResult result) {
        // The first button keeps the assistant open; the second loads preset0 and, once it has
        // loaded, ends the run and asks for the strategies.
        if (!self || !wizardIsRunning || result.response == AlertFirstButtonReturn)
            return;
        if (isNotifyWindowOpen) {
            self->m_tellNothingApplied(
                QStringLiteral("A connection alert is waiting for your answer. Answer it, "
                               "then close the assistant again."));
            return;
        }
        self->presetscontroller->loadPresetFromBundle(
            QStringLiteral("preset0"), [self](PAPresetsController::LoadResult loaded) {
                if (!self)
                    return;
                // Each failing result leaves the window open and the run going, so the user can
                // close again.
                if (loaded == PAPresetsController::LoadResult::AlertOpen) {
                    self->m_tellNothingApplied(
                        QStringLiteral("A connection alert is waiting for your answer. "
                                       "Answer it, then close the assistant again."));
                    return;
                }
                if (loaded == PAPresetsController::LoadResult::Failed) {
                    self->m_tellNothingApplied(QStringLiteral("Palisor's default configuration could not be "
                                                              "loaded. Close the assistant to try again."));
                    return;
                }
                // Any result other than AlertOpen and Failed counts as loaded.
                self->m_closeWindow();
                wizardIsRunning = false;
                emit self->strategiesWanted();
            });
    });
}

// Logs the reason and shows it in a sheet on the assistant's window; it neither closes the window
// nor ends the run.
void PAWizardController::m_tellNothingApplied(const QString& informative)
{
    qCInfo(lcWindows).noquote() << "[PALISOR AGENT] the configuration assistant changed nothing:"
                                << informative;
    Alert alert;
    alert.messageText = QStringLiteral("The configuration has not changed");
    alert.icon = QStringLiteral("NSCaution");
    alert.buttons = {QStringLiteral("OK")};
    alert.informativeText = QStringLiteral("Palisor still runs with the assistant's temporary configuration, "
                                           "which passes every app without asking. ") +
                            informative;
    AlertPresenter::shared().beginSheet(alert, window, {});
}

void PAWizardController::m_closeWindow()
{
    // Raised around the close so that eventFilter lets this close through instead of turning it
    // into the abort sheet.
    m_closing = true;
    window->close();
    m_closing = false;
}

bool PAWizardController::m_isHeldKey(const QKeyEvent& key)
{
    // The keys that press a control: a key held down presses it once.
    static constexpr int pressing[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Select};
    // Only Return, Enter, Space and Select are tracked; any other key passes through unchanged.
    if (std::find(std::begin(pressing), std::end(pressing), key.key()) == std::end(pressing))
        return false;
    const int code = key.key();
    auto down = std::find_if(m_keysDown.begin(), m_keysDown.end(),
                             [code](const KeyDown& each) { return each.key == code; });
    if (down == m_keysDown.end())
        down = m_keysDown.insert(m_keysDown.end(), {code, false, 0});
    // An auto-repeated release is swallowed; a real one clears held, records its time and passes.
    if (key.type() == QEvent::KeyRelease) {
        if (key.isAutoRepeat())
            return true;
        down->held = false;
        down->releasedAt = key.timestamp();
        return false;
    }
    // A repeat is told as one, or comes as presses without releases, or as
    // a release and a press at the same instant: the display's own key
    // repeat when the toolkit did not see the pair together.
    const bool repeat =
        key.isAutoRepeat() || down->held || (key.timestamp() != 0 && key.timestamp() == down->releasedAt);
    // Every press sets held, so a second press before any release counts as a repeat. Example: a
    // release stamped 500 followed by a press stamped 500 is a repeat, a press stamped 520 is new,
    // and a stamp of 0 never matches.
    down->held = true;
    return repeat;
}

bool PAWizardController::eventFilter(QObject* watched, QEvent* event)
{
    // Events on the native window handle: keys go through m_isHeldKey, and everything else passes
    // on.
    if (window && window->windowHandle() == watched) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // true swallows the event, so the focused control never sees a held key's press.
            return m_isHeldKey(*static_cast<QKeyEvent*>(event));
        case QEvent::FocusOut:
        case QEvent::Hide:
            // A key let go while another window had the keys was never seen
            // here.
            m_keysDown.clear();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

    // The close box abandons a run only through the "Abort assistant?"
    // sheet: closed otherwise, the assistant would leave the main window
    // hidden and the status menu empty.
    if (watched == m_window.get() && event->type() == QEvent::Close && !m_closing && wizardIsRunning) {
        event->ignore();
        // Outside the close under way, which would swallow the sheet's own
        // close of the window.
        QPointer<PAWizardController> self(this);
        MainQueue::async([self] {
            if (self && wizardIsRunning)
                self->closeAssistant(self->window);
        });
        return true;
    }
    // Return that nothing in the page took (a check box, a radio button, a
    // list has the focus) presses the page's default button, Next or Start,
    // as in a dialog. A focused button takes Return itself.
    if (watched == m_window.get() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries KeypadModifier, so that bit is masked off; any other modifier, such
        // as Shift, leaves Return to the control.
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // A held key presses nothing more: pages change at once, and holding
        // Return would go through them all and press Start.
        if (enter && !key->isAutoRepeat() && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
            if (QPushButton* button = m_defaultButton()) {
                button->click();
                return true;
            }
    }
    return QObject::eventFilter(watched, event);
}

QPushButton* PAWizardController::m_defaultButton() const
{
    // Returns the first default push button on the current page that is visible there and enabled,
    // or null when there is none.
    QWidget* page = ui->wizardTabView->currentWidget();
    if (!page)
        return nullptr;
    for (QPushButton* button : page->findChildren<QPushButton*>())
        if (button->isDefault() && button->isVisibleTo(page) && button->isEnabled())
            return button;
    return nullptr;
}

// ---------------------------------------------------------------- outlets

QAbstractButton* PAWizardController::nextButton(int page) const
{
    // Null for a page out of range or a slot without a button, such as page 00's Back.
    return page >= 0 && page < PageCount ? m_next[page] : nullptr;
}

QAbstractButton* PAWizardController::backButton(int page) const
{
    return page >= 0 && page < PageCount ? m_back[page] : nullptr;
}

QAbstractButton* PAWizardController::startButton() const
{
    return ui->startButton;
}

RadioMatrix* PAWizardController::matrix(int page) const
{
    return page >= 0 && page < PageCount ? m_matrix[page] : nullptr;
}

QAbstractButton* PAWizardController::checkBox(const QString& name) const
{
    // Looked up by object name across the whole window, not only the current page; null when no
    // box has that name.
    return m_window->findChild<QCheckBox*>(name);
}

QAbstractButton* PAWizardController::jailButton(const QString& name) const
{
    // Same lookup for push buttons, such as the four jail buttons.
    return m_window->findChild<QPushButton*>(name);
}

PopUpButton* PAWizardController::expireTime05() const
{
    return ui->expireTime05;
}

PopUpButton* PAWizardController::expireAction05() const
{
    return ui->expireAction05;
}

QWidget* PAWizardController::colView07() const
{
    return ui->colView07;
}
