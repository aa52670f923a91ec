/*
 * Drives the live connections log. Reported connections enter one shared model, which feeds the
 * all-connections table directly and the per-app tables through a filtering proxy. A repeating
 * clock timer prunes aged rows while any remain, and a zero-interval QTimer scrolls to the last
 * row once a pending batch has been laid out. The logging switch, the menu item and the settings
 * follower all converge on activateLogging and loggingControl. Menus are refreshed from the
 * current selection just before they open. The popover's host name and flag arrive from work
 * queues and are dropped when stale. awakeFromNib must run before pruning can start.
 */
#include "mainwindow/PAConnectionController.h"

#include "core/PACountryTable.h"
#include "core/PASettingsTable.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "core/TLMatchIP.h"
#include "daemonlink/ConnectionEvent.h"
#include "daemonlink/Socketcon.h"
#include "mainwindow/PAAppConnectionsProxyModel.h"
#include "mainwindow/PAConnection.h"
#include "mainwindow/PAConnectionsModel.h"
#include "mainwindow/PAController.h"
#include "mainwindow/PASiblingFirewall.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/HostNames.h"
#include "platform/Identities.h"
#include "platform/Installation.h"
#include "platform/LinePrinter.h"
#include "platform/MainQueue.h"
#include "platform/Workspace.h"
#include "platform/widgets/AppPictureLabel.h"
#include "platform/widgets/MenuPopup.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/Popover.h"
#include "setup/PAPreferencesController.h"
#include "ui_PAConnectionController.h"
#include "ui_PAConnectionInfoPopover.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Row height in pixels. It also sizes the image column to this plus 6, so 28 pixels, which leaves
// room around the 16-pixel icons.
constexpr int kRowHeight = 22;
constexpr int kIconSize = 16;

// Common setup for every connections table: the main table, the per-app popover's table and any
// extra view given to showAppConnectionsIn. Calling it on a table that already has a model
// replaces that model.
void setUpConnectionsTable(QTableView& table, QAbstractItemModel* model)
{
    table.setModel(model);
    table.setIconSize(QSize(kIconSize, kIconSize));
    // Fixed rows: the view never measures a few hundred thousand of them.
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(kRowHeight);
    table.verticalHeader()->hide();
    QHeaderView* columns = table.horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    // The image column is 22 + 6 = 28 pixels wide; the other widths are starting values that the
    // user may drag, since the mode is Interactive.
    columns->resizeSection(PAConnectionsModel::ColumnImage, kRowHeight + 6);
    columns->resizeSection(PAConnectionsModel::ColumnProcessName, 170);
    columns->resizeSection(PAConnectionsModel::ColumnAddress, 220);
    columns->resizeSection(PAConnectionsModel::ColumnPort, 60);
    columns->resizeSection(PAConnectionsModel::ColumnUID, 60);
    columns->resizeSection(PAConnectionsModel::ColumnPID, 70);
    table.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// Reads the connection pointer the model exposes under its custom role. An invalid index, or a
// role that holds no PAConnection*, yields null, and every caller checks for that.
PAConnection* connectionOf(const QModelIndex& index)
{
    return index.data(PAConnectionsModel::ConnectionRole).value<PAConnection*>();
}

QAction* addItem(QMenu& menu, const QString& title)
{
    return menu.addAction(title);
}

} // namespace

