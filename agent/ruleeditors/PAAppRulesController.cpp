/*
 * Builds and runs the rules popover for the one app selected in the apps view. The constructor
 * builds the popover, its delegate and two row tables with their models, and wires the tables,
 * buttons and tab bar. Opening goes openAppPopover, then doDrawAppPopover (clear now, draw on the
 * next main-queue turn), then drawAppPopover, then m_fillAppPopover, which fills the header fields
 * on the main thread and builds the rows on the work queue. Three generation numbers are shared
 * with background work: rows, the signature report and host-name look-ups. Each result posted back
 * checks its number, and cancelPopoverWork bumps all three. Removals rewrite the app's matches,
 * re-evaluate its rule and send the configuration to the daemon.
 */
#include "ruleeditors/PAAppRulesController.h"

#include "core/PAAppRuleEvaluation.h"
#include "core/PAAppRuleText.h"
#include "core/PAManagedApps.h"
#include "core/PAMatchStrings.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "core/TLValidateIP.h"
#include "platform/ArrayControllerModel.h"
#include "platform/CodeSigning.h"
#include "platform/HostNames.h"
#include "platform/MainQueue.h"
#include "platform/SystemColors.h"
#include "platform/widgets/AppPictureLabel.h"
#include "platform/widgets/Popover.h"
#include "platform/widgets/TintedIconDelegate.h"
#include "ruleeditors/PAAddIPPopover.h"
#include "ruleeditors/PAAppPopover.h"
#include "ruleeditors/PAAppPopoverMenu.h"
#include "ruleeditors/PAPopoverDelegate.h"
#include "ui_PAAppPopover.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableView>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidgetAction>

#include <cstdio>

PAAppRulesController::PAAppRulesController(PAManagedApps& apps, PAWorkQueues& queues, HostNames& hostNames,
                                           HostResolver& resolver, CodeSigning& signing, QWidget* window,
                                           QObject* parent)
    : QObject(parent)
    , appsLibraryController(apps.appsLibraryController)
    , m_apps(apps)
    , m_queues(queues)
    , m_hostNames(hostNames)
    , m_resolver(resolver)
    , m_signing(signing)
{
    // The rules popover is built first; among other things it creates m_lookupGeneration, which
    // every cancellation reads.
    m_buildAppPopover(window);
    m_buildAddIPPopover();
}

PAAppRulesController::~PAAppRulesController()
{
    // Look-ups still queued skip their work; the pools wait for running ones.
    cancelPopoverWork();
    // The popover goes with the window, after this object: its closing must
    // not call back into a controller that is half gone.
    if (m_popoverDelegate)
        m_popoverDelegate->palisorcontroller = nullptr;
}

