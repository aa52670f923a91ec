/*
 * Adds two behaviours to a table. A right-click sets the selection before the menu is brought up
 * through MenuPopup. Rows can also be reordered by dragging, once types are registered; the drag
 * data source writes, validates and takes each drag. m_validateDrop runs on each enter, move and
 * drop and sets the proposed row that paintEvent draws as a line. A drop, a leave and the end of a
 * drag each set that row back to -1.
 */
#include "platform/widgets/PATableView.h"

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
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

// Counts distinct rows, since selectedIndexes lists one index per selected cell: two full rows of
// three columns give 6 indexes but 2 rows.
int selectedRowCount(const QItemSelectionModel& selection)
{
    QSet<int> rows;
    for (const QModelIndex& index : selection.selectedIndexes())
        rows.insert(index.row());
    return static_cast<int>(rows.size());
}

} // namespace

PATableView::PATableView(QWidget* parent)
    : QTableView(parent)
{
}

PATableView::~PATableView() = default;

void PATableView::mousePressEvent(QMouseEvent* event)
{
    // The selection a right-click leaves is decided by the context-menu request alone.
    if (event->button() == Qt::RightButton) {
        // Accepting without calling the base class keeps a right-click from selecting anything
        // before contextMenuEvent runs.
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void PATableView::contextMenuEvent(QContextMenuEvent* event)
{
    QItemSelectionModel* selection = selectionModel();
    if (selection && model()) {
        const int row = rowAt(event->pos().y());
        if (row < 0) {
            selection->clearSelection();
        } else if (selectedRowCount(*selection) <= 1) {
            selection->select(model()->index(row, 0, rootIndex()),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    MenuPopup::popUp(m_menu, event->globalPos());
    event->accept();
}

void PATableView::registerForDraggedTypes(const QStringList& types)
{
    m_draggedTypes = types;
    // An empty list turns dragging and dropping off again. Drops must be accepted on the viewport
    // too, where the drag events arrive.
    const bool reorders = !types.isEmpty();
    setDragEnabled(reorders);
    setAcceptDrops(reorders);
    viewport()->setAcceptDrops(reorders);
}

int PATableView::dropRowAt(const QPoint& pos) const
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int row = rowAt(pos.y());
    if (row < 0)
        // Above the first row only when the table is scrolled past it.
        return pos.y() < 0 && rows > 0 ? 0 : rows;
    const int top = rowViewportPosition(row);
    // For example, a row whose top is at 60 and whose height is 20: y 65 gives 5 < 10, so the row
    // itself; y 72 gives 12, so the row after it.
    return pos.y() - top < rowHeight(row) / 2 ? row : row + 1;
}

void PATableView::startDrag(Qt::DropActions)
{
    if (!m_dragDataSource || m_draggedTypes.isEmpty() || !selectionModel())
        return;
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty())
        return;
    // Sorted because the source is promised ascending rows, and selectedRows need not list them in
    // that order.
    std::sort(rows.begin(), rows.end());
    // The first row's picture, taken before the source may change the selection.
    const QRect first(0, rowViewportPosition(rows.front()), viewport()->width(), rowHeight(rows.front()));
    const QPixmap picture = viewport()->grab(first);
    auto data = std::make_unique<QMimeData>();
    // If the write is refused, the unique_ptr deletes `data`; on success, the drag takes it over
    // through release().
    if (!m_dragDataSource->writeRows(this, rows, *data))
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    drag->setPixmap(picture);
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - first.topLeft());
    // exec() blocks until the drag ends, so the line is cleared only afterwards.
    drag->exec(Qt::MoveAction);
    m_proposeDropRow(-1);
}

bool PATableView::m_validateDrop(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    const bool registered =
        data && std::any_of(m_draggedTypes.cbegin(), m_draggedTypes.cend(),
                            [data](const QString& type) { return data->hasFormat(type); });
    const int row = dropRowAt(event->position().toPoint());
    // Any failed check refuses the drop: no registered format, no source, a drag that cannot move,
    // or a source answering other than MoveAction.
    if (!registered || !m_dragDataSource || !(event->possibleActions() & Qt::MoveAction) ||
        m_dragDataSource->validateDrop(this, data, event->source(), row) != Qt::MoveAction) {
        m_proposeDropRow(-1);
        event->ignore();
        return false;
    }
    m_proposeDropRow(row);
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

void PATableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_draggedTypes.isEmpty()) {
        QTableView::dragEnterEvent(event);
        return;
    }
    m_validateDrop(event);
}

void PATableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_draggedTypes.isEmpty()) {
        QTableView::dragMoveEvent(event);
        return;
    }
    m_validateDrop(event);
}

void PATableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_proposeDropRow(-1);
    QTableView::dragLeaveEvent(event);
}

void PATableView::dropEvent(QDropEvent* event)
{
    if (m_draggedTypes.isEmpty()) {
        QTableView::dropEvent(event);
        return;
    }
    const bool valid = m_validateDrop(event);
    m_proposeDropRow(-1);
    if (!valid)
        return;
    // The row is measured again from the drop position. A drop the source does not take is
    // ignored, undoing the accept set by m_validateDrop.
    if (!m_dragDataSource->acceptDrop(this, event->mimeData(), event->source(),
                                      dropRowAt(event->position().toPoint())))
        event->ignore();
}

void PATableView::m_proposeDropRow(int row)
{
    if (row == m_proposedDropRow)
        return;
    m_proposedDropRow = row;
    viewport()->update();
}

void PATableView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (m_proposedDropRow < 0)
        return;
    int y = 0;
    // A drop at the end draws the line on the last row's bottom pixel; with no rows it lies at the
    // top.
    if (m_proposedDropRow < rows)
        y = rowViewportPosition(m_proposedDropRow);
    else if (rows > 0)
        y = rowViewportPosition(rows - 1) + rowHeight(rows - 1) - 1;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(0, y, viewport()->width(), y);
}