// The model and proxy are created in the initializer list, so they exist before any table is
// wired. m_buildMenus must run before m_buildAppLogsPopover, which hands appLogsMenu to its table.
PAConnectionController::PAConnectionController(PAPreferencesController& preferences, PAWorkQueues& queues,
                                               QObject* parent)
    : QObject(parent)
    , preferencescontroller(&preferences)
    , m_queues(queues)
    , ui(std::make_unique<Ui::PAConnectionController>())
    , m_infoUi(std::make_unique<Ui::PAConnectionInfoPopover>())
    , m_model(new PAConnectionsModel(this))
    , m_appFilter(new PAAppConnectionsProxyModel(this))
    , m_scrollTimer(new QTimer(this))
{
    // Created without a parent; the destructor deletes it only while no window has taken it.
    m_view = new QWidget;
    ui->setupUi(m_view);
    setUpConnectionsTable(*ui->allConnsTableView, m_model);
    // Both the per-app proxy and the main table read the same model, so a row pruned or cleared
    // here disappears from every view.
    m_appFilter->setSourceModel(m_model);
    connect(m_model, &PAConnectionsModel::rowsAppended, this, [this] {
        // After the table has laid the new rows out (its own zero timer,
        // started by the insertion): before that the scroll range still
        // ends at the old last row.
        // A timer object, not a single shot of zero, which Qt turns into a
        // queued call that would run before the layout.
        if (m_scrollWanted)
            m_scrollTimer->start();
    });
    // Calling start() on a running single-shot timer restarts it, so several rowsAppended signals
    // in one event-loop pass still end in a single scroll.
    m_scrollTimer->setSingleShot(true);
    m_scrollTimer->setInterval(0);
    // The flag is checked again because scrollToLastConnection may already have scrolled directly,
    // and cleared the flag, before this tick arrives.
    connect(m_scrollTimer, &QTimer::timeout, this, [this] {
        if (m_scrollWanted)
            m_scrollNow();
    });

    // These build the menus and popovers before the tables and button receive them below.
    m_buildMenus();
    m_buildInfoPopover();
    m_buildAppLogsPopover();
    ui->allConnsTableView->setMenu(contextualMenu);
    MenuPopup::guard(mainActionMenu);
    ui->actionMenuButton->setMenu(mainActionMenu);

    // The switch shows activateLogging, whoever changes it: the switch itself,
    // the menu, a load.
    ui->loggingSwitch->setChecked(activateLogging);
    // The switch may go into another window and go with it.
    PASettingsTable::follow(ui->loggingSwitch, {activateLogging.name()}, [self = QPointer(this)] {
        // The QPointer keeps a settings change that arrives after the controller is gone from
        // touching a deleted switch.
        if (self)
            self->ui->loggingSwitch->setChecked(activateLogging);
    });
    ui->hostnamesSwitch->setChecked(showHostnames);
    ui->autoscrollSwitch->setChecked(logAutoscroll);
    connect(ui->loggingSwitch, &QAbstractButton::clicked, this,
            &PAConnectionController::clickToggleLoggingOnAndOff);
    connect(ui->hostnamesSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        toggleHostnames(on);
        // Refused while logging is off: the box keeps saying what is shown.
        ui->hostnamesSwitch->setChecked(showHostnames);
    });
    connect(ui->autoscrollSwitch, &QAbstractButton::clicked, this,
            &PAConnectionController::switchLogAutoscroll);
    connect(ui->clearButton, &QAbstractButton::clicked, this, &PAConnectionController::cleanLogsList);
    connect(ui->openLogButton, &QAbstractButton::clicked, this, &PAConnectionController::openLogsInConsole);
    connect(ui->allConnsTableView, &QAbstractItemView::doubleClicked, this,
            &PAConnectionController::doubleClickAllConnsTableView);
}

// The menus are raw pointers with no parent, so nothing else frees them. The popovers are
// QPointers, so one already destroyed elsewhere reads as null and delete does nothing.
PAConnectionController::~PAConnectionController()
{
    // The popovers and menus are top-level widgets of ours; the view is ours
    // until a window takes it.
    delete m_connInfoPopover;
    delete m_appLogsPopover;
    delete mainActionMenu;
    delete contextualMenu;
    delete appLogsMenu;
    // A QPointer reads null if the window that took the view has already destroyed it, and a view
    // with a parent is left to that parent.
    if (m_view && !m_view->parent())
        delete m_view;
}

PATableView* PAConnectionController::allConnsTableView() const
{
    return ui->allConnsTableView;
}

QTableView* PAConnectionController::appConnsTableView() const
{
    return m_appConnsTableView;
}

Popover* PAConnectionController::connInfoPopover() const
{
    return m_connInfoPopover;
}

Popover* PAConnectionController::appLogsPopover() const
{
    return m_appLogsPopover;
}

QAbstractButton* PAConnectionController::loggingSwitch() const
{
    return ui->loggingSwitch;
}

QAbstractButton* PAConnectionController::hostnamesSwitch() const
{
    return ui->hostnamesSwitch;
}

QAbstractButton* PAConnectionController::autoscrollSwitch() const
{
    return ui->autoscrollSwitch;
}

