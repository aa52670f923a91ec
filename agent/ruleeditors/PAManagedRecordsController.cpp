/*
 * Keeps the Global Rules in recordsLibrary, which recordsLibraryController arranges and a
 * three-column table shows. Every change reaches the shared list through ruleLists(). When the
 * shared list is replaced, m_followSharedRecords copies it back in. m_following stops that copy
 * from being published again. Adding goes through a sheet and removing through the selection; both
 * queue their work on synchronizedQueue, and the work ends in m_publishAndSend, which publishes
 * and has the configuration send the rules. A QPointer to the controller is checked in every
 * callback and queued step, so none of them touches a destroyed controller.
 */
#include "ruleeditors/PAManagedRecordsController.h"

#include "core/PAConfiguration.h"
#include "core/PAGlobalRules.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "platform/ArrayControllerModel.h"
#include "platform/SystemColors.h"
#include "platform/widgets/LineEditFit.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/TintedIconDelegate.h"
#include "ui_PAAddRecordView.h"
#include "ui_PAManagedRecordsView.h"

#include <QAbstractButton>
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>

namespace {

// Fixed width of the two picture columns, 0 and 1.
constexpr int kImageColumnWidth = 26;

} // namespace

// Absent or false, the reordering warning is shown on each move; true silences it.
const QString PAManagedRecordsController::reorderWarningKey =
    QStringLiteral("DoNotDisplayWarningWhenDraggingManagedAddress");

PAManagedRecordsController::PAManagedRecordsController(QObject* parent)
    : QObject(parent)
    , recordsLibraryController(new ArrayController<PAManagedRecords>(this))
    , m_form(new Ui::PAManagedRecordsView)
    , m_addForm(new Ui::PAAddRecordView)
{
    // The controller works on recordsLibrary itself through this pointer, so its edits are edits
    // of the member.
    recordsLibraryController->setContent(&recordsLibrary);
    connect(&ruleLists(), &PARuleLists::recordsReplaced, this,
            &PAManagedRecordsController::m_followSharedRecords);
    // Edits in the editor are the shared Global Rules at once: nothing on the
    // request road reads them, so they need not wait for a request to end.
    connect(recordsLibraryController, &ArrayControllerBase::arrangedObjectsChanged, this, [this] {
        // While m_following is set, the change comes from the shared list itself and is not sent
        // back to it.
        if (!m_following)
            ruleLists().publishRecords(recordsLibrary);
    });
    // The widgets exist from construction on, so view() and the other accessors return them at
    // once.
    m_buildView();
}

PAManagedRecordsController::~PAManagedRecordsController()
{
    // Whichever window holds them now (the main window's pane, an open
    // sheet), they show this editor's list; a window that went first took
    // them with it.
    delete m_view.data();
    delete m_addRecordView.data();
}

void PAManagedRecordsController::m_buildView()
{
    m_view = new QWidget;
    m_form->setupUi(m_view.data());
    m_view->setObjectName(QStringLiteral("recordsView"));
    PATableView* table = m_form->recordsTableView;
    auto* model = new ArrayControllerModel(
        recordsLibraryController,
        {
            makeColumn<PAManagedRecords>(QStringLiteral("type"),
                                         [](const PAManagedRecords& rule, int role) -> QVariant {
                                             return role == Qt::DecorationRole ? QVariant(rule.icon())
                                                                               : QVariant();
                                         }),
            makeColumn<PAManagedRecords>(QStringLiteral("rule"),
                                         [](const PAManagedRecords& rule, int role) -> QVariant {
                                             return role == Qt::DecorationRole ? QVariant(rule.image())
                                                                               : QVariant();
                                         }),
            makeColumn<PAManagedRecords>(QStringLiteral("record"),
                                         [](const PAManagedRecords& rule, int role) -> QVariant {
                                             switch (role) {
                                             case Qt::DisplayRole:
                                             case Qt::ToolTipRole:
                                                 return rule.record();
                                             case Qt::ForegroundRole:
                                                 return SystemColors::foreground(rule.labelColor());
                                             default:
                                                 return {};
                                             }
                                         }),
        },
        table);
    model->setRowsDraggable(true);
    table->setModel(model);
    // Binds the table's selection model to the model; the controller's selection is what the
    // remove button, the menu and removeRecord read.
    model->bindSelectionModel(table->selectionModel());
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setStretchLastSection(true);
    // A minimum of 0 lets the two picture columns be set to 26 pixels whatever the style's default
    // minimum is.
    header->setMinimumSectionSize(0);
    table->setColumnWidth(0, kImageColumnWidth);
    table->setItemDelegateForColumn(0, new TintedIconDelegate(table));
    table->setColumnWidth(1, kImageColumnWidth);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    m_menu = new QMenu(m_view.data());
    m_menu->setObjectName(QStringLiteral("recordsMenu"));
    m_menu->addAction(m_form->addNewRuleItem);
    m_menu->addAction(m_form->removeRuleItem);
    // Enabling is worked out again each time the menu is about to show, from the selection at that
    // moment.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { menuWillOpen(m_menu); });
    table->setMenu(m_menu);
    connect(m_form->addNewRuleItem, &QAction::triggered, this, [this] { clickAdd(m_form->addNewRuleItem); });
    connect(m_form->removeRuleItem, &QAction::triggered, this,
            [this] { removeRecord(m_form->removeRuleItem); });
    connect(m_form->addRecordBtn, &QAbstractButton::clicked, this,
            [this] { clickAdd(m_form->addRecordBtn); });
    connect(m_form->removeRecordBtn, &QAbstractButton::clicked, this,
            [this] { removeRecord(m_form->removeRecordBtn); });
    // The remove button offers itself only when there is something to remove.
    const auto followSelection = [this] {
        m_form->removeRecordBtn->setEnabled(!recordsLibraryController->selectionIndexes().empty());
    };
    connect(recordsLibraryController, &ArrayControllerBase::selectionChanged, this, followSelection);
    // Run once now so the button starts right before any selection change.
    followSelection();

    m_addRecordView = new QWidget;
    m_addForm->setupUi(m_addRecordView.data());
    m_addRecordView->setObjectName(QStringLiteral("addRecordView"));
    widenToPlaceholder(m_addForm->newIP);
    m_addForm->inputPopup->addItemWithTitle(tr("Pass"));
    m_addForm->inputPopup->addItemWithTitle(tr("Block"));
    // Index 0 is "Pass" and 1 is "Block"; popAddView passes the index on as the rule.
    m_addForm->inputPopup->selectItemAtIndex(0);
}

