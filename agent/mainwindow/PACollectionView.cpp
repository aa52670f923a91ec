/*
 * Shows the apps of an ArrayController as a grid of equal cells and keeps the grid in step with
 * that controller. setAppsController wraps the controller in a one-column ArrayControllerModel
 * whose column yields each app's name, image and record, and the item delegate paints each cell
 * from those. Because every cell has the same size, positions, hit tests, scrolling, selection and
 * painting are all computed from row numbers alone. Repaints come from one app-change signal,
 * mapped to rows through m_rows and a shared shift. Reordering by drag goes through the library
 * delegate, and the context menu posts a selectApp notification that selectApp turns into a
 * selection.
 */
#include "mainwindow/PACollectionView.h"

#include "core/PAApplication.h"
#include "core/SharedState.h"
#include "mainwindow/AppsLibraryDelegate.h"
#include "mainwindow/PAAppItemDelegate.h"
#include "mainwindow/PAController.h"
#include "platform/ArrayControllerModel.h"
#include "platform/widgets/MenuPopup.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <memory>

namespace {

// Grid cells leave a little room around each fixed-size item.
constexpr QSize cellMargin(8, 8);

// Builds the only column: the display text and tool tip prefer the localized name and fall back to
// appName when it is empty.
ArrayControllerColumn appColumn()
{
    return makeColumn<PAApplication>(QString(), [](const PAApplication& app, int role) -> QVariant {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return app.appLocalizedName().isEmpty() ? app.appName() : app.appLocalizedName();
        case Qt::DecorationRole:
            return app.appImage();
        case PAAppItemDelegate::ApplicationRole:
            // The delegate only reads the record; the model's accessors are const.
            return QVariant::fromValue(const_cast<PAApplication*>(&app));
        default:
            return {};
        }
    });
}

} // namespace

PACollectionView::PACollectionView(QWidget* parent)
    : QAbstractItemView(parent)
    , m_delegate(new PAAppItemDelegate(this))
{
    // Only vertical scrolling: the lines wrap to the viewport's width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(m_delegate);
    // Sets the delegate's style and, through it, the first cell size.
    setItemStyle(QStringLiteral("normal"));

    // Any selectApp notification, including the one this view posts from its own context menu,
    // selects through selectApp.
    appNotificationCenter().addObserver(
        QStringLiteral("selectApp"), this,
        [this](const NotificationCenter::Notification& n) { selectApp(n.userInfo); });
    // One connection for all apps, shown or not, not one per app: the app is
    // looked up by its address alone, as it may be gone when heard of late.
    m_changesConnection = connect(&PAApplication::changes(), &PAApplicationChanges::appChanged, this,
                                  [this](const PAApplication* app) { m_repaintApp(app); });
}

PACollectionView::~PACollectionView()
{
    // Before the model, a child, goes.
    disconnect(m_changesConnection);
}

void PACollectionView::setController(PAController* controller)
{
    setAppsController(controller ? controller->appsLibraryController : nullptr);
}

void PACollectionView::setAppsController(ArrayController<PAApplication>* controller)
{
    // Handing over the same controller again does nothing, except that a null controller with a
    // model still in place tears that model down.
    if (controller == m_appsController && (controller || !m_model))
        return;
    // The row map belongs to the old arranged list, so it is emptied together with the old
    // connection.
    disconnect(m_rearrangeConnection);
    m_rows.clear();
    m_rowShift = 0;

    // The old model is deleted only after the new one is set, so the view never points at a
    // deleted model.
    ArrayControllerModel* previous = m_model;
    QItemSelectionModel* previousSelection = selectionModel();
    m_appsController = controller;
    m_model = controller ? new ArrayControllerModel(controller, {appColumn()}, this) : nullptr;
    setModel(m_model);
    // The view makes a new selection model with every model and leaves the old one to us.
    if (previousSelection != selectionModel())
        delete previousSelection;
    if (m_model) {
        m_model->setRowsDraggable(!m_draggedTypes.isEmpty());
        m_model->bindSelectionModel(selectionModel());
        // The selection model has just changed, so the deselection hook moves onto the new one.
        m_watchDeselection();
        m_rearrangeConnection = connect(controller, &ArrayControllerBase::arrangedObjectsChanged, this,
                                        &PACollectionView::m_watchArrangedApps);
        // Fills m_rows for the controller's current order right away, before any change arrives.
        m_watchArrangedApps();
    }
    delete previous;
}