// Builds three parentless menus. Most context-menu items start with empty text because
// menuWillOpen writes their titles from the selected connection each time. The six block/pass
// items share one handler that passes along the triggering action, so palisorcontroller can tell
// which rule was asked for. When no palisorcontroller is set, these items do nothing.
void PAConnectionController::m_buildMenus()
{
    mainActionMenu = new QMenu;
    toggleLogMenuItem = addItem(*mainActionMenu, QStringLiteral("Enable Logging"));
    connect(toggleLogMenuItem, &QAction::triggered, this, &PAConnectionController::toggleLogsFromMenu);

    contextualMenu = new QMenu;
    contextualMenuTitle = addItem(*contextualMenu, QStringLiteral("Connection"));
    item1 = addItem(*contextualMenu, QString());
    item2 = addItem(*contextualMenu, QString());
    contextualMenu->addSeparator();
    reveal1 = addItem(*contextualMenu, QString());
    reveal2 = addItem(*contextualMenu, QString());
    contextualMenu->addSeparator();
    blockAppItem = addItem(*contextualMenu, QString());
    blockPortItem = addItem(*contextualMenu, QString());
    blockIPItem = addItem(*contextualMenu, QString());
    passAppItem = addItem(*contextualMenu, QString());
    passPortItem = addItem(*contextualMenu, QString());
    passIPItem = addItem(*contextualMenu, QString());
    contextualMenu->addSeparator();
    copyIPItem = addItem(*contextualMenu, QStringLiteral("Copy IP Address"));
    copyHostItem = addItem(*contextualMenu, QStringLiteral("Copy Host Name"));
    connect(item1, &QAction::triggered, this, &PAConnectionController::blacklistInTolvane);
    connect(item2, &QAction::triggered, this, &PAConnectionController::copyInTolvaneGroup);
    connect(reveal1, &QAction::triggered, this, &PAConnectionController::revealInFinder);
    connect(reveal2, &QAction::triggered, this, &PAConnectionController::revealInFinderResponsibleApp);
    for (QAction* item : {blockAppItem, blockPortItem, blockIPItem, passAppItem, passPortItem, passIPItem})
        connect(item, &QAction::triggered, this, [this, item] {
            if (palisorcontroller)
                palisorcontroller->setAppRuleFromLogs(item);
        });
    connect(copyIPItem, &QAction::triggered, this, &PAConnectionController::copyIP);
    connect(copyHostItem, &QAction::triggered, this, &PAConnectionController::copyHostname);

    appLogsMenu = new QMenu;
    copyIPItem2 = addItem(*appLogsMenu, QStringLiteral("Copy IP Address"));
    copyHostItem2 = addItem(*appLogsMenu, QStringLiteral("Copy Host Name"));
    appLogsMenu->addSeparator();
    appBlacklistItem = addItem(*appLogsMenu, QStringLiteral("Put Address in Tolvane Black List"));
    appGroupItem = addItem(*appLogsMenu, QStringLiteral("Copy Address to a new or existing Tolvane group"));
    connect(copyIPItem2, &QAction::triggered, this, &PAConnectionController::appcopyIP);
    connect(copyHostItem2, &QAction::triggered, this, &PAConnectionController::appcopyHostname);
    connect(appBlacklistItem, &QAction::triggered, this, &PAConnectionController::appLogsblacklistInTolvane);
    connect(appGroupItem, &QAction::triggered, this, &PAConnectionController::appLogscopyInTolvaneGroup);

    // Each of the three menus is refreshed by menuWillOpen on aboutToShow, so their text and
    // enabled state always reflect the selection at the moment of opening.
    for (QMenu* menu : {mainActionMenu, contextualMenu, appLogsMenu})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuWillOpen(menu); });
}

// The popover's fields come from the designer form, and their pointers are copied into public
// fields so other code can fill or read them.
void PAConnectionController::m_buildInfoPopover()
{
    m_connInfoPopover = new Popover;
    auto* content = new QWidget;
    m_infoUi->setupUi(content);
    m_connInfoPopover->setContentWidget(content);
    infopopoverImage = m_infoUi->infopopoverImage;
    infopopoverAppName = m_infoUi->infopopoverAppName;
    infopopoverIPAddress = m_infoUi->infopopoverIPAddress;
    infopopoverPort = m_infoUi->infopopoverPort;
    infopopoverUsername = m_infoUi->infopopoverUsername;
    infopopoverPath = m_infoUi->infopopoverPath;
    infopopoverHostname = m_infoUi->infopopoverHostname;
    infopopoverDate = m_infoUi->infopopoverDate;
    connFlag = m_infoUi->connFlag;
}