// Creates the popover at the narrow size and a delegate that points back here. Creates two array
// controllers over the member row lists, and two tables that share one three-column layout.
void PAAppRulesController::m_buildAppPopover(QWidget* window)
{
    appPopover = new Popover(window);
    appPopover->setObjectName(QStringLiteral("appPopover"));
    m_appPopoverView = new PAAppPopover;
    appPopover->setContentWidget(m_appPopoverView);
    appPopover->setContentSize(kNarrowPopoverSize);
    Ui::PAAppPopover* form = m_appPopoverView->form();
    connect(form->info_apprules, &QAbstractButton::clicked, this,
            [this] { emit legendaWanted(m_appPopoverView->form()->info_apprules); });

    m_popoverDelegate = new PAPopoverDelegate(this);
    m_popoverDelegate->appPopover = appPopover;
    m_popoverDelegate->palisorcontroller = this;
    // The delegate gets both pointers before attach(); the destructor clears palisorcontroller so
    // a late close cannot reach this object.
    m_popoverDelegate->attach();

    popoverPassedIPSController = new ArrayController<PARecord>(this);
    popoverBlockedIPSController = new ArrayController<PARecord>(this);
    // Rows added by a fill arrive unselected. Otherwise removeAppRecord, which acts on the
    // selection, would remove every freshly drawn row.
    popoverPassedIPSController->setSelectsInsertedObjects(false);
    popoverBlockedIPSController->setSelectsInsertedObjects(false);
    popoverPassedIPSController->setContent(&popoverPassedIPS);
    popoverBlockedIPSController->setContent(&popoverBlockedIPS);
    // Only the passed controller goes to the gear menu: the fill puts every row there.
    m_appPopoverView->popoverActionMenu()->popoverPassedIPSController = popoverPassedIPSController;
    // Returns a new list on each call, so each table's model gets its own columns. Column 0 is the
    // kind icon with the type as tooltip, column 1 the rule icon, column 2 the label with the
    // address as tooltip.
    const auto rowColumns = [] {
        return QList<ArrayControllerColumn>{
            makeColumn<PARecord>(QStringLiteral("kind"),
                                 [](const PARecord& row, int role) -> QVariant {
                                     if (role == Qt::DecorationRole)
                                         return row.recordImage;
                                     if (role == Qt::ToolTipRole)
                                         return row.recordType;
                                     return {};
                                 }),
            makeColumn<PARecord>(QStringLiteral("rule"),
                                 [](const PARecord& row, int role) -> QVariant {
                                     return role == Qt::DecorationRole ? QVariant(row.recordRuleImage)
                                                                       : QVariant();
                                 }),
            makeColumn<PARecord>(QStringLiteral("address"),
                                 [](const PARecord& row, int role) -> QVariant {
                                     switch (role) {
                                     case Qt::DisplayRole:
                                         return row.recordLabel;
                                     case Qt::ToolTipRole:
                                         return row.recordAddress;
                                     case Qt::ForegroundRole:
                                         // Enabled rows take the system color for their
                                         // labelColor; disabled rows are grey whatever their
                                         // color.
                                         return row.recordIsEnabled ? SystemColors::foreground(row.labelColor)
                                                                    : QColor(Qt::gray);
                                     default:
                                         return {};
                                     }
                                 }),
        };
    };
    // Both tables get the same setup: the two icon columns are fixed at 26 pixels, the address
    // column takes the rest, and column 0 draws through a tinted icon delegate.
    const std::pair<QTableView*, ArrayController<PARecord>*> tables[] = {
        {form->passedTableView, popoverPassedIPSController},
        {form->blockedTableView, popoverBlockedIPSController},
    };
    for (const auto& [table, rows] : tables) {
        auto* model = new ArrayControllerModel(rows, rowColumns(), table);
        table->setModel(model);
        // Bound after setModel, because setModel gives the view a new selection model.
        model->bindSelectionModel(table->selectionModel());
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setColumnWidth(0, 26);
        table->setColumnWidth(1, 26);
        table->setItemDelegateForColumn(0, new TintedIconDelegate(table));
    }
    // A press in one table clears the other table's selection, so a selection is only ever in one
    // of them.
    connect(form->passedTableView, &QAbstractItemView::pressed, this, [this] { clickPassed(); });
    connect(form->blockedTableView, &QAbstractItemView::pressed, this, [this] { clickBlocked(); });
    connect(form->popoverRemovePassedBtn, &QAbstractButton::clicked, this,
            [this] { removeAppRecord(m_appPopoverView->form()->popoverRemovePassedBtn); });
    // The tab follows the segment once the bar has taken the click: the
    // connections tab widens the popover, and a wider bar read at the press
    // would put the highlight back on the segment now under the pointer.
    connect(form->appPopoverSegmentedControl, &QTabBar::currentChanged, this, [this] {
        clickAppPopoverSegmentedControl(m_appPopoverView->form()->appPopoverSegmentedControl);
    });
    connect(form->appPopoverTabView, &QStackedWidget::currentChanged, this,
            &PAAppRulesController::appPopoverTabSelected);
    connect(m_appPopoverView->switchReverseBtn, &QAbstractButton::clicked, this,
            [this] { switchReverseIPOption(m_appPopoverView->switchReverseBtn); });
    // Shared with the look-up tasks, so they can still read the current number after this object
    // is gone.
    m_lookupGeneration = std::make_shared<std::atomic<quint64>>(0);
    // The popover shows the one selected app: another selection closes it.
    connect(appsLibraryController, &ArrayControllerBase::selectionChanged, this,
            &PAAppRulesController::m_appSelectionChanged);
}