void PACollectionView::setItemStyle(const QString& style)
{
    m_delegate->setItemStyle(style);
    // Each cell is the delegate's item size plus 8 by 8; for example, a 64 by 80 item gives 72 by
    // 88 cells.
    m_grid = m_delegate->itemSize() + cellMargin;
    updateGeometries();
    viewport()->update();
}

QString PACollectionView::itemStyle() const
{
    return m_delegate->itemStyle();
}

QSize PACollectionView::itemSize() const
{
    return m_delegate->itemSize();
}

void PACollectionView::reloadStateImages()
{
    m_delegate->reloadStateImages();
    viewport()->update();
}

void PACollectionView::selectApp(const QVariantMap& userInfo)
{
    const QVariant value = userInfo.value(QStringLiteral("selectApp"));
    const int type = value.typeId();
    // Only integer values are taken; a string or a double under "selectApp" is ignored.
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
        type != QMetaType::ULongLong)
        return;
    if (!m_appsController)
        return;
    const qlonglong index = value.toLongLong();
    // Indexes outside the arranged list are ignored rather than clamped.
    if (index < 0 || index >= m_appsController->arrangedCount())
        return;
    m_appsController->setSelectionIndexes({static_cast<int>(index)});
}

void PACollectionView::setLibraryDelegate(AppsLibraryDelegate* delegate)
{
    m_libraryDelegate = delegate;
    // The delegate is given this view, so it can reach back to it.
    if (delegate)
        delegate->collectionView = this;
}

AppsLibraryDelegate* PACollectionView::libraryDelegate() const
{
    return m_libraryDelegate.data();
}

void PACollectionView::registerForDraggedTypes(const QStringList& types)
{
    m_draggedTypes = types;
    // An empty list turns dragging and dropping off in the view, its viewport and the model alike.
    const bool reorders = !types.isEmpty();
    setDragEnabled(reorders);
    setAcceptDrops(reorders);
    viewport()->setAcceptDrops(reorders);
    if (m_model)
        m_model->setRowsDraggable(reorders);
}

void PACollectionView::m_watchDeselection()
{
    // Dropping the old connection first means only the current selection model calls the delegate.
    disconnect(m_deselectionConnection);
    m_deselectionConnection = connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                                      [this](const QItemSelection&, const QItemSelection& deselected) {
                                          // Only losses of selection reach the delegate;
                                          // selections that only add items do not.
                                          if (!deselected.isEmpty() && m_libraryDelegate)
                                              m_libraryDelegate->didDeselectItemsAt();
                                      });
}

int PACollectionView::dropIndexAt(const QPoint& pos) const
{
    if (!m_model)
        return 0;
    int before = 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QRect item = visualRect(m_model->index(row, 0));
        const bool lineAbove = item.bottom() < pos.y();
        const bool sameLine = item.top() <= pos.y() && pos.y() <= item.bottom();
        if (lineAbove || (sameLine && item.center().x() < pos.x()))
            ++before;
    }
    return before;
}

void PACollectionView::startDrag(Qt::DropActions)
{
    // Dragging needs a library delegate, a controller and registered types; the delegate may still
    // veto the drag or fail to write it, and then nothing starts.
    if (!m_libraryDelegate || !m_appsController || m_draggedTypes.isEmpty())
        return;
    const std::vector<int> indexes = m_appsController->selectionIndexes();
    if (!m_libraryDelegate->canDragItemsAt(indexes))
        return;
    auto data = std::make_unique<QMimeData>();
    if (!m_libraryDelegate->writeItemsAt(indexes, *data))
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data, so the unique_ptr lets go of it only here.
    drag->setMimeData(data.release());
    // The item's picture follows the pointer.
    const QRect item = visualRect(m_model->index(indexes.front(), 0));
    drag->setPixmap(viewport()->grab(item));
    // The hot spot is the pointer's place within the item, so the picture stays where it was
    // grabbed.
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - item.topLeft());
    // Only a move is offered.
    drag->exec(Qt::MoveAction);
}