// The per-app table is built in code. Its selection model becomes the shared one that
// showAppConnectionsIn hands to every other per-app view.
void PAConnectionController::m_buildAppLogsPopover()
{
    m_appLogsPopover = new Popover;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* table = new PATableView(content);
    table->setObjectName(QStringLiteral("appConnsTableView"));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    setUpConnectionsTable(*table, m_appFilter);
    table->setMenu(appLogsMenu);
    table->setMinimumSize(800, 380);
    layout->addWidget(table);
    m_appConnsTableView = table;
    m_appLogsPopover->setContentWidget(content);
}

// m_awake is set first because m_startPruning does nothing until it is true.
void PAConnectionController::awakeFromNib()
{
    m_awake = true;
    m_startPruning();
    m_showLoggingInPreferences();
}

// The isValid check keeps a single timer, so calling this on every appended connection costs only
// a few comparisons.
void PAConnectionController::m_startPruning()
{
    // The timer runs while there is something to prune: a tick over an empty
    // list changes nothing, and an idle agent need not wake every 5 s.
    if (!m_awake || m_model->connectionCount() == 0 || (m_connsTimer && m_connsTimer->isValid()))
        return;
    // Repeats every kPruningInterval seconds. The QPointer makes a tick that fires after the
    // controller is destroyed do nothing.
    m_connsTimer = Clock::shared().scheduledTimer(kPruningInterval, true, [self = QPointer(this)] {
        if (self)
            self->timerAction();
    });
}

void PAConnectionController::timerAction()
{
    // Read afresh at every pass: a change in the preferences counts from the
    // next tick.
    m_model->removeAged(Clock::shared().now(), connectionsTTL);
    // The timer stops itself once the list is empty; the next addConnection starts it again
    // through m_startPruning.
    if (m_model->connectionCount() == 0)
        invalidateTimer(m_connsTimer);
}

// With no reader set, this does nothing.
void PAConnectionController::startReadConnection()
{
    if (mysocketcon)
        mysocketcon->start();
}

bool PAConnectionController::connKextIsRunning() const
{
    return Installation::connectionKextIsLoaded();
}

// The preferences are updated first, then the daemon is asked to load or unload according to
// activateLogging at this moment.
void PAConnectionController::loggingControl()
{
    m_showLoggingInPreferences();
    postKextNotification(activateLogging ? QStringLiteral("loadKext") : QStringLiteral("unloadKext"));
}

void PAConnectionController::m_showLoggingInPreferences()
{
    if (activateLogging)
        preferencescontroller->enableLogsOptions();
    else
        preferencescontroller->disableLogsOptions();
}

void PAConnectionController::loadKext()
{
    postKextNotification(QStringLiteral("loadKext"));
}

void PAConnectionController::unloadKext()
{
    postKextNotification(QStringLiteral("unloadKext"));
}

void PAConnectionController::postKextNotification(const QString& name)
{
    DistributedNotificationCenter::defaultCenter().postNotificationName(
        name, QStringLiteral("zz.tolvane.palisorconnkext"),
        QVariantMap{{QStringLiteral("kextPath"), QString()}},
        DistributedNotificationCenter::DeliverImmediately | DistributedNotificationCenter::PostToAllSessions);
}

// Look-ups start before the row is appended. Appending may turn an empty list into a non-empty
// one, which is why pruning is asked to start afterwards.
void PAConnectionController::addConnection(PAConnection* connection)
{
    connection->startLookUps(m_queues);
    m_model->append(connection);
    m_startPruning();
}

// Copies every field of the parsed report into a new connection. Scrolling is asked for only while
// autoscroll is on.
void PAConnectionController::addReportedConnection(const ParsedConnection& connection)
{
    addConnection(new PAConnection(connection.path, connection.address, connection.port, connection.pid,
                                   connection.uid, connection.blocked, connection.viaName,
                                   connection.hostPath, connection.otherUser));
    if (logAutoscroll)
        scrollToLastConnection();
}