// The popover closes only when it is visible and the single selected app differs from the one it
// shows. A selection of none or several gives null, which differs from any shown app, so it
// closes.
void PAAppRulesController::m_appSelectionChanged()
{
    // The same app merely moved (a sort, a rearrangement): the popover stays.
    if (!appPopover || !appPopover->isVisible() || m_apps.singleSelectedApp() == m_popoverApp.lock())
        return;
    // Work in flight is dropped first, so no rows or report arrive after the close.
    cancelPopoverWork();
    appPopover->setBehavior(Popover::Behavior::Transient);
    appPopover->performClose();
}

// The tab and segment are reset to the rules tab on every open, before the sender is checked.
void PAAppRulesController::openAppPopover(QObject* sender, const QRect& rect)
{
    if (isNotifyWindowOpen || !appPopover)
        return;
    Ui::PAAppPopover* form = m_appPopoverView->form();
    form->appPopoverTabView->setCurrentIndex(0);
    form->appPopoverSegmentedControl->setCurrentIndex(0);
    // A sender that is no view cannot place the popover: it does not open.
    auto* view = qobject_cast<QWidget*>(sender);
    if (!view)
        return;
    // The popover is shown before the draw, because drawAppPopover does nothing while the popover
    // is hidden.
    appPopover->showRelativeTo(rect, view, Popover::Edge::MinY);
    doDrawAppPopover();
}

// The controllers are detached while their lists are emptied and then pointed at them again, so
// each table goes through an empty content instead of reading a list that changed under it.
void PAAppRulesController::m_clearAppPopover()
{
    popoverPassedIPSController->setContent(nullptr);
    popoverBlockedIPSController->setContent(nullptr);
    popoverPassedIPS.clear();
    popoverBlockedIPS.clear();
    popoverPassedIPSController->setContent(&popoverPassedIPS);
    popoverBlockedIPSController->setContent(&popoverBlockedIPS);
    Ui::PAAppPopover* form = m_appPopoverView->form();
    form->popoverImage->setPixmap(QPixmap());
    form->popoverImage2->setPixmap(QPixmap());
    form->popoverAppName->clear();
    form->popoverAppName2->clear();
    form->popoverAppPath->clear();
    form->appPopoverSignature->clear();
}

// Clears at once, and draws on the next main-queue turn. The QPointer drops the draw if this
// object is destroyed before that turn.
void PAAppRulesController::doDrawAppPopover()
{
    if (!appPopover)
        return;
    m_clearAppPopover();
    emit popoverEntryCleared();
    QPointer<PAAppRulesController> self(this);
    MainQueue::async([self] {
        if (self)
            self->drawAppPopover();
    });
}

// The spinner shown here is hidden either by the arriving rows or at once when no single app is
// selected.
void PAAppRulesController::drawAppPopover()
{
    if (!appPopover || !appPopover->isVisible())
        return;
    // Typing goes on where it was: an entry that went in redraws the
    // popover with the add popover still open for the next one.
    if (m_addIPPopover && m_addIPPopover->isVisible())
        m_addIPView->newIP()->setFocus(Qt::OtherFocusReason);
    Ui::PAAppPopover* form = m_appPopoverView->form();
    form->spinner->show();
    m_fillAppPopover();
}