PATableView* PAManagedRecordsController::recordsTableView() const
{
    return m_form->recordsTableView;
}

QAction* PAManagedRecordsController::addNewRuleItem() const
{
    return m_form->addNewRuleItem;
}

QAction* PAManagedRecordsController::removeRuleItem() const
{
    return m_form->removeRuleItem;
}

QLineEdit* PAManagedRecordsController::newIP() const
{
    return m_addForm->newIP;
}

PopUpButton* PAManagedRecordsController::inputPopup() const
{
    return m_addForm->inputPopup;
}

QObject* PAManagedRecordsController::m_sheetWindow() const
{
    // The sheets attach to the configuration's window, or to no window while no configuration is
    // connected.
    return palisorconfiguration ? palisorconfiguration->window.data() : nullptr;
}

void PAManagedRecordsController::m_followSharedRecords()
{
    // The shared list is copied first, then the editor's list is emptied and refilled from the
    // copy.
    const std::vector<std::shared_ptr<PAManagedRecords>> rules = recordsList;
    m_following = true;
    recordsLibrary.clear();
    recordsLibraryController->setContent(nullptr);
    // Content is detached and reattached so the controller starts again from the now empty list
    // before the rules are added.
    recordsLibraryController->setContent(&recordsLibrary);
    if (!rules.empty()) {
        recordsLibraryController->addObjects(rules);
        // The last rule is selected only when the controller selects what it inserts.
        if (recordsLibraryController->selectsInsertedObjects())
            recordsLibraryController->setSelectedObjects({rules.back()});
    }
    m_following = false;
}

void PAManagedRecordsController::menuWillOpen(QMenu* menu)
{
    if (!menu)
        return;
    const bool selected = !recordsLibraryController->selectionIndexes().empty();
    for (QAction* item : menu->actions())
        item->setEnabled(selected);
    if (!selected)
        m_form->addNewRuleItem->setEnabled(true);
}

void PAManagedRecordsController::clickAdd(QObject*)
{
    popAddView();
}

void PAManagedRecordsController::popAddView()
{
    Alert alert;
    alert.icon = QStringLiteral("modal_addrecord");
    alert.messageText = QStringLiteral("Add New Global Rule");
    alert.buttons = {QStringLiteral("Add New Global Rule"), QStringLiteral("Cancel")};
    alert.accessoryView = m_addRecordView.data();
    alert.informativeText = QStringLiteral(
        "Add a passed or blocked IP address, network address (CIDR), port or ports range. All outbound "
        "connections are evaluated against these rules. In case of one or more matches the packet will be "
        "passed or blocked according to the first matched rule. These rules affect all apps and processes "
        "and "
        "override all rules defined in both Managed Apps and Managed Folders.\n\nRules order matters. Drag "
        "and drop rules to change their order. Rules are evaluated from top to bottom.");
    // The sheet's callback and the queued step can run after the controller is gone; the QPointer
    // is null then and they stop.
    QPointer<PAManagedRecordsController> self(this);
    AlertPresenter::shared().beginSheet(alert, m_sheetWindow(), [self](AlertResult result) {
        // Only the first button goes on; an open connection alert drops the add.
        if (!self || result.response != AlertFirstButtonReturn || isNotifyWindowOpen)
            return;
        // The controls are read here, on the main thread, as the user left them.
        const QString text = self->newIP()->text();
        const qint64 rule = self->inputPopup()->indexOfSelectedItem();
        // Text and rule are captured by value, so later typing in the field does not change what
        // is classified.
        synchronizedQueue().asyncBarrier([self, text, rule] {
            if (self)
                self->classifyGlobalRule(text, rule);
        });
    });
}