bool PACollectionView::m_validateReorder(QDropEvent* event) const
{
    const QMimeData* data = event->mimeData();
    // A drop counts only if it carries one of the registered types, offers a move, and the
    // delegate answers with a move.
    const bool registered =
        data && std::any_of(m_draggedTypes.cbegin(), m_draggedTypes.cend(),
                            [data](const QString& type) { return data->hasFormat(type); });
    if (!registered || !m_libraryDelegate || !(event->possibleActions() & Qt::MoveAction) ||
        m_libraryDelegate->validateDrop(data, event->source()) != Qt::MoveAction) {
        // Ignored events go on to the views around this one.
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

void PACollectionView::dragEnterEvent(QDragEnterEvent* event)
{
    // Anything else goes on to the views around this one (files, to the drop view).
    m_validateReorder(event);
}

void PACollectionView::dragMoveEvent(QDragMoveEvent* event)
{
    m_validateReorder(event);
}

void PACollectionView::dropEvent(QDropEvent* event)
{
    if (!m_validateReorder(event))
        return;
    // The delegate gets the insertion index under the pointer and may still refuse the drop.
    if (!m_libraryDelegate->acceptDrop(event->mimeData(), event->source(),
                                       dropIndexAt(event->position().toPoint())))
        event->ignore();
}

void PACollectionView::mousePressEvent(QMouseEvent* event)
{
    // The right button selects through the context-menu request alone, so a
    // right-click on empty space does not clear the selection.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

void PACollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    // Reset first, so a click on empty space leaves no stale row for the menu's actions.
    m_clickedItemIndex = NotFound;
    // Viewport coordinates: the scroll area hands the viewport's event on as is.
    const QModelIndex index = indexAt(event->pos());
    // Only a click on an item's picture, not on its cell margin, selects it, through the
    // notification the constructor listens for.
    if (index.isValid() && visualRect(index).contains(event->pos())) {
        m_clickedItemIndex = index.row();
        appNotificationCenter().post(QStringLiteral("selectApp"),
                                     {{QStringLiteral("selectApp"), m_clickedItemIndex}});
    }
    // The menu opens over empty space too, with m_clickedItemIndex at NotFound.
    MenuPopup::popUp(m_menu, event->globalPos());
    event->accept();
}

void PACollectionView::m_watchArrangedApps()
{
    // An app put first (the request road records one): every other row moves
    // one on, which the shift says for all of them at once.
    if (m_appsController && m_appsController->insertedRow() == 0) {
        ++m_rowShift;
        m_rows.insert(m_appsController->arrangedObjects().front().get(), -m_rowShift);
        return;
    }
    // Any other change rebuilds the map from scratch and drops the shift.
    m_rows.clear();
    m_rowShift = 0;
    if (!m_appsController)
        return;
    const auto& arranged = m_appsController->arrangedObjects();
    m_rows.reserve(static_cast<qsizetype>(arranged.size()));
    for (size_t row = 0; row < arranged.size(); ++row) {
        // An app arranged twice repaints where it first shows, as the search did.
        const PAApplication* raw = arranged[row].get();
        if (!m_rows.contains(raw))
            m_rows.insert(raw, static_cast<int>(row));
    }
}

void PACollectionView::m_repaintApp(const PAApplication* app)
{
    if (!m_appsController || !m_model)
        return;
    // A load recolours every app: finding each one's row by a search would
    // make that quadratic. Apps of other lists (the assistant's, the add-apps
    // sheet's) are not found and leave the view alone.
    const auto row = m_rows.constFind(app);
    if (row != m_rows.constEnd())
        viewport()->update(visualRect(m_model->index(row.value() + m_rowShift, 0)));
}

// ------------------------------------------------------------------ the grid
//
// Every item takes the same cell, so where a row shows is arithmetic: nothing
// is laid out per item, and an app put first costs the view no more than a
// repaint, however many apps it holds.

int PACollectionView::m_columns() const
{
    // Always at least one column, even when the viewport is narrower than a cell; a 500-wide
    // viewport with 72-wide cells gives 6.
    return std::max(1, viewport()->width() / std::max(1, m_grid.width()));
}

QRect PACollectionView::m_cellOfRow(int row) const
{
    const int columns = m_columns();
    return QRect(QPoint((row % columns) * m_grid.width() - horizontalOffset(),
                        (row / columns) * m_grid.height() - verticalOffset()),
                 m_grid);
}

QRect PACollectionView::visualRect(const QModelIndex& index) const
{
    // Indexes of another model, or past the last row, give an empty rect.
    if (!index.isValid() || index.model() != model() || index.row() >= model()->rowCount(rootIndex()))
        return {};
    const QRect cell = m_cellOfRow(index.row());
    const QSize item = m_delegate->itemSize();
    // The item is centred in its cell, so the margin splits evenly around it.
    return QRect(cell.topLeft() +
                     QPoint((cell.width() - item.width()) / 2, (cell.height() - item.height()) / 2),
                 item);
}

QModelIndex PACollectionView::indexAt(const QPoint& point) const
{
    // Points left of or above the viewport hit nothing.
    if (!model() || point.x() < 0 || point.y() < 0)
        return {};
    const QPoint at = point + QPoint(horizontalOffset(), verticalOffset());
    // Points in the strip to the right of the last full column hit nothing.
    const int column = at.x() / m_grid.width();
    if (column >= m_columns())
        return {};
    const int row = (at.y() / m_grid.height()) * m_columns() + column;
    if (row >= model()->rowCount(rootIndex()))
        return {};
    const QModelIndex index = model()->index(row, 0, rootIndex());
    // A point in a cell's margin misses its item.
    return visualRect(index).contains(point) ? index : QModelIndex();
}

void PACollectionView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const QRect cell = m_cellOfRow(index.row());
    // Nothing moves for an invalid index, or for EnsureVisible when the whole cell already shows.
    if (!index.isValid() || (hint == EnsureVisible && viewport()->rect().contains(cell)))
        return;
    QScrollBar* bar = verticalScrollBar();
    // The cell is in viewport coordinates, so the offset is added back to get its top in content
    // coordinates.
    const int top = cell.top() + verticalOffset();
    // A cell above the viewport aligns to the top, one below aligns to the bottom, and
    // PositionAtCenter centres the cell.
    if (hint == PositionAtTop || (hint == EnsureVisible && cell.top() < 0))
        bar->setValue(top);
    else if (hint == PositionAtBottom || hint == EnsureVisible)
        bar->setValue(top + cell.height() - viewport()->height());
    else
        bar->setValue(top - (viewport()->height() - cell.height()) / 2);
}

int PACollectionView::horizontalOffset() const
{
    // There is no sideways scrolling, since the grid wraps to the width.
    return 0;
}

int PACollectionView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool PACollectionView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

QModelIndex PACollectionView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    const int columns = m_columns();
    // A page is the number of whole lines that fit, at least one, times the columns; 3 columns
    // with 2.5 lines showing make 6 rows.
    const int page = columns * std::max(1, viewport()->height() / m_grid.height());
    int row = current.row();
    switch (action) {
    case MoveLeft:
    case MovePrevious:
        --row;
        break;
    case MoveRight:
    case MoveNext:
        ++row;
        break;
    // Up from the first line and down past the last go nowhere, as in any
    // grid: no other cell is above or below.
    case MoveUp:
        if (row - columns >= 0)
            row -= columns;
        break;
    case MoveDown:
        if (row + columns < count)
            row += columns;
        break;
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row += page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    }
    // Left, right, page and previous/next moves may run past either end and are clamped, so Left
    // on row 0 stays on row 0.
    return model()->index(std::clamp(row, 0, count - 1), 0, rootIndex());
}

