/*
 * Reorders rules by dragging rows within a table. writeRows hands the rule at the lowest dragged
 * row to m_drag and tags the drag as a record drag. validateDrop and acceptDrop both ask
 * m_draggedRule, which yields a rule only while the tag is record, no alert is open, and the rule
 * m_drag returns is still in recordsLibrary. acceptDrop then queues the move on synchronizedQueue
 * and answers at once.
 */
#include "ruleeditors/RecordsTableViewDelegate.h"

#include "core/PAManagedRecords.h"
#include "core/SharedState.h"
#include "ruleeditors/PAManagedRecordsController.h"

#include <QAbstractItemView>
#include <QMimeData>

#include <algorithm>

const QString RecordsTableViewDelegate::reorderType = QStringLiteral("application/x-palisor-global-rule");

RecordsTableViewDelegate::RecordsTableViewDelegate(QObject* parent)
    : TableViewDragDataSource(parent)
{
}

RecordsTableViewDelegate::~RecordsTableViewDelegate() = default;

bool RecordsTableViewDelegate::writeRows(QAbstractItemView*, const std::vector<int>& rows,
                                         QMimeData& pasteboard)
{
    dragSourceTag = DragSource::record;
    if (!recordscontroller || rows.empty())
        return false;
    ArrayController<PAManagedRecords>& rules = *recordscontroller->recordsLibraryController;
    rules.clearSelection();
    // rows is non-empty here; for rows {5, 2, 7} the rule at arranged index 2 is dragged.
    selectedRowIndex = *std::min_element(rows.begin(), rows.end());
    // The index is checked against the arranged count because arrangedObjects is indexed by it.
    if (isNotifyWindowOpen || selectedRowIndex < 0 || selectedRowIndex >= rules.arrangedCount())
        return false;
    m_drag.begin(rules.arrangedObjects()[static_cast<size_t>(selectedRowIndex)], pasteboard);
    return true;
}

std::shared_ptr<PAManagedRecords> RecordsTableViewDelegate::m_draggedRule(const QMimeData* data,
                                                                          const QObject* source) const
{
    if (isNotifyWindowOpen || dragSourceTag != DragSource::record || !recordscontroller)
        return nullptr;
    // Removed since the drag started, though something may still hold it.
    std::shared_ptr<PAManagedRecords> rule = m_drag.item(data, source, myTableView);
    const auto& rules = recordscontroller->recordsLibrary;
    // Membership is tested by pointer identity, so a rule removed since the drag started is
    // refused even while something still holds it.
    return std::find(rules.begin(), rules.end(), rule) != rules.end() ? rule : nullptr;
}

Qt::DropAction RecordsTableViewDelegate::validateDrop(QAbstractItemView*, const QMimeData* data,
                                                      const QObject* source, int)
{
    return m_draggedRule(data, source) ? Qt::MoveAction : Qt::IgnoreAction;
}

bool RecordsTableViewDelegate::acceptDrop(QAbstractItemView*, const QMimeData* data, const QObject* source,
                                          int row)
{
    const std::shared_ptr<PAManagedRecords> rule = m_draggedRule(data, source);
    if (!rule)
        return false;
    m_drag.end();
    QPointer<PAManagedRecordsController> editor(recordscontroller);
    std::weak_ptr<PAManagedRecords> dragged = rule;
    // The editor and the rule are held weakly, so the queued move does nothing if either has gone
    // by the time it runs.
    synchronizedQueue().asyncBarrier([editor, dragged, row] {
        const std::shared_ptr<PAManagedRecords> moving = dragged.lock();
        if (editor && moving)
            editor->moveGlobalRule(moving, row);
    });
    return true;
}