// Any rows still coming from an earlier fill carry the old number and are dropped when they
// arrive. Host-name look-ups of the earlier rows are cancelled too.
void PAAppRulesController::m_fillAppPopover()
{
    Ui::PAAppPopover* form = m_appPopoverView->form();
    // A new draw: rows and host names of the one before are dropped.
    ++m_fillGeneration;
    m_cancelLookups();
    // Read on the main thread, where every edit of the apps is made: the
    // draw never waits for synchronizedQueue, which an open alert holds.
    const std::shared_ptr<PAApplication> app = m_apps.singleSelectedApp();
    // With no single selected app, the fields keep what they had and only the spinner goes.
    if (!app) {
        form->spinner->hide();
        return;
    }
    // Cleared again here because drawAppPopover can be reached directly, as from removeAppRecord,
    // without going through doDrawAppPopover.
    m_clearAppPopover();
    m_popoverApp = app;
    form->ruleDescription->setText(makeAppRuleDescriptionWithApp(*app));
    emit popoverAppRuleShown(app.get());
    AppPictureLabel::show(form->popoverImage, app->appImage(), QSize(64, 64));
    form->popoverAppName->setText(app->appLocalizedName());
    if (debugMode) {
        std::printf("%s\n", qUtf8Printable(app->appMatches().join(QLatin1Char(','))));
        std::fflush(stdout);
    }
    const QStringList matches = app->appMatches();
    form->popoverImage->setToolTip(QStringLiteral("This app contains %1 records").arg(matches.size()));
    if (matches.size() > kMostMatchesWithHostNames)
        reverseIPAddressInAppsPopover = false;
    form->popoverBundleTag->setVisible(app->appIsBundle());
    form->popoverBinaryTag->setVisible(!app->appIsBundle());
    AppPictureLabel::show(form->popoverImage2, app->appImage(), QSize(64, 64));
    form->popoverAppName2->setText(form->popoverAppName->text());
    form->popoverAppPath->setText(app->appPath());
    form->appPopoverSignature->setText(app->appSignatureInfo());
    m_appPopoverView->switchReverseBtn->setChecked(reverseIPAddressInAppsPopover);
    m_showGearItems(*app);

    // The rows are built off the main thread from copies taken here; the
    // worker touches neither the app nor any QObject.
    const qint64 state = app->appIsBlockedOrAllowed();
    const bool alertsEnabled = enableNotifications;
    const quint64 generation = m_fillGeneration;
    QPointer<PAAppRulesController> self(this);
    m_queues.work().async([self, matches, state, alertsEnabled, generation] {
        PARecord::List rows = PARecord::buildRecordTables(matches, state, alertsEnabled);
        // One hand-over for all rows, in order: one rearrangement of the
        // table rather than one per row.
        MainQueue::async([self, rows = std::move(rows), generation] {
            // Dropped when the controller is gone, a newer fill or cancellation has bumped the
            // number, or the popover has closed.
            if (!self || self->m_fillGeneration != generation || !self->appPopover ||
                !self->appPopover->isVisible())
                return;
            for (const auto& row : rows)
                row->prepareForDisplay();
            // Every row, pass or block, goes into the passed table.
            self->popoverPassedIPSController->addObjects(rows);
            self->m_appPopoverView->form()->spinner->hide();
            // Look-ups start only now, because they walk the row lists and need the rows in them.
            if (reverseIPAddressInAppsPopover)
                self->m_startHostNameLookups();
        });
    });
}