// The rows whose cells meet `rect` (viewport coordinates), line by line.
template <typename Each> void PACollectionView::m_forRowsIn(const QRect& rect, Each each) const
{
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count == 0 || rect.isEmpty())
        return;
    const int columns = m_columns();
    // Works in content coordinates: lines come from the rect's top and bottom, capped at the last
    // line that holds a row, and columns are clamped into the grid.
    const QRect area = rect.translated(horizontalOffset(), verticalOffset());
    const int firstLine = std::max(0, area.top() / m_grid.height());
    const int lastLine = std::min((count - 1) / columns, std::max(0, area.bottom()) / m_grid.height());
    const int firstColumn = std::clamp(area.left() / m_grid.width(), 0, columns - 1);
    const int lastColumn = std::clamp(std::max(0, area.right()) / m_grid.width(), 0, columns - 1);
    for (int line = firstLine; line <= lastLine; ++line) {
        const int first = line * columns + firstColumn;
        // The last line may be short, so its range ends at the last row.
        const int last = std::min(count - 1, line * columns + lastColumn);
        if (first <= last)
            each(first, last);
    }
}

void PACollectionView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    QItemSelection selection;
    m_forRowsIn(rect.normalized(), [&](int first, int last) {
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            // A cell met by the rubber band still needs its item rectangle to meet it, so dragging
            // through margins selects nothing.
            if (visualRect(index).intersects(rect.normalized()))
                selection.select(index, index);
        }
    });
    selectionModel()->select(selection, command);
}

