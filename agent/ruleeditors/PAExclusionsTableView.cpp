/*
 * Lets the rows of an exclusions table be reordered by dragging, with an ExclusionsTableDelegate
 * deciding each step. startDrag has the delegate write the selected rows into mime data. The drag
 * events run every drop through m_validate: it needs a registered type, a move action and the
 * delegate's approval. m_dropRow holds where the line drawn by paintEvent shows the pending drop.
 * Until registerForDraggedTypes is given a non-empty list, no row can be dragged and no drop is
 * taken.
 */
#include "ruleeditors/PAExclusionsTableView.h"

#include "platform/ArrayControllerModel.h"
#include "ruleeditors/ExclusionsTableDelegate.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <memory>

PAExclusionsTableView::PAExclusionsTableView(QWidget* parent)
    : PATableView(parent)
{
    setDragDropMode(QAbstractItemView::DragDrop);
    // Qt's own indicator is off because paintEvent draws a line at m_dropRow instead.
    setDropIndicatorShown(false);
}

PAExclusionsTableView::~PAExclusionsTableView() = default;

void PAExclusionsTableView::setTableDelegate(ExclusionsTableDelegate* delegate)
{
    m_delegate = delegate;
    // Gives the delegate a way back to this table.
    if (delegate)
        delegate->myTableView = this;
}

void PAExclusionsTableView::registerForDraggedTypes(const QStringList& types)
{
    m_draggedTypes = types;
    const bool reorders = !types.isEmpty();
    setDragEnabled(reorders);
    setAcceptDrops(reorders);
    // Item views receive drops on their viewport, so it must accept them as well as the view.
    viewport()->setAcceptDrops(reorders);
    if (auto* rows = qobject_cast<ArrayControllerModel*>(model()))
        rows->setRowsDraggable(reorders);
}

int PAExclusionsTableView::dropRowAt(const QPoint& pos) const
{
    const int rows = model() ? model()->rowCount() : 0;
    const int row = rowAt(pos.y());
    // Outside every row: above the table gives 0, and anything else gives the row count, which is
    // also 0 for an empty table.
    if (row < 0)
        return pos.y() < 0 ? 0 : rows;
    const int top = rowViewportPosition(row);
    // Example: row 1 starts at y 20 and is 16 high, so pos.y 30 is 10 into it. That is not under
    // 8, so the drop row is 2.
    return pos.y() - top < rowHeight(row) / 2 ? row : row + 1;
}

void PAExclusionsTableView::startDrag(Qt::DropActions)
{
    if (!m_delegate || m_draggedTypes.isEmpty() || !selectionModel())
        return;
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Sorted so rows.front() is the topmost selected row, whose first two cells make the drag
    // picture.
    std::sort(rows.begin(), rows.end());
    if (rows.empty())
        return;
    // The row's picture, taken before the delegate clears the selection.
    const QRect item =
        visualRect(model()->index(rows.front(), 0)) | visualRect(model()->index(rows.front(), 1));
    const QPixmap picture = viewport()->grab(item);
    auto data = std::make_unique<QMimeData>();
    // When the delegate writes nothing, no drag starts, and the unique_ptr frees the mime data.
    if (!m_delegate->writeRowsWithIndexes(rows, *data))
        return;
    auto* drag = new QDrag(this);
    // release() hands ownership of the data to the QDrag.
    drag->setMimeData(data.release());
    drag->setPixmap(picture);
    // Keeps the cursor at the same spot of the picture as it had in the row.
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - item.topLeft());
    drag->exec(Qt::MoveAction);
    // exec() returns only when the drag is over, so the line is cleared once it ends.
    m_showDropRow(-1);
}

bool PAExclusionsTableView::m_validate(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    const bool registered =
        data && std::any_of(m_draggedTypes.cbegin(), m_draggedTypes.cend(),
                            [data](const QString& type) { return data->hasFormat(type); });
    // Every condition must hold: a registered format, a move among the offered actions, and
    // MoveAction from the delegate's validateDrop.
    if (!registered || !m_delegate || !(event->possibleActions() & Qt::MoveAction) ||
        m_delegate->validateDrop(data, event->source()) != Qt::MoveAction) {
        event->ignore();
        m_showDropRow(-1);
        return false;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

void PAExclusionsTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // Anything else goes on to the drop view around the table.
    m_validate(event);
}

void PAExclusionsTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_validate(event))
        m_showDropRow(dropRowAt(event->position().toPoint()));
}

void PAExclusionsTableView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_showDropRow(-1);
}

void PAExclusionsTableView::dropEvent(QDropEvent* event)
{
    m_showDropRow(-1);
    if (!m_validate(event))
        return;
    // The delegate's acceptDrop does the move; a refusal leaves the drop ignored.
    if (!m_delegate->acceptDrop(event->mimeData(), event->source(), dropRowAt(event->position().toPoint())))
        event->ignore();
}

void PAExclusionsTableView::m_showDropRow(int row)
{
    if (row == m_dropRow)
        return;
    m_dropRow = row;
    viewport()->update();
}

void PAExclusionsTableView::paintEvent(QPaintEvent* event)
{
    PATableView::paintEvent(event);
    const int rows = model() ? model()->rowCount() : 0;
    // m_dropRow equal to the row count is valid and means below the last row.
    if (m_dropRow < 0 || m_dropRow > rows)
        return;
    int y = 0;
    if (m_dropRow < rows)
        y = rowViewportPosition(m_dropRow);
    else if (rows > 0)
        y = rowViewportPosition(rows - 1) + rowHeight(rows - 1) - 1;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(0, y, viewport()->width(), y);
}
