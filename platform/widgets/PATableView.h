#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTableView>

#include <vector>

class QMimeData;

// What a table asks of the object that lets the user reorder its rows by
// dragging them within the table. Rows count from 0; a drop row is 0 up to
// the number of rows: above the row there, or at the end.
class TableViewDragDataSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A drag of `rows` (ascending) is about to start: the source puts the
    // drag's data on `pasteboard`. False: no drag starts.
    virtual bool writeRows(QAbstractItemView* table, const std::vector<int>& rows, QMimeData& pasteboard) = 0;
    // Qt::MoveAction to take a drop of `data` from `source` at `row`, else
    // Qt::IgnoreAction.
    virtual Qt::DropAction validateDrop(QAbstractItemView* table, const QMimeData* data,
                                        const QObject* source, int row) = 0;
    virtual bool acceptDrop(QAbstractItemView* table, const QMimeData* data, const QObject* source,
                            int row) = 0;
};

// A table whose context menu acts on the clicked row: a right-click on an
// unselected row selects just that row, on empty space clears the selection,
// and on a row of a multiple selection keeps the whole selection. With a drag
// data source and its types registered, its rows can be dragged within it,
// and drops of those types only are taken, as the source validates them; a
// line shows where the drop would go.
class PATableView : public QTableView
{
    Q_OBJECT

public:
    explicit PATableView(QWidget* parent = nullptr);
    ~PATableView() override;

    // The menu a right-click opens; not owned.
    void setMenu(QMenu* menu) { m_menu = menu; }
    QMenu* menu() const { return m_menu; }

    // Not owned.
    void setDragDataSource(TableViewDragDataSource* source) { m_dragDataSource = source; }
    TableViewDragDataSource* dragDataSource() const { return m_dragDataSource.data(); }
    void registerForDraggedTypes(const QStringList& types);
    const QStringList& registeredDraggedTypes() const { return m_draggedTypes; }
    // The drop row for a drop at `pos` (viewport coordinates): the row under
    // the pointer when it is in the row's upper half, the next one in its
    // lower half, the end below the last row.
    int dropRowAt(const QPoint& pos) const;
    // Where the drop line is drawn now; -1 while no drop is proposed.
    int proposedDropRow() const { return m_proposedDropRow; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether the source takes this drop; proposes its row while it does.
    bool m_validateDrop(QDropEvent* event);
    void m_proposeDropRow(int row);

    QPointer<QMenu> m_menu;
    QPointer<TableViewDragDataSource> m_dragDataSource;
    QStringList m_draggedTypes;
    int m_proposedDropRow = -1;
};
