/*
 * Adds applications to the managed list in two ways. Files picked in a file chooser are added at
 * once with rule 1. Paths dropped onto the agent instead fill a sheet of placeholder rows, where
 * the user picks a rule for each row before confirming. Both ways turn a path into a program with
 * pathToManage and build a record with recordForPath. They then either update the matching managed
 * app or append the record, and ask PAManagedApps to send the configuration to the daemon.
 * m_sheetOpen keeps a second drop from replacing the rows while the sheet is shown.
 */
#include "mainwindow/PAAddAppsController.h"

#include "core/AgentLog.h"
#include "core/PAAppRuleEvaluation.h"
#include "core/PAManagedApps.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "mainwindow/PAPlaceholderCollectionView.h"
#include "platform/AlertPresenter.h"
#include "platform/DesktopEntries.h"
#include "platform/FileChooser.h"
#include "platform/SerialQueue.h"
#include "platform/Workspace.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

PAAddAppsController::PAAddAppsController(PAManagedApps& managedApps, SerialQueue& queue, QWidget* window,
                                         AlertsSwitch alertsSwitch, QObject* parent)
    : QObject(parent)
    , ddAppsLibraryController(new ArrayController<PAAppPlaceholder>(this))
    , m_managedApps(managedApps)
    , m_queue(queue)
    , m_window(window)
    , m_alertsSwitch(std::move(alertsSwitch))
{
    // The controller shows the ddAppsLibrary vector, so rows added through it land there.
    ddAppsLibraryController->setContent(&ddAppsLibrary);
    m_buildSheetView();
}

PAAddAppsController::~PAAddAppsController() = default;

void PAAddAppsController::m_buildSheetView()
{
    // Two popup prototypes: with notifications on, the row popup also offers Ask (tag 2); without
    // them, only Block All (tag 0) and Pass All (tag 1).
    m_ddColviewitem1 =
        new PAPlaceholderItemPrototype({{tr("Block All"), 0}, {tr("Pass All"), 1}, {tr("Ask"), 2}}, this);
    m_ddColviewitem2 = new PAPlaceholderItemPrototype({{tr("Block All"), 0}, {tr("Pass All"), 1}}, this);
    m_addFromFinderView = std::make_unique<QWidget>();
    m_addFromFinderView->setObjectName(QStringLiteral("addFromFinderView"));
    auto* layout = new QVBoxLayout(m_addFromFinderView.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_colview = new PAPlaceholderCollectionView(m_addFromFinderView.get());
    m_colview->setObjectName(QStringLiteral("colview"));
    m_colview->setMinimumSize(440, 200);
    layout->addWidget(m_colview);
    m_colview->setItemPrototype(enableNotifications ? m_ddColviewitem1 : m_ddColviewitem2);
    m_colview->setController(ddAppsLibraryController);
    connect(m_colview, &PAPlaceholderCollectionView::ruleChosen, this,
            [this](PopUpButton* ruleButton) { switchAppPlaceholderRule(ruleButton); });
}

// An empty path is refused without logging. Any other path is cleaned first, so
// "/usr/bin/../bin/tool" becomes "/usr/bin/tool" before Workspace decides which program it names.
std::optional<QString> PAAddAppsController::pathToManage(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString cleaned = QDir::cleanPath(path);
    const std::optional<QString> program = Workspace::programOfAddedPath(cleaned);
    if (!program) {
        qCWarning(lcWindows,
                  "[PALISOR AGENT] %s left out: not a readable application entry naming a program to manage",
                  qUtf8Printable(cleaned));
    }
    return program;
}

std::optional<QString> PAAddAppsController::pathToManage(const QUrl& url)
{
    if (!url.isLocalFile()) {
        qCWarning(lcWindows, "[PALISOR AGENT] %s left out: not a local file",
                  qUtf8Printable(url.toDisplayString()));
        return std::nullopt;
    }
    return pathToManage(url.toLocalFile());
}

std::shared_ptr<PAApplication> PAAddAppsController::recordForPath(const QString& path)
{
    // For a non-bundle path "/opt/tool", the name is "tool" and the record's path list is
    // {"/opt/tool"}. A bundle's list holds its name followed by a slash instead.
    const QString name = path.section(QLatin1Char('/'), -1);
    const bool bundle = Workspace::isApplicationBundle(path);
    auto record = std::make_shared<PAApplication>(name, QStringList{bundle ? name + QLatin1Char('/') : path},
                                                  bundle, true, path);
    const QString shown = PAAppPlaceholder::nameOfPath(path);
    record->setAppLocalizedName(shown);
    record->setAppLocalizedNameCentered(shown);
    return record;
}

void PAAddAppsController::applyRowRule(PAApplication& app, qint64 tag)
{
    // The tags are inverted into rules: Block All (tag 0) becomes rule 1, the rule files chosen
    // for blocking get, and Pass All (tag 1) becomes rule 0. Any other tag sets the ask state.
    if (tag == 0)
        app.setRule(1);
    else if (tag == 1)
        app.setRule(0);
    else
        applyAskState(app);
}

void PAAddAppsController::addAppsFromFinder(QObject*)
{
    if (isNotifyWindowOpen)
        return;
    // The chooser answers later, so the callback checks that the controller still exists.
    QPointer<PAAddAppsController> self(this);
    FileChooser::shared().beginChooseFilesToOpen(QStringLiteral("Select one or more applications to block"),
                                                 m_window, [self](const QList<QUrl>& urls) {
                                                     if (self)
                                                         self->m_addChosenFiles(urls);
                                                 });
}

void PAAddAppsController::m_addChosenFiles(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        const std::optional<QString> path = pathToManage(url);
        if (!path)
            continue;
        const std::shared_ptr<PAApplication> record = recordForPath(*path);
        record->setRule(1);
        // A chosen file always ends up blocked: a matching managed app that is not blocked yet is
        // switched to rule 1 and copied to shared state. One already blocked is left as it is. The
        // send still runs for every accepted URL.
        if (const auto managed = PAManagedApps::managedAppFor(m_managedApps.appsLibrary, *record)) {
            if (!managed->appIsBlocked()) {
                managed->setRule(1);
                m_managedApps.queueCopyToShared();
            }
        } else {
            m_managedApps.appendManagedApp(record);
        }
        m_managedApps.hideSystemBinariesIfWanted();
        m_queueSend();
    }
}