// For example, with three connections still pending, only the flag is set; when their batch lands,
// rowsAppended starts the zero timer, which scrolls once.
void PAConnectionController::scrollToLastConnection()
{
    // The connection just added becomes a row with its batch: scroll then,
    // once for the whole batch.
    if (m_model->pendingCount() > 0)
        m_scrollWanted = true;
    else
        m_scrollNow();
}

// The flag is cleared first so a zero-timer tick already queued does nothing. An empty model gives
// last = -1, and then no scroll happens.
void PAConnectionController::m_scrollNow()
{
    m_scrollWanted = false;
    const int last = m_model->rowCount() - 1;
    if (last >= 0)
        ui->allConnsTableView->scrollTo(m_model->index(last, 0), QAbstractItemView::EnsureVisible);
}

int PAConnectionController::connectionCount() const
{
    return m_model->connectionCount();
}

// Pending rows are flushed first so that connections still waiting for their batch are also
// updated, not only the rows already shown.
void PAConnectionController::toggleHostnames(bool on)
{
    if (!activateLogging)
        return;
    showHostnames = on;
    m_model->flushPending();
    // Off: every row shows its address at once. On: every row asks again,
    // and the rows of one address share one look-up.
    m_model->forEachConnection([](PAConnection& connection) { connection.updateRecord(); });
}

void PAConnectionController::windowWillClose()
{
    cleanLogsList();
    StandardOutputPrinter().printLine(QStringLiteral("closed connections window"));
    // The extension stays as the logging switch says: unloading it here would
    // leave the switch and the lights saying that logging is on while no
    // report arrives and no line reaches the log file.
}

// With the list empty, the pruning timer has nothing to do and is stopped; the next added
// connection starts it again.
void PAConnectionController::cleanLogsList()
{
    m_model->removeAll();
    invalidateTimer(m_connsTimer);
}

// Flips the logging state and applies it, so the menu, the switch follower and the preferences all
// see the new value.
void PAConnectionController::toggleLogsFromMenu()
{
    activateLogging = !activateLogging;
    loggingControl();
}

// The clicked value is used only to set logToFile; the logging state itself is flipped, as in the
// menu command.
void PAConnectionController::clickToggleLoggingOnAndOff(bool on)
{
    activateLogging = !activateLogging;
    loggingControl();
    if (logToFile)
        logToFile->setChecked(on);
}

// The log path is built under the user's home directory. The callback reports the failure only
// while the button's window still exists.
void PAConnectionController::openLogsInConsole()
{
    const QString path = QDir::homePath() + QStringLiteral("/Library/Logs/palisor.log");
    // A desktop without a program for text files opens nothing and says
    // nothing; the user at least learns where to look, whether the opener
    // could not start or started and failed.
    QPointer<QWidget> window(ui->openLogButton->window());
    Workspace::openUrl(QUrl::fromLocalFile(path), [path, window] {
        if (!window)
            return;
        Workspace::tellNothingOpened(QStringLiteral("The log could not be opened"),
                                     QStringLiteral("No program of this desktop opens text files. Palisor's "
                                                    "log is the file:\n\n%1\n\nOpen it with a text editor "
                                                    "or read it in a terminal.")
                                         .arg(path),
                                     window);
    });
}

// Needs the apps library and exactly one selected app. Pending rows are flushed first so the
// filter sees every connection already reported.
void PAConnectionController::getAppLogs()
{
    if (!palisorcontroller || !palisorcontroller->appsLibraryController)
        return;
    const auto selected = palisorcontroller->appsLibraryController->selectedObjects();
    if (selected.size() != 1)
        return;
    m_model->flushPending();
    m_appFilter->setAppPath(selected.front()->appPath());
}

