#pragma once

#include "platform/ReorderDrag.h"
#include "platform/widgets/PATableView.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class PAConfiguration;
class PAExclusion;
class PAExclusionController;
class QAbstractItemView;
class QMimeData;

// Reorders the Managed Folders when the user drags a rule within their
// table. The drag carries reorderType only, with a token of its own, and the
// delegate keeps the rule that was dragged: a drop moves that very rule,
// never whatever a row index points at by the time the drop comes, and
// nothing dragged in from elsewhere moves a rule. Built-in rules neither move
// nor let a rule land on their row from below. Main thread only.
class ExclusionsTableDelegate : public TableViewDragDataSource
{
    Q_OBJECT

public:
    // The private type of a reordering drag's data.
    static const QString reorderType;
    // The silenced reorder warning.
    static const QString warningKey;

    explicit ExclusionsTableDelegate(QObject* parent = nullptr);
    ~ExclusionsTableDelegate() override;

    // Outlets, set by the composition root and the editor.
    QPointer<PAExclusionController> exclusionscontroller;
    // Its window carries the reorder warning.
    QPointer<PAConfiguration> palisorconfiguration;
    // The table whose own drags may reorder.
    QPointer<QAbstractItemView> myTableView;
    // The lowest row of the drag under way.
    int selectedRowIndex = 0;

    // A drag of `rows` starts: the tag becomes "reorderexclusions", the
    // editor's selection clears and the drag's data goes on `pasteboard`;
    // the rule of the lowest row is the one that will move. False while a
    // connection alert is open.
    bool writeRows(QAbstractItemView* table, const std::vector<int>& rows, QMimeData& pasteboard) override;
    // Qt::MoveAction for this delegate's own drag from myTableView while the
    // tag is "reorderexclusions" and no alert is open; Qt::IgnoreAction
    // otherwise.
    Qt::DropAction validateDrop(QAbstractItemView* table, const QMimeData* data, const QObject* source,
                                int row) override;
    // The drop at `row`: warns, unless the user silenced it, and moves the
    // dragged rule there (see PAManagedFolders::moveExclusion()). False when
    // nothing moved.
    bool acceptDrop(QAbstractItemView* table, const QMimeData* data, const QObject* source, int row) override;

private:
    // The rule this drop's data stands for, while the drop validates.
    std::shared_ptr<PAExclusion> m_draggedFolder(const QMimeData* data, const QObject* source) const;
    void m_warn();

    ReorderDrag<PAExclusion> m_drag{reorderType};
};
