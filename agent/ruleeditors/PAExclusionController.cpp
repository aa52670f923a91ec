/*
 * Builds the Managed Folders pane (a two-column table of path and rule, its context menu, and add
 * and delete buttons) and the accessory view used inside the add and edit sheets, then turns user
 * commands into calls on PAManagedFolders, which owns the list. The add button, the menu's add
 * item, a "draggedPath" notification and a double click each fill the accessory view's fields and
 * go through m_showSheet. When the sheet is confirmed, addExclusion reads those same fields into
 * an Entry. m_sheetOpen is set when a sheet is shown and cleared in its completion, and the
 * sheet-opening commands refuse to run while it is set. awakeFromNib needs the table that the
 * constructor builds, so it must run after construction.
 */
#include "ruleeditors/PAExclusionController.h"

#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "platform/ArrayControllerModel.h"
#include "platform/FileChooser.h"
#include "platform/LinePrinter.h"
#include "platform/SystemColors.h"
#include "platform/widgets/PopUpButton.h"
#include "ruleeditors/ExclusionsTableDelegate.h"
#include "ui_PAAddExclusionView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Serves as the sheet's message, its confirm button and the add button's tooltip.
const QString kAddTitle = QStringLiteral("Add New Managed Folder Rule");
const QString kAddInformative = QStringLiteral(
    "All apps within this path will be automatically passed or blocked according to your choice without "
    "asking "
    "permission. Their icon will not be displayed in Managed Apps. Notifications for these apps will be "
    "disabled. Managed Folders rule can be overridden adding apps to Managed Apps.\nIf a connection does not "
    "match any rule in Global Rules and in Managed Apps then it is evaluated here. In case of match the "
    "connections will be passed or blocked accordingly. Rules defined here are overridden by rules defined "
    "in "
    "both Global Rules and Managed Apps.\n\nItems order matters. Drag and drop items to change their order. "
    "Items are evaluated from top to bottom. The first match is the one that wins.");
// The edit sheet's title; its confirm button is "Apply Changes" instead.
const QString kEditTitle = QStringLiteral("Edit Managed Folder Rule");
const QString kEditInformative = QStringLiteral("Switch rule or change directory path.");
const QString kPanelTitle = QStringLiteral("Select a file or a directory to add a new exclusion");

} // namespace

// The reference members alias fields of the PAManagedFolders object. This works only because ui
// and m_folders are declared before them in the class, so m_folders is constructed first.
PAExclusionController::PAExclusionController(QObject* parent)
    : QObject(parent)
    , ui(new Ui::PAAddExclusionView)
    , m_folders(new PAManagedFolders(ruleLists(), synchronizedQueue(), this))
    , exlusionsLibrary(m_folders->exlusionsLibrary)
    , exclusionLibraryController(m_folders->exclusionLibraryController)
    , palisorconfiguration(m_folders->palisorconfiguration)
{
    m_buildAddExclusionView();
    m_buildView();
}

// QPointer::data() is null once a window has already destroyed a widget, and deleting null does
// nothing.
PAExclusionController::~PAExclusionController()
{
    // Whichever window holds them now, they show this editor's list.
    delete m_view.data();
    delete m_addExclusionView.data();
}