void PAConnectionController::showAppConnectionsIn(PATableView* table)
{
    if (!table)
        return;
    // This replaces the table's model with the per-app proxy.
    setUpConnectionsTable(*table, m_appFilter);
    // One selection for both views, so that the per-app commands act on the
    // row chosen in whichever shows.
    QItemSelectionModel* own = table->selectionModel();
    QItemSelectionModel* shared = m_appConnsTableView->selectionModel();
    shared->setParent(this); // outlives whichever view goes first
    table->setSelectionModel(shared);
    // setSelectionModel does not delete the view's previous selection model, so it is deleted here
    // once the swap is done.
    delete own;
    table->setMenu(appLogsMenu);
    // Giving the same table twice does not add it to the list twice.
    if (!m_appConnsTables.contains(table))
        m_appConnsTables.append(table);
}

void PAConnectionController::clearAppLogsFilter()
{
    // With no app path, the proxy lets every row through again.
    m_appFilter->setAppPath(std::nullopt);
}

void PAConnectionController::switchLogAutoscroll(bool on)
{
    logAutoscroll = on;
}

// selectedRows lists rows in the order they were selected, not in row order. Sorting makes "first"
// the topmost: selecting row 7 and then row 2 yields row 2.
PAConnection* PAConnectionController::m_firstSelected(QTableView* table) const
{
    if (!table || !table->selectionModel())
        return nullptr;
    QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return connectionOf(rows.first());
}

PAConnection* PAConnectionController::selectedConnection() const
{
    return m_singleSelected(ui->allConnsTableView);
}

// Returns null unless exactly one row is selected, so commands using it do nothing on a multiple
// selection.
PAConnection* PAConnectionController::m_singleSelected(QTableView* table) const
{
    if (!table || !table->selectionModel() || table->selectionModel()->selectedRows().size() != 1)
        return nullptr;
    return m_firstSelected(table);
}

// Each opening bumps the generation, so a host name looked up for an earlier opening is dropped
// when it arrives late.
void PAConnectionController::doubleClickAllConnsTableView()
{
    PAConnection* connection = m_singleSelected(ui->allConnsTableView);
    if (!connection)
        return;
    const quint64 generation = ++m_popoverGeneration;
    m_popoverConnection = connection;

    // Falls back to the icon read from the connection's icon path when no image was stored on the
    // connection.
    const QIcon icon = connection->connImage().isNull() ? PAConnection::getIcon(connection->iconPath())
                                                        : connection->connImage();
    AppPictureLabel::show(infopopoverImage, icon, QSize(48, 48));
    infopopoverAppName->setText(connection->connSimpleName());
    infopopoverIPAddress->setText(connection->connIPAddress);
    infopopoverPort->setText(QString::number(connection->connPort));
    infopopoverPath->setText(connection->connProcessName());
    infopopoverUsername->setText(userText(connection->connUID()));
    // Whatever the field showed for the row before must not stand for this one.
    infopopoverHostname->clear();
    if (showHostnames) {
        infopopoverHostname->setText(connection->connHostname.isEmpty() ? QStringLiteral("not found")
                                                                        : connection->connHostname);
    } else {
        // One look-up the user waits for: not behind the rows' backlog.
        m_queues.lookUps().async([self = QPointer(this), generation, address = connection->connIPAddress] {
            const QStringList names = HostNames::shared().namesOfAddress(address);
            if (names.isEmpty())
                return;
            MainQueue::async([self, generation, name = names.first()] {
                // A late answer for a row the popover no longer shows is dropped.
                if (self && self->m_popoverGeneration == generation && self->m_popoverConnection)
                    self->infopopoverHostname->setText(name);
            });
        });
    }
    infopopoverDate->setText(connection->connDate);

    // The anchor spans the row from its first to its last column, so the popover points at the
    // whole row.
    const int row = m_model->rowOf(connection);
    QTableView* table = ui->allConnsTableView;
    const QRect rowRect =
        table->visualRect(m_model->index(row, 0))
            .united(table->visualRect(m_model->index(row, PAConnectionsModel::ColumnCount - 1)));
    m_connInfoPopover->showRelativeTo(rowRect, table->viewport());
}

// Parses decimal text. A non-number, a negative value or anything above uid_t's maximum gives
// "ERROR", as does an id with no account. For example, "0", whose account is root, gives
// "uid=0(root)".
QString PAConnectionController::userText(const QString& uid)
{
    bool isNumber = false;
    const qulonglong value = uid.toULongLong(&isNumber);
    if (!isNumber || value > std::numeric_limits<uid_t>::max())
        return QStringLiteral("ERROR");
    const std::optional<QString> name = Identities::userName(static_cast<uid_t>(value));
    if (!name)
        return QStringLiteral("ERROR");
    return QStringLiteral("uid=%1(%2)").arg(value).arg(*name);
}

