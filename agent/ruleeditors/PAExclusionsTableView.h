#pragma once

#include "platform/widgets/PATableView.h"

#include <QPointer>

class ExclusionsTableDelegate;

// The Managed Folders' table: a rule dragged within it is reordered through
// its delegate, which decides what a drag carries and whether a drop moves
// anything. Other drags (folders from a file manager) go on to the drop view
// around it.
class PAExclusionsTableView : public PATableView
{
    Q_OBJECT

public:
    explicit PAExclusionsTableView(QWidget* parent = nullptr);
    ~PAExclusionsTableView() override;

    void setTableDelegate(ExclusionsTableDelegate* delegate);
    ExclusionsTableDelegate* tableDelegate() const { return m_delegate; }

    // Rows may be dragged, and drops of `types` are offered to the delegate;
    // none turns reordering off.
    void registerForDraggedTypes(const QStringList& types);

    // The drop row under `pos` (viewport coordinates): the row whose upper
    // half it is in, the next one in a lower half, the number of rows below
    // the last.
    int dropRowAt(const QPoint& pos) const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_validate(QDropEvent* event);
    void m_showDropRow(int row);

    QPointer<ExclusionsTableDelegate> m_delegate;
    QStringList m_draggedTypes;
    // Where a line shows the drop under way; -1 for none.
    int m_dropRow = -1;
};