void PAAddAppsController::blockDraggedApp(const QVariantMap& userInfo)
{
    const std::optional<QStringList> carried = DragSource::droppedPaths(userInfo);
    if (!carried)
        return;
    const QStringList& paths = *carried;
    // The rows of an open sheet are what its answer adds: a second drop
    // cannot replace them under it.
    if (m_sheetOpen) {
        qCInfo(lcWindows, "[PALISOR AGENT] dropped apps ignored: the Manage Apps sheet is already open");
        return;
    }
    // The prototype is chosen again on each drop because enableNotifications may have changed
    // since construction.
    m_colview->setItemPrototype(enableNotifications ? m_ddColviewitem1 : m_ddColviewitem2);
    // Clearing the vector and setting it again as the content reloads the view with only this
    // drop's rows.
    ddAppsLibrary.clear();
    ddAppsLibraryController->setContent(&ddAppsLibrary);
    for (const QString& dropped : std::as_const(paths))
        if (const std::optional<QString> path = pathToManage(dropped))
            ddAppsLibraryController->addObject(
                std::make_shared<PAAppPlaceholder>(QStringLiteral("app"), *path, QIcon(), 0));
    // A drop whose every path is left out shows nothing. An empty path list still opens the sheet,
    // with no rows.
    if (!paths.isEmpty() && ddAppsLibrary.empty())
        return;

    if (m_window) {
        bringToFront(m_window);
        QApplication::alert(m_window);
    }
    Alert alert;
    alert.messageText = QStringLiteral("Manage Apps");
    alert.buttons = {QStringLiteral("Manage Apps"), QStringLiteral("Cancel")};
    alert.icon = QStringLiteral("palisor");
    alert.informativeText =
        QStringLiteral("Select a rule from the popup menu for each app then click 'Manage "
                       "Apps'. Apps icon will appear in Palisor Managed Apps view. ");
    alert.accessoryView = m_addFromFinderView.get();
    m_sheetOpen = true;
    // The answer adds the rows shown now, whatever happens to the list after.
    QPointer<PAAddAppsController> self(this);
    AlertPresenter::shared().beginSheet(alert, m_window, [self, rows = ddAppsLibrary](AlertResult result) {
        if (!self)
            return;
        // The flag is cleared whatever the answer, but only the first button adds the rows.
        self->m_sheetOpen = false;
        if (result.response == AlertFirstButtonReturn)
            self->m_manageApps(rows);
    });
}

void PAAddAppsController::switchAppPlaceholderRule(QObject* sender)
{
    const auto* ruleButton = qobject_cast<PopUpButton*>(sender);
    if (!ruleButton)
        return;
    // Each rule popup carries its row's path as its tooltip. A popup without one, or without a
    // selected item, changes nothing.
    const QString path = ruleButton->toolTip();
    const QAction* item = ruleButton->selectedItem();
    if (path.isEmpty() || !item)
        return;
    const qint64 tag = item->data().toLongLong();
    // Every row with that path takes the tag. The rows captured by an open sheet share these
    // placeholder objects, so a choice made while the sheet is shown reaches its answer.
    for (const auto& placeholder : ddAppsLibrary)
        if (placeholder->appPath() == path)
            placeholder->setAppRule(tag);
}

void PAAddAppsController::m_manageApps(const PAAppPlaceholder::List& rows)
{
    for (const auto& row : rows) {
        const qint64 tag = row->appRule();
        // The first row asking for Ask while notifications are off turns them on. The optional
        // callback recolors the apps, the flag is set, the configuration is sent and the toolbar
        // LEDs are updated. Later rows skip this because the flag is then true.
        if (tag == 2 && !enableNotifications) {
            if (m_alertsSwitch.turnAllAppsWithMatchesFromGreenToYellow)
                m_alertsSwitch.turnAllAppsWithMatchesFromGreenToYellow();
            enableNotifications = true;
            m_queueSend();
            if (m_alertsSwitch.updateToolbarLeds)
                m_alertsSwitch.updateToolbarLeds();
        }
        const std::shared_ptr<PAApplication> record = recordForPath(row->appPath());
        applyRowRule(*record, tag);
        // An already managed app takes the row's rule and is copied to shared state. Otherwise the
        // new record, already given the rule, is appended.
        if (const auto managed = PAManagedApps::managedAppFor(m_managedApps.appsLibrary, *record)) {
            applyRowRule(*managed, tag);
            m_managedApps.queueCopyToShared();
        } else {
            m_managedApps.appendManagedApp(record);
        }
    }
    // Runs once for all rows, whereas file choosing runs it once per file.
    m_managedApps.hideSystemBinariesIfWanted();
    // The send goes behind whatever is queued by the time this item runs.
    QPointer<PAAddAppsController> self(this);
    m_queue.asyncBarrier([self] {
        if (self)
            self->m_queueSend();
    });
}

void PAAddAppsController::m_queueSend()
{
    m_managedApps.sendConfigurationToDaemon();
}