void PAConnectionController::menuWillOpen(QMenu* menu)
{
    if (!menu)
        return;
    // The action menu only needs its toggle title to match the current logging state.
    if (menu == mainActionMenu) {
        toggleLogMenuItem->setText(activateLogging ? QStringLiteral("Disable Logging")
                                                   : QStringLiteral("Enable Logging"));
        return;
    }
    if (menu == appLogsMenu) {
        const PAConnection* connection = m_firstSelected(m_appConnsTableView);
        // Copying the host name is disabled when the host field only repeats the address, as it
        // does when no name was found or names are off.
        copyHostItem2->setEnabled(connection && connection->connIPAddress != connection->connHostname);
        for (QAction* item : {copyIPItem2, appBlacklistItem, appGroupItem})
            item->setEnabled(connection != nullptr);
        return;
    }
    if (menu != contextualMenu)
        return;

    // Every item is disabled first, then enabled again only after its text has been written for
    // this connection. With no selection, every item is hidden instead.
    const QList<QAction*> items = contextualMenu->actions();
    for (QAction* item : items)
        item->setEnabled(false);
    const PAConnection* connection = m_firstSelected(ui->allConnsTableView);
    if (!connection) {
        for (QAction* item : items)
            item->setVisible(false);
        return;
    }
    for (QAction* item : items)
        item->setVisible(true);
    contextualMenuTitle->setVisible(false);

    const QString& address = connection->connIPAddress;
    const QString& name = connection->connSimpleName();
    const QString port = QString::number(connection->connPort);
    item1->setText(QStringLiteral("Put ") + address + QStringLiteral(" in Tolvane Black List"));
    item2->setText(QStringLiteral("Copy ") + address + QStringLiteral(" to a new or existing Tolvane group"));
    for (QAction* item : items)
        item->setEnabled(true);
    // An empty represented name gives one reveal item, for the process. Otherwise the first item
    // reveals the represented name and the second reveals the app it came through.
    if (connection->connRepresentedXPC().isEmpty()) {
        reveal1->setText(QStringLiteral("Reveal ") + connection->connSimpleName() +
                         QStringLiteral(" in Finder"));
        reveal2->setVisible(false);
    } else {
        reveal1->setText(QStringLiteral("Reveal ") + connection->connRepresentedXPC() +
                         QStringLiteral(" in Finder"));
        reveal2->setText(QStringLiteral("Reveal ") + connection->connViaApp() + QStringLiteral(" in Finder"));
        reveal2->setVisible(true);
    }
    // A blocked connection offers only the pass rules, and an open one only the block rules, each
    // titled with the app name, the port and the address.
    if (connection->connIsBlocked) {
        for (QAction* item : {blockAppItem, blockPortItem, blockIPItem})
            item->setVisible(false);
        passAppItem->setText(QStringLiteral("Pass all ") + name + QStringLiteral(" connections"));
        passPortItem->setText(QStringLiteral("Pass all ") + name + QStringLiteral(" connections to port ") +
                              port);
        passIPItem->setText(QStringLiteral("Pass all ") + name + QStringLiteral(" connections to ") +
                            address);
    } else {
        for (QAction* item : {passAppItem, passPortItem, passIPItem})
            item->setVisible(false);
        blockAppItem->setText(QStringLiteral("Block all ") + name + QStringLiteral(" connections"));
        blockPortItem->setText(QStringLiteral("Block all ") + name + QStringLiteral(" connections to port ") +
                               port);
        blockIPItem->setText(QStringLiteral("Block all ") + name + QStringLiteral(" connections to ") +
                             address);
    }
    copyHostItem->setEnabled(connection->connIPAddress != connection->connHostname);
}

// Acts only on a single selection. The clipboard is cleared before the new text is set.
void PAConnectionController::m_copy(QTableView* table, bool hostname)
{
    const PAConnection* connection = m_singleSelected(table);
    if (!connection)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(hostname ? connection->connHostname : connection->connIPAddress);
}

void PAConnectionController::copyIP()
{
    m_copy(ui->allConnsTableView, false);
}

