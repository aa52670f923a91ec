#pragma once

#include "platform/ReorderDrag.h"
#include "platform/widgets/PATableView.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class PAManagedRecords;
class PAManagedRecordsController;
class QAbstractItemView;
class QMimeData;

// The Global Rules table's drag data source: the user reorders the Global
// Rules by dragging a row within the table. Main thread only.
//
// The drag carries reorderType only, with a token of its own, and the
// delegate keeps the rule that was dragged: the drop moves that very rule,
// wherever it stands by the time the queued move runs, never whatever rule
// has come to the index it had; nothing dragged in from elsewhere (plain
// text included) moves a rule.
class RecordsTableViewDelegate : public TableViewDragDataSource
{
    Q_OBJECT

public:
    // The private type of a reordering drag's data.
    static const QString reorderType;

    explicit RecordsTableViewDelegate(QObject* parent = nullptr);
    ~RecordsTableViewDelegate() override;

    // Outlets, set by MainInterface: the editor, and the table whose own
    // drags may reorder.
    QPointer<PAManagedRecordsController> recordscontroller;
    QPointer<QAbstractItemView> myTableView;
    // The lowest row of the drag in progress.
    int selectedRowIndex = 0;

    // The tag becomes "record" and the editor's selection is cleared; the
    // lowest dragged row's rule is the one that moves, also when several rows
    // are dragged. False while a connection alert is open.
    bool writeRows(QAbstractItemView* table, const std::vector<int>& rows, QMimeData& pasteboard) override;
    // Qt::MoveAction for this delegate's own drag from myTableView while the
    // tag is "record" and no alert is open, otherwise Qt::IgnoreAction.
    Qt::DropAction validateDrop(QAbstractItemView* table, const QMimeData* data, const QObject* source,
                                int row) override;
    // Queues the move of the dragged rule to `row` on synchronizedQueue and
    // answers true at once; false, and nothing queued, when the drop does not
    // validate or the rule has gone.
    bool acceptDrop(QAbstractItemView* table, const QMimeData* data, const QObject* source, int row) override;

private:
    std::shared_ptr<PAManagedRecords> m_draggedRule(const QMimeData* data, const QObject* source) const;

    ReorderDrag<PAManagedRecords> m_drag{reorderType};
};
