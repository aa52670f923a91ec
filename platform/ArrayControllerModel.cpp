/*
 * Shows an ArrayControllerBase as a table model whose cells come from a list of columns, each
 * computing a value from the controller, a row and a role. Each aboutToRearrange and
 * arrangedObjectsChanged pair from the controller becomes a full model reset, or a single row
 * insertion when the controller reports an insertedRow(). A bound QItemSelectionModel is kept in
 * step with the controller's selection both ways, and m_syncingSelection stops either direction
 * from echoing back. When the controller is destroyed, the model resets to zero rows.
 */
#include "platform/ArrayControllerModel.h"

#include "platform/Log.h"

#include <QItemSelection>
#include <QItemSelectionModel>

#include <utility>

ArrayControllerColumn::ArrayControllerColumn(QString title, RowValue value)
    : m_title(std::move(title))
{
    // A row-only value is wrapped to ignore the controller, so both constructors store one kind of
    // function; an empty value stays empty and value() then gives an invalid QVariant.
    if (value) {
        m_value = [value = std::move(value)](const ArrayControllerBase&, int row, int role) {
            return value(row, role);
        };
    }
}

ArrayControllerColumn::ArrayControllerColumn(QString title, ControllerValue value)
    : m_title(std::move(title))
    , m_value(std::move(value))
{
}

QVariant ArrayControllerColumn::value(const ArrayControllerBase& controller, int row, int role) const
{
    return m_value ? m_value(controller, row, role) : QVariant();
}

ArrayControllerModel::ArrayControllerModel(ArrayControllerBase* controller,
                                           QList<ArrayControllerColumn> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_controller(controller)
    , m_columns(std::move(columns))
{
    if (!controller)
        return;
    // The controller emits these one pair per change, so each begin here is matched by its end.
    connect(controller, &ArrayControllerBase::aboutToRearrange, this, &ArrayControllerModel::m_beginChange);
    connect(controller, &ArrayControllerBase::arrangedObjectsChanged, this,
            &ArrayControllerModel::m_endChange);
    connect(controller, &ArrayControllerBase::selectionChanged, this, &ArrayControllerModel::m_pushSelection);
    // The pointer is already null when this arrives, so the reset leaves no rows.
    connect(controller, &QObject::destroyed, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

ArrayControllerModel::~ArrayControllerModel() = default;

ArrayControllerBase* ArrayControllerModel::controller() const
{
    return m_controller.data();
}

void ArrayControllerModel::setColumns(QList<ArrayControllerColumn> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

void ArrayControllerModel::bindSelectionModel(QItemSelectionModel* selectionModel)
{
    // Rebinding first drops every connection to the previous selection model, so at most one is
    // kept in step; null leaves the model unbound.
    for (const QMetaObject::Connection& connection : std::as_const(m_selectionConnections))
        disconnect(connection);
    m_selectionConnections.clear();
    m_selectionModel = nullptr;
    if (!selectionModel)
        return;
    // Indexes of this model mean nothing to a selection model of another model.
    if (selectionModel->model() != this) {
        qCWarning(lcPlatform, "ArrayControllerModel: refused to bind a selection model of another model");
        return;
    }
    m_selectionModel = selectionModel;
    m_selectionConnections = {
        connect(selectionModel, &QItemSelectionModel::selectionChanged, this,
                &ArrayControllerModel::m_pullSelection),
        // A reset clears the selection model (silently) and the view; connected
        // after them, this puts the controller's selection back once they are done.
        connect(this, &QAbstractItemModel::modelReset, this, &ArrayControllerModel::m_pushSelection),
    };
    // The newly bound selection model starts from the controller's selection.
    m_pushSelection();
}

void ArrayControllerModel::m_beginChange()
{
    // The row is cached at begin so that m_endChange closes exactly what was opened, an insertion
    // or a reset.
    m_insertedRow = m_controller ? m_controller->insertedRow() : -1;
    if (m_insertedRow < 0) {
        beginResetModel();
        return;
    }
    // One row: the view keeps the rest, and the selection is the
    // controller's to put right once the row is in.
    m_syncingSelection = true;
    // While the guard is held, the shifts the selection model makes during the insertion are not
    // pulled into the controller mid-change.
    beginInsertRows({}, m_insertedRow, m_insertedRow);
}

void ArrayControllerModel::m_endChange()
{
    if (m_insertedRow < 0) {
        endResetModel();
        return;
    }
    m_insertedRow = -1;
    endInsertRows();
    m_syncingSelection = false;
    // The selection model moved its rows past the new one; the controller's
    // selection may be the new row itself.
    m_pushSelection();
}

int ArrayControllerModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has rows; with no controller there are none.
    return parent.isValid() || !m_controller ? 0 : m_controller->arrangedCount();
}

int ArrayControllerModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ArrayControllerModel::data(const QModelIndex& index, int role) const
{
    // A stale, foreign, child or out-of-range index gives an invalid QVariant rather than reaching
    // a column.
    if (!m_controller || index.model() != this || index.parent().isValid() || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return {};
    return m_columns.at(index.column()).value(*m_controller, index.row(), role);
}

Qt::ItemFlags ArrayControllerModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Only real cells become draggable, never the root.
    if (m_rowsDraggable && index.isValid())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QVariant ArrayControllerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display titles come from the columns; every other header request gets the
    // base class default.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section < 0 || section >= m_columns.size())
            return {};
        return m_columns.at(section).title();
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void ArrayControllerModel::m_pushSelection()
{
    if (!m_selectionModel || !m_controller || m_syncingSelection)
        return;
    QItemSelection selection;
    // Each selected row spans every column; with no columns the selection model is simply cleared.
    const int lastColumn = columnCount() - 1;
    if (lastColumn >= 0) {
        // Runs of neighbouring rows become one range each.
        const std::vector<int>& rows = m_controller->selectionIndexes();
        // This relies on the indexes being ascending without duplicates: rows 2, 3, 4, 7 give the
        // ranges 2..4 and 7..7.
        for (size_t i = 0; i < rows.size();) {
            size_t end = i + 1;
            while (end < rows.size() && rows[end] == rows[end - 1] + 1)
                ++end;
            selection.select(index(rows[i], 0), index(rows[end - 1], lastColumn));
            i = end;
        }
    }
    // Guarded so the selection model's selectionChanged does not call m_pullSelection back into
    // the controller.
    m_syncingSelection = true;
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
}

void ArrayControllerModel::m_pullSelection()
{
    if (!m_selectionModel || !m_controller || m_syncingSelection)
        return;
    std::vector<int> rows;
    // A row found in several ranges is listed more than once; setSelectionIndexes drops duplicates
    // and disregards order.
    for (const QItemSelectionRange& range : m_selectionModel->selection()) {
        if (!range.isValid())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    }
    // Guarded so the controller's selectionChanged does not push the same selection back through
    // m_pushSelection.
    m_syncingSelection = true;
    m_controller->setSelectionIndexes(std::move(rows));
    m_syncingSelection = false;
}