// All six rule items start hidden, then the rule state picks what shows. For example, state 0 with
// notifications off shows only popoverMakeRedItem2. State 4 shows reverse, red, green and the
// separator, and the sibling actions only when the app has matches. Any other state leaves all six
// hidden.
void PAAppRulesController::m_showGearItems(const PAApplication& app)
{
    PAAppPopover* view = m_appPopoverView;
    for (QAction* item : {view->popoverMakeYellowItem, view->popoverMakeRedItem, view->popoverMakeGreenItem,
                          view->popoverMakeRedItem2, view->popoverMakeGreenItem2, view->popoverSeparatorItem})
        item->setVisible(false);
    view->form()->popoverRemovePassedBtn->show();
    const auto showSiblingItems = [view](bool visible) {
        view->popoverActionBtnGroupItem->setVisible(visible);
        view->popoverActionBtnBlackListItem->setVisible(visible);
    };
    switch (app.appIsBlockedOrAllowed()) {
    case 0:
    case 1:
        view->popoverMakeYellowItem->setVisible(enableNotifications);
        (app.appIsBlockedOrAllowed() == 0 ? view->popoverMakeRedItem2 : view->popoverMakeGreenItem2)
            ->setVisible(true);
        view->popoverReverseItem->setVisible(false);
        showSiblingItems(false);
        break;
    case 2:
    case 3:
        view->popoverMakeYellowItem->setVisible(enableNotifications);
        view->popoverSeparatorItem->setVisible(true);
        view->popoverReverseItem->setVisible(true);
        (app.appIsBlockedOrAllowed() == 2 ? view->popoverMakeRedItem2 : view->popoverMakeGreenItem2)
            ->setVisible(true);
        break;
    case 4:
        view->popoverReverseItem->setVisible(true);
        view->popoverMakeRedItem->setVisible(true);
        view->popoverMakeGreenItem->setVisible(true);
        view->popoverSeparatorItem->setVisible(true);
        if (!app.appMatches().isEmpty())
            showSiblingItems(true);
        break;
    default:
        break;
    }
}

// The sentence depends on the name, the state, the number of matches and whether recordsList has
// entries.
QString PAAppRulesController::makeAppRuleDescriptionWithApp(const PAApplication& app) const
{
    return PAAppRuleText::ruleDescription(app.appLocalizedName(), app.appIsBlockedOrAllowed(),
                                          app.appMatches().size(), !recordsList.empty());
}

// The sentence is set before the state is evaluated, so it describes the state before the change.
// The :: prefix calls the free function, not this method.
void PAAppRulesController::evaluateAppRule(PAApplication& app)
{
    if (m_appPopoverView)
        m_appPopoverView->form()->ruleDescription->setText(makeAppRuleDescriptionWithApp(app));
    ::evaluateAppRule(app);
    emit popoverAppRuleShown(&app);
}

// Wide size: 700 by 465, used for the connections tab.
void PAAppRulesController::slarga()
{
    if (appPopover)
        appPopover->setContentSize(kWidePopoverSize);
}

// Narrow size: 360 by 465, used for the rules and info tabs.
void PAAppRulesController::streca()
{
    if (appPopover)
        appPopover->setContentSize(kNarrowPopoverSize);
}

// Only a tab bar sender is used. The stacked widget's change then reaches appPopoverTabSelected.
void PAAppRulesController::clickAppPopoverSegmentedControl(QObject* sender)
{
    auto* segments = qobject_cast<QTabBar*>(sender);
    if (!segments || !m_appPopoverView)
        return;
    m_appPopoverView->form()->appPopoverTabView->setCurrentIndex(segments->currentIndex());
}

void PAAppRulesController::appPopoverTabSelected(int index)
{
    Ui::PAAppPopover* form = m_appPopoverView->form();
    // The highlighted segment is always the tab shown, however it was chosen.
    if (form->appPopoverSegmentedControl->currentIndex() != index) {
        // Blocked so that fixing the highlight does not run clickAppPopoverSegmentedControl again.
        const QSignalBlocker quiet(form->appPopoverSegmentedControl);
        form->appPopoverSegmentedControl->setCurrentIndex(index);
    }
    QWidget* item = form->appPopoverTabView->widget(index);
    if (item == form->popoverItemInfo) {
        streca();
        showSignatureInfo(form->popoverItemInfo);
    } else if (item == form->popoverItemLogs) {
        slarga();
        // The logs are asked for only when exactly one app is selected.
        if (const std::shared_ptr<PAApplication> app = m_apps.singleSelectedApp())
            emit appLogsWanted(app->appPath());
    } else {
        streca();
    }
}