void PAExclusionController::m_buildView()
{
    // Created without a parent so another window's layout can adopt it. The destructor deletes it
    // wherever it ends up.
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("exclusionsView"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_table = new PATableView(m_view);
    m_table->setObjectName(QStringLiteral("exclusionsTableView"));
    // Column 0 supplies the path as text and tooltip, the folder's icon, and a colour from its
    // label. Column 1 supplies only the rule icon and a tooltip: rule 0 reads "Pass" and any other
    // value reads "Block", which matches how the edit sheet maps it.
    m_model = new ArrayControllerModel(
        exclusionLibraryController,
        {makeColumn<PAExclusion>(QStringLiteral("Path"),
                                 [](const PAExclusion& folder, int role) -> QVariant {
                                     switch (role) {
                                     case Qt::DisplayRole:
                                     case Qt::ToolTipRole:
                                         return folder.path();
                                     case Qt::DecorationRole:
                                         return folder.icon();
                                     case Qt::ForegroundRole:
                                         return SystemColors::foreground(folder.labelColor());
                                     default:
                                         return {};
                                     }
                                 }),
         makeColumn<PAExclusion>(QStringLiteral("Rule"),
                                 [](const PAExclusion& folder, int role) -> QVariant {
                                     if (role == Qt::DecorationRole)
                                         return folder.ruleImage();
                                     if (role == Qt::ToolTipRole)
                                         return folder.rule() == 0 ? QStringLiteral("Pass")
                                                                   : QStringLiteral("Block");
                                     return {};
                                 })},
        m_table);
    m_table->setModel(m_model);
    // Ties the table's selection to exclusionLibraryController, whose selectionIndexes the menu,
    // the delete button and singleSelectedExclusion rely on.
    m_model->bindSelectionModel(m_table->selectionModel());
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->hide();
    // The path takes what the pane leaves; the table asks for no width of
    // its own, so the pane never widens the window.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    // The rule column shows only an icon, so it is held at a fixed 28 pixels.
    m_table->horizontalHeader()->resizeSection(1, 28);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    layout->addWidget(m_table);

    // The delegate gets back-pointers to this controller and the table, and acts as the table's
    // drag source. Together with draggable rows and the type registered in awakeFromNib, this lets
    // rows be reordered.
    m_tableDelegate = new ExclusionsTableDelegate(this);
    m_tableDelegate->exclusionscontroller = this;
    m_tableDelegate->myTableView = m_table;
    m_table->setDragDataSource(m_tableDelegate);
    m_model->setRowsDraggable(true);
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this] { tableViewDoubleClick(); });

    m_menu = new QMenu(m_view);
    m_addNewRuleItem = m_menu->addAction(QStringLiteral("Add New Rule…"));
    m_deleteRuleItem = m_menu->addAction(QStringLiteral("Delete Rule"));
    connect(m_addNewRuleItem, &QAction::triggered, this, [this] { popAddAlert(); });
    connect(m_deleteRuleItem, &QAction::triggered, this, [this] { clickDeleteExclusion(); });
    connect(m_menu, &QMenu::aboutToShow, this, [this] { menuWillOpen(m_menu); });
    m_table->setMenu(m_menu);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    auto* add = new QToolButton(m_view);
    add->setObjectName(QStringLiteral("addExclusionBtn"));
    add->setText(QStringLiteral("+"));
    add->setToolTip(kAddTitle);
    auto* remove = new QToolButton(m_view);
    remove->setObjectName(QStringLiteral("deleteExclusionBtn"));
    remove->setText(QStringLiteral("−"));
    remove->setToolTip(QStringLiteral("Delete the selected rule"));
    remove->setEnabled(false);
    m_addButton = add;
    m_deleteButton = remove;
    connect(add, &QToolButton::clicked, this, [this] { popAddAlert(); });
    connect(remove, &QToolButton::clicked, this, [this] { clickDeleteExclusion(); });
    // Enabled only when exactly one row is selected. For example, with two rows selected the size
    // is 2 and the button is disabled.
    connect(exclusionLibraryController, &ArrayControllerBase::selectionChanged, remove, [this, remove] {
        remove->setEnabled(exclusionLibraryController->selectionIndexes().size() == 1);
    });
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void PAExclusionController::m_buildAddExclusionView()
{
    m_addExclusionView = new QWidget;
    ui->setupUi(m_addExclusionView);
    // The order of these items defines the rule values: index 0 is pass and 1 is block.
    // addExclusion stores the selected index directly as the rule.
    ui->exclusionAction->addItemWithTitle(QStringLiteral("Pass"));
    ui->exclusionAction->addItemWithTitle(QStringLiteral("Block"));
    ui->exclusionAction->selectItemAtIndex(0);
    connect(ui->choosePathBtn, &QAbstractButton::clicked, this, [this] { showOpenPanel(); });
}

QLineEdit* PAExclusionController::exclusionPath() const
{
    return ui->exclusionPath;
}

PopUpButton* PAExclusionController::exclusionAction() const
{
    return ui->exclusionAction;
}

QCheckBox* PAExclusionController::exclusionIgnore() const
{
    return ui->exclusionIgnore;
}

QAbstractButton* PAExclusionController::choosePathButton() const
{
    return ui->choosePathBtn;
}

// Safe to call more than once: the table is redrawn on every call, but m_observing ensures the
// observer is added only once.
void PAExclusionController::awakeFromNib()
{
    // Only this table's own drags, which carry the private type, reorder.
    m_table->registerForDraggedTypes({ExclusionsTableDelegate::reorderType});
    drawTable();
    if (m_observing)
        return;
    m_observing = true;
    appNotificationCenter().addObserver(
        QStringLiteral("draggedPath"), this,
        [this](const NotificationCenter::Notification& note) { draggedPath(note.userInfo); });
}

void PAExclusionController::menuWillOpen(QMenu* menu)
{
    if (!menu)
        return;
    // With nothing selected, every item is disabled and then the add item is re-enabled. With one
    // or more rows selected, every item is enabled.
    const bool selected = !exclusionLibraryController->selectionIndexes().empty();
    for (QAction* item : menu->actions())
        item->setEnabled(selected);
    if (!selected)
        m_addNewRuleItem->setEnabled(true);
}

void PAExclusionController::clickDeleteExclusion(QObject*)
{
    // A connection alert being open blocks deletion.
    if (isNotifyWindowOpen)
        return;
    // The rule selected now, as the user sees it at the click.
    if (const auto folder = m_folders->singleSelectedExclusion())
        m_folders->deleteExclusion(folder);
}