QRegion PACollectionView::visualRegionForSelection(const QItemSelection& selection) const
{
    // Only what shows: a selection of every app would otherwise be a region
    // of as many rectangles.
    QRegion region;
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    m_forRowsIn(viewport()->rect(), [&](int first, int last) {
        for (const QItemSelectionRange& range : selection) {
            // Each range is cut to the visible rows of the line and to the row count.
            for (int row = std::max(first, range.top()); row <= std::min(last, range.bottom()) && row < count;
                 ++row)
                region += visualRect(model()->index(row, 0, rootIndex()));
        }
    });
    return region;
}

void PACollectionView::updateGeometries()
{
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    // Lines are rounded up, so 10 apps in 3 columns need 4 lines.
    const int lines = (count + m_columns() - 1) / m_columns();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(std::max(1, m_grid.height() / 4));
    bar->setPageStep(viewport()->height());
    // The range ends where the last line touches the bottom; content shorter than the viewport
    // gives a range of 0.
    bar->setRange(0, std::max(0, lines * m_grid.height() - viewport()->height()));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void PACollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // The column count depends on the width, so the scroll range is redone after every resize.
    updateGeometries();
}

void PACollectionView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // Inserted rows change the line count, and the whole viewport repaints because every later
    // cell moves.
    updateGeometries();
    viewport()->update();
}

void PACollectionView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The whole viewport repaints, since every later cell shifts back.
    viewport()->update();
}

void PACollectionView::doItemsLayout()
{
    QAbstractItemView::doItemsLayout();
    updateGeometries();
    viewport()->update();
}

void PACollectionView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    // The hovered item comes from the cursor's current place, not from the event.
    const QModelIndex hovered = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    const bool focus = hasFocus() || viewport()->hasFocus();
    const bool enabled = isEnabled();
    // Only rows whose cells meet the dirty rect are visited, and of those only items that meet it
    // are painted.
    m_forRowsIn(event->rect(), [&](int first, int last) {
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            QStyleOptionViewItem itemOption = option;
            itemOption.rect = visualRect(index);
            if (!itemOption.rect.intersects(event->rect()))
                continue;
            if (selectionModel() && selectionModel()->isSelected(index))
                itemOption.state |= QStyle::State_Selected;
            if (enabled)
                itemOption.state |= QStyle::State_Enabled;
            if (focus && index == current)
                itemOption.state |= QStyle::State_HasFocus;
            if (index == hovered)
                itemOption.state |= QStyle::State_MouseOver;
            itemDelegate()->paint(&painter, itemOption, index);
        }
    });
}