// The sender is ignored; only the other table's selection is cleared.
void PAAppRulesController::clickPassed(QObject*)
{
    popoverBlockedIPSController->clearSelection();
}

void PAAppRulesController::clickBlocked(QObject*)
{
    popoverPassedIPSController->clearSelection();
}

// The add entry is cleared even when no app is selected.
void PAAppRulesController::removeAppRecord(QObject*)
{
    if (isNotifyWindowOpen)
        return;
    emit popoverEntryCleared();
    const std::shared_ptr<PAApplication> app = m_apps.singleSelectedApp();
    if (!app)
        return;
    const PARecord::List selected = popoverPassedIPSController->selectedObjects();
    // Rows of an earlier draw or of another app stand for nothing here.
    const bool current = m_popoverApp.lock() == app;
    // In state 4, nothing happens without a selection, or when the rows belong to an earlier draw
    // or another app. The rows leave the table first, then their matches leave the app.
    if (app->appIsBlockedOrAllowed() == 4) {
        if (selected.empty() || !current)
            return;
        // Only the selected rows' own matches go: a match that gives no row
        // stays, and so does the order of the others.
        popoverPassedIPSController->removeObjects(selected);
        QStringList matches = app->appMatches();
        // The app's matches are written back only when at least one match was actually removed.
        if (PARecord::removeMatchesOfRows(matches, selected))
            app->setAppMatches(matches);
        drawAppPopover();
        evaluateAppRule(*app);
    } else {
        bool toAsk = false;
        if (current) {
            PARecord::List removed;
            for (const auto& row : selected) {
                if (row->isEveryone())
                    toAsk = toAsk || enableNotifications;
                else
                    removed.push_back(row);
            }
            QStringList matches = app->appMatches();
            if (PARecord::removeMatchesOfRows(matches, removed))
                app->setAppMatches(matches);
            popoverPassedIPSController->removeObjects(removed);
        }
        if (toAsk)
            applyAskState(*app);
        // The rule is evaluated and the popover redrawn even when the rows were stale and nothing
        // was removed.
        evaluateAppRule(*app);
        drawAppPopover();
    }
    // Reached on both branches except their early returns.
    m_apps.sendConfigurationToDaemon();
}

void PAAppRulesController::switchReverseIPOption(QObject*)
{
    // Look-ups in flight are cancelled either way, so a late name cannot overwrite an address
    // again, or replace a name started earlier.
    m_cancelLookups();
    if (!m_appPopoverView)
        return;
    if (m_appPopoverView->switchReverseBtn->isChecked()) {
        m_startHostNameLookups();
        reverseIPAddressInAppsPopover = true;
    } else {
        // Each row gets its address back as its label; rearranging makes the tables show it.
        for (const auto& row : popoverPassedIPS)
            row->displayIP();
        for (const auto& row : popoverBlockedIPS)
            row->displayIP();
        popoverPassedIPSController->rearrangeObjects();
        popoverBlockedIPSController->rearrangeObjects();
        reverseIPAddressInAppsPopover = false;
    }
}