void PAExclusionController::popAddAlert(QObject*)
{
    // A second sheet cannot be stacked on an open one. The flag is cleared only in the sheet's
    // completion handler.
    if (isNotifyWindowOpen || m_sheetOpen)
        return;
    // Only the path is reset; the pass/block choice and the ignore box keep their last values.
    ui->exclusionPath->clear();
    ui->exclusionPath->setReadOnly(false);
    m_showSheet(kAddTitle, kAddInformative, kAddTitle, nullptr);
}

void PAExclusionController::draggedPath(const QVariantMap& userInfo)
{
    if (isNotifyWindowOpen || m_sheetOpen)
        return;
    // A missing path list becomes an empty one. Several paths print a line and open nothing, and a
    // path already present in the lists is silently ignored.
    const QStringList paths = DragSource::droppedPaths(userInfo).value_or(QStringList());
    if (paths.size() > 1) {
        StandardOutputPrinter().printLine(QStringLiteral("path multipli"));
        return;
    }
    if (paths.size() != 1 || palisorArraysContainPath(paths.constFirst()))
        return;
    ui->exclusionPath->setText(paths.constFirst());
    ui->exclusionPath->setReadOnly(false);
    m_showSheet(kAddTitle, kAddInformative, kAddTitle, nullptr);
}

void PAExclusionController::tableViewDoubleClick(QObject*)
{
    if (isNotifyWindowOpen || m_sheetOpen)
        return;
    const auto folder = m_folders->singleSelectedExclusion();
    // Built-in rules cannot be edited, and neither can anything when zero or several rows are
    // selected.
    if (!folder || folder->hardcoded())
        return;
    ui->exclusionPath->setReadOnly(false);
    ui->exclusionPath->setText(folder->path());
    // Any rule but pass shows as block, as the table shows it. The ignore
    // box keeps what it showed last.
    ui->exclusionAction->selectItemAtIndex(folder->rule() == 0 ? 0 : 1);
    m_showSheet(kEditTitle, kEditInformative, QStringLiteral("Apply Changes"), folder);
}

void PAExclusionController::m_showSheet(const QString& title, const QString& informative,
                                        const QString& confirm, const std::shared_ptr<PAExclusion>& edited)
{
    Alert alert;
    alert.messageText = title;
    alert.informativeText = informative;
    alert.buttons = {confirm, QStringLiteral("Cancel")};
    alert.icon = QStringLiteral("modal_addfolder");
    // The accessory view is the single shared m_addExclusionView, so addExclusion later reads
    // exactly the fields the user edited.
    alert.accessoryView = m_addExclusionView.data();
    m_sheetOpen = true;
    QPointer<PAExclusionController> self(this);
    // The rule an edit replaces is held weakly: a load that drops it while
    // the sheet is open leaves the edit nothing to replace.
    std::weak_ptr<PAExclusion> target = edited;
    // Recorded separately from the weak pointer so that an edit whose rule has vanished is dropped
    // instead of falling through to addExclusion(nullptr), which would add a new rule.
    const bool editing = edited != nullptr;
    AlertPresenter::shared().beginSheet(alert, window.data(), [self, target, editing](AlertResult result) {
        // If the controller was destroyed while the sheet was up, the result is ignored.
        if (!self)
            return;
        // Cleared before the button check, so cancelling also makes the commands available again.
        self->m_sheetOpen = false;
        if (result.response != AlertFirstButtonReturn)
            return;
        const auto folder = target.lock();
        if (editing && !folder)
            return;
        self->addExclusion(folder);
    });
}

void PAExclusionController::addExclusion(const std::shared_ptr<PAExclusion>& edited)
{
    PAManagedFolders::Entry entry;
    entry.path = ui->exclusionPath->text();
    // A negative selected index becomes 0, which means pass.
    entry.rule = std::max(0, ui->exclusionAction->indexOfSelectedItem());
    // A partially checked box also counts as ignored.
    entry.ignored = ui->exclusionIgnore->checkState() != Qt::Unchecked;
    m_folders->addExclusion(entry, edited);
}

void PAExclusionController::showOpenPanel(QObject*)
{
    choosePathFromOpenPanel();
}

void PAExclusionController::choosePathFromOpenPanel()
{
    if (isNotifyWindowOpen)
        return;
    // Modal on the sheet it was opened from, which stays open under it.
    QObject* panelWindow = m_addExclusionView && m_addExclusionView->isVisible()
                               ? static_cast<QObject*>(m_addExclusionView->window())
                               : static_cast<QObject*>(window.data());
    // Held through a QPointer so a field destroyed before the chooser answers is not touched. An
    // empty path, such as from a cancelled panel, leaves the field as it was.
    QPointer<QLineEdit> field = ui->exclusionPath;
    FileChooser::shared().beginChooseFileOrFolderToOpen(kPanelTitle, panelWindow,
                                                        [field](const QString& path) {
                                                            if (field && !path.isEmpty())
                                                                field->setText(path);
                                                        });
}