void PAManagedRecordsController::classifyGlobalRule(const QString& text, qint64 rule)
{
    // No value means the text is no Global Rule: nothing is stored and the field keeps the text.
    const std::optional<qint64> type = PAGlobalRules::classifyGlobalRule(text);
    if (!type)
        return;
    // Unless the user has typed another rule there meanwhile.
    if (newIP()->text() == text)
        newIP()->clear();
    storeGlobalRule(text, *type, rule);
}

void PAManagedRecordsController::storeGlobalRule(const QString& text, qint64 type, qint64 rule)
{
    // Added through the controller so the table updates, then published and sent.
    recordsLibraryController->addObject(std::make_shared<PAManagedRecords>(text, type, rule));
    m_publishAndSend();
}

void PAManagedRecordsController::removeRecord(QObject*)
{
    // While a connection alert is open, nothing is removed.
    if (isNotifyWindowOpen)
        return;
    // What the user saw selected when asking, not what is selected by the
    // time the queue comes to it.
    const auto chosen = recordsLibraryController->selectedObjects();
    if (chosen.empty())
        return;
    QPointer<PAManagedRecordsController> self(this);
    // Weak pointers keep the queued step from holding rules alive; a rule freed by then fails
    // lock() and is skipped.
    std::vector<std::weak_ptr<PAManagedRecords>> rules(chosen.begin(), chosen.end());
    synchronizedQueue().asyncBarrier([self, rules] {
        if (!self)
            return;
        ArrayController<PAManagedRecords>::List remaining;
        for (const auto& weak : rules) {
            const auto rule = weak.lock();
            // Only rules still in the list are removed. Example: of selected A and B, a reload has
            // since put new objects in the list, so neither is found and nothing is sent.
            if (rule && std::find(self->recordsLibrary.begin(), self->recordsLibrary.end(), rule) !=
                            self->recordsLibrary.end())
                remaining.push_back(rule);
        }
        // All of them gone already (a load replaced the list): nothing to tell.
        if (remaining.empty())
            return;
        self->recordsLibraryController->removeObjects(remaining);
        self->m_publishAndSend();
    });
}

void PAManagedRecordsController::moveGlobalRule(const std::shared_ptr<PAManagedRecords>& rule, int dropRow)
{
    // A null rule, or one no longer in the list, gives no warning, no move and no send.
    if (!rule || std::find(recordsLibrary.begin(), recordsLibrary.end(), rule) == recordsLibrary.end())
        return;
    // Only begins the sheet; the move and the send below run at once.
    m_warnAboutReordering();
    PAGlobalRules::moveGlobalRule(*recordsLibraryController, rule, dropRow);
    m_publishAndSend();
}

void PAManagedRecordsController::m_warnAboutReordering()
{
    // Both checks must pass to skip the warning: a key that is absent warns.
    if (userDefaults().contains(reorderWarningKey) && userDefaults().boolForKey(reorderWarningKey))
        return;
    Alert alert;
    alert.messageText = QStringLiteral("Warning");
    alert.buttons = {QStringLiteral("OK")};
    alert.icon = QStringLiteral("NSCaution");
    alert.showsSuppressionButton = true;
    alert.informativeText = QStringLiteral(
        "Changing Global Rules order affects firewall rules. Please consider that:\n\n- connections are "
        "evaluated against Global Rules from top to bottom\n\n- in case of match the first matching item "
        "wins, "
        "connections will be passed or blocked accordingly\n\nPlease remember that rules defined in Global "
        "Rules affect all apps and override all rules defined in Managed Apps and Managed Folders.\n\n\n\n");
    AlertPresenter::shared().beginSheet(alert, m_sheetWindow(), [](AlertResult result) {
        // The suppression checkbox stores true under the key, which silences later warnings.
        if (result.suppressionChecked)
            userDefaults().setBool(true, reorderWarningKey);
    });
}

void PAManagedRecordsController::m_publishAndSend()
{
    ruleLists().publishRecords(recordsLibrary);
    // Without a connected configuration the list is still published but nothing is sent.
    if (palisorconfiguration)
        palisorconfiguration->sendConf();
}