// Walks both row lists. Each valid address gets a task on the operation queue, and its result is
// posted back to the main thread.
void PAAppRulesController::m_startHostNameLookups()
{
    // A fresh run: look-ups of an earlier one have been cancelled, and each
    // row gets a look-up of its own again.
    const quint64 generation = ++*m_lookupGeneration;
    const std::shared_ptr<std::atomic<quint64>> current = m_lookupGeneration;
    QPointer<PAAppRulesController> self(this);
    HostNames* hostNames = &m_hostNames;
    const TLValidateIP addresses;
    for (const PARecord::List* rows : {&popoverPassedIPS, &popoverBlockedIPS}) {
        for (const auto& row : *rows) {
            // Only an address has a name to look up.
            if (!addresses.isValidIpAddress(row->recordAddress))
                continue;
            // Counted for every task started, and decremented on every return while this object
            // lives, including stale ones.
            ++m_pendingLookups;
            const QString address = row->recordAddress;
            const std::weak_ptr<PARecord> target = row;
            m_queues.myOperationQueue().async([self, hostNames, current, generation, address, target] {
                QStringList names;
                // A task whose run was cancelled before it began skips the look-up but still posts
                // back, so the count comes down.
                if (current->load() == generation)
                    names = hostNames->namesOfAddress(address);
                MainQueue::async([self, current, generation, names, target] {
                    if (!self)
                        return;
                    --self->m_pendingLookups;
                    // The row is held weakly: a row dropped by a clear or a new fill fails to
                    // lock, and its name is discarded.
                    const std::shared_ptr<PARecord> row = target.lock();
                    if (current->load() != generation || !row || names.isEmpty())
                        return;
                    // Only the first name found becomes the label.
                    row->recordLabel = names.first();
                    self->popoverPassedIPSController->rearrangeObjects();
                });
            });
        }
    }
}

// m_lookupGeneration is null until the rules popover is built.
void PAAppRulesController::m_cancelLookups()
{
    if (m_lookupGeneration)
        ++*m_lookupGeneration;
}

// Any row batch, report or name already in flight now carries an older number and is dropped. The
// spinners are hidden because those results will never arrive to hide them.
void PAAppRulesController::cancelPopoverWork()
{
    ++m_fillGeneration;
    ++m_signGeneration;
    m_cancelLookups();
    if (m_appPopoverView) {
        m_appPopoverView->form()->spinner->hide();
        m_appPopoverView->form()->signSpinner->hide();
    }
}

void PAAppRulesController::showSignatureInfo(QObject*)
{
    const std::shared_ptr<PAApplication> app = m_apps.singleSelectedApp();
    if (!app || !m_appPopoverView)
        return;
    QProgressBar* spinner = m_appPopoverView->form()->signSpinner;
    spinner->show();
    const QString path = app->appPath();
    // The number is taken before the existence check, so a report still running for an earlier
    // request is dropped even when this file is missing.
    const quint64 generation = ++m_signGeneration;
    if (!QFileInfo::exists(path)) {
        spinner->hide();
        m_showSignatureText(QStringLiteral("File not found"));
        return;
    }
    QPointer<PAAppRulesController> self(this);
    const std::weak_ptr<PAApplication> shown = app;
    CodeSigning* signing = &m_signing;
    // The signing tool is another program: it waits with the other
    // blocking look-ups, never in front of the popover's rows.
    m_queues.lookUps().async([self, signing, path, generation, shown] {
        const QString validity = signing->validityReport(path);
        const QString details = signing->detailsReport(path);
        MainQueue::async([self, validity, details, generation, shown] {
            // Only the last request's report, and only into a popover that
            // still shows its app.
            if (!self || self->m_signGeneration != generation || shown.expired() ||
                self->m_apps.singleSelectedApp() != shown.lock())
                return;
            self->m_appPopoverView->form()->signSpinner->hide();
            self->m_showSignatureText(QStringLiteral("Signature validity check:\n\n") + validity +
                                      QStringLiteral("\n\nSignature details:\n\n") + details);
        });
    });
}

// Clears the view and inserts the text in the palette's text color and the application font at 12
// points. Applying the format on insert means the text does not take the formatting of what was
// there before.
void PAAppRulesController::m_showSignatureText(const QString& text)
{
    QTextEdit* view = m_appPopoverView->form()->signtext;
    view->clear();
    QTextCharFormat format;
    format.setForeground(view->palette().color(QPalette::Text));
    QFont font = QApplication::font();
    font.setPointSize(12);
    format.setFont(font);
    QTextCursor cursor(view->document());
    cursor.insertText(text, format);
}