void PAConnectionController::copyHostname()
{
    m_copy(ui->allConnsTableView, true);
}

void PAConnectionController::appcopyIP()
{
    m_copy(m_appConnsTableView, false);
}

void PAConnectionController::appcopyHostname()
{
    m_copy(m_appConnsTableView, true);
}

// Reveals the process path, or the responsible app's path when asked for it, and only for a single
// selection in the all-connections table.
void PAConnectionController::m_reveal(bool responsibleApp)
{
    const PAConnection* connection = m_singleSelected(ui->allConnsTableView);
    if (!connection)
        return;
    // The file manager is asked over the bus: no shell ever sees the path.
    Workspace::showInFileManager(responsibleApp ? connection->xpcPath() : connection->connProcessName(),
                                 ui->allConnsTableView->window());
}

void PAConnectionController::revealInFinder()
{
    m_reveal(false);
}

void PAConnectionController::revealInFinderResponsibleApp()
{
    m_reveal(true);
}

bool PAConnectionController::checkTolvane()
{
    return PASiblingFirewall::checkTolvane();
}

// Uses the first selection, not a single one: with several rows selected, the topmost row's
// address is sent.
void PAConnectionController::m_sendToTolvane(QTableView* table, const QString& name)
{
    const PAConnection* connection = m_firstSelected(table);
    if (!connection || !table)
        return;
    PASiblingFirewall::sendAddresses(name, {connection->connIPAddress}, table->window());
}

void PAConnectionController::blacklistInTolvane()
{
    m_sendToTolvane(ui->allConnsTableView, PASiblingFirewall::kBlacklistNotification);
}

void PAConnectionController::copyInTolvaneGroup()
{
    m_sendToTolvane(ui->allConnsTableView, PASiblingFirewall::kGroupNotification);
}

void PAConnectionController::appLogsblacklistInTolvane()
{
    m_sendToTolvane(m_shownAppConnsTable(), PASiblingFirewall::kBlacklistNotification);
}

void PAConnectionController::appLogscopyInTolvaneGroup()
{
    m_sendToTolvane(m_shownAppConnsTable(), PASiblingFirewall::kGroupNotification);
}

// Null or hidden views are skipped. When none is visible, the per-app popover's own table is
// returned.
QTableView* PAConnectionController::m_shownAppConnsTable() const
{
    // The per-app rows show in the log's popover and in the rules popover's
    // connections tab, with one selection: the alert goes on whichever shows.
    for (const QPointer<QTableView>& table : m_appConnsTables)
        if (table && table->isVisible())
            return table;
    return m_appConnsTableView;
}

void PAConnectionController::matchNationFlag()
{
    // The address is read here, on the main thread, before the walk starts.
    const QString address = infopopoverIPAddress->text();
    m_queues.findFlagQueue().async([self = QPointer(this), address] {
        const TLMatchIP matcher;
        // Where zones overlap, every holder of the address would set the flag
        // in turn: the last one that has a picture is the one left showing.
        const QStringList codes = PACountryTable::countriesOfAddress(address, matcher);
        QString image;
        // Walks the codes from last to first and stops at the first that has a picture: with codes
        // A, B, C where only A and B have pictures, B is chosen.
        for (auto code = codes.crbegin(); code != codes.crend() && image.isEmpty(); ++code)
            image = PACountryTable::flagImagePath(*code);
        if (image.isEmpty())
            return;
        MainQueue::async([self, address, image] {
            // The popover may show another address by now.
            if (self && self->infopopoverIPAddress->text() == address)
                self->connFlag->setPixmap(QIcon(image).pixmap(QSize(32, 24)));
        });
    });
}

// The popover is shown only when there is a sender, but the filter is applied either way.
void PAConnectionController::openLogsPopover(QWidget* sender)
{
    if (sender)
        m_appLogsPopover->showRelativeTo(sender->rect(), sender);
    getAppLogs();
}

// The filter moves from the old window to the new one, so only one window's close empties the
// list.
void PAConnectionController::setWindow(QWidget* window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

// Only an accepted close of the current window empties the list; the event then continues to the
// base filter unchanged.
bool PAConnectionController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close && event->isAccepted())
        windowWillClose();
    return QObject::eventFilter(watched, event);
}
