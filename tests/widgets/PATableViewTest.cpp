/*
 * Tests how PATableView passes drag and drop to a TableViewDragDataSource. A recording source
 * stands in for the real one, and the fixture shows a five-row, two-column table that selects
 * whole rows and registers one type. Each test then sends made-up drag enter, leave and drop
 * events to the viewport. The checks cover the row the source is asked about and handed on a drop,
 * the rows written when a drag starts, what registering no types does, and how a pointer position
 * maps to a drop row.
 */
#include "platform/widgets/PATableView.h"

#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The one type the fixture registers; m_ours carries it and m_text does not, so the tests can
// compare a drag the source owns with one it does not.
const QString kOurType = QStringLiteral("application/x-palisor-test-row");

// Records what the table asks and answers as scripted.
class RecordingDragSource : public TableViewDragDataSource
{
public:
    // Each call's rows are kept in call order, so a test can count how many drags started and with
    // which rows.
    bool writeRows(QAbstractItemView*, const std::vector<int>& rows, QMimeData&) override
    {
        written.push_back(rows);
        return false; // No drag loop in a test.
    }
    // Logs the proposed row and answers Move or Ignore according to `takes`, so one test can flip
    // the source between taking and refusing a drag.
    Qt::DropAction validateDrop(QAbstractItemView*, const QMimeData*, const QObject*, int row) override
    {
        validated.push_back(row);
        return takes ? Qt::MoveAction : Qt::IgnoreAction;
    }
    // Always takes the drop and logs its row; the count of entries shows whether a drop reached
    // the source at all.
    bool acceptDrop(QAbstractItemView*, const QMimeData*, const QObject*, int row) override
    {
        accepted.push_back(row);
        return true;
    }

    // What validateDrop answers; the logs below grow by one entry for each call of their method.
    bool takes = true;
    std::vector<std::vector<int>> written;
    std::vector<int> validated;
    std::vector<int> accepted;
};

// startDrag() is the view's own; a test calls it as a press and a move would.
class TestTable : public PATableView
{
public:
    using PATableView::startDrag;
};

class PATableViewDragTest : public ::testing::Test
{
protected:
    // The table is shown and its events drained before any test measures row positions with inRow.
    void SetUp() override
    {
        m_table.setModel(&m_model);
        m_table.setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table.setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_table.setDragDataSource(&m_source);
        m_table.registerForDraggedTypes({kOurType});
        m_table.resize(300, 400);
        m_table.show();
        drainEvents();
        m_ours.setData(kOurType, "1");
        m_text.setText(QStringLiteral("row"));
    }

    // A point 20 px in from the left, either 2 px below the row's top or 3 px above its bottom.
    // For a row at y 60 that is 30 px high, the lower point has y 87.
    QPoint inRow(int row, bool upperHalf) const
    {
        const int top = m_table.rowViewportPosition(row);
        return {20, upperHalf ? top + 2 : top + m_table.rowHeight(row) - 3};
    }

    // Offers both move and copy; the event's accepted flag tells whether the table took the drag.
    bool enter(const QMimeData& data, const QPoint& at)
    {
        QDragEnterEvent event(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_table.viewport(), &event);
        return event.isAccepted();
    }

    bool drop(const QMimeData& data, const QPoint& at)
    {
        QDropEvent event(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_table.viewport(), &event);
        return event.isAccepted();
    }

    QStandardItemModel m_model{5, 2};
    RecordingDragSource m_source;
    TestTable m_table;
    QMimeData m_ours;
    QMimeData m_text;
};

// A drag of our type asks the source about the row the pointer proposes,
// shows that row while the source takes it, and hands the drop to the source.
TEST_F(PATableViewDragTest, DropsOfTheRegisteredTypeGoToTheSourceWithTheirRow)
{
    EXPECT_TRUE(m_table.dragEnabled());
    EXPECT_TRUE(m_table.viewport()->acceptDrops());

    // The pointer in the lower half of row 2 proposes row 3, the gap below it, and the source is
    // asked about that row.
    EXPECT_TRUE(enter(m_ours, inRow(2, false)));
    EXPECT_EQ(m_source.validated, std::vector<int>{3});
    EXPECT_EQ(m_table.proposedDropRow(), 3);
    QDragLeaveEvent leaving;
    QCoreApplication::sendEvent(m_table.viewport(), &leaving);
    EXPECT_EQ(m_table.proposedDropRow(), -1);

    // The drop goes to the widget that took the drag's entry.
    EXPECT_TRUE(enter(m_ours, inRow(1, true)));
    // The upper half of row 1 proposes row 1, and the drop clears the proposed row afterwards.
    EXPECT_TRUE(drop(m_ours, inRow(1, true)));
    EXPECT_EQ(m_source.accepted, std::vector<int>{1});
    EXPECT_EQ(m_table.proposedDropRow(), -1);

    m_source.takes = false;
    // With the source refusing, the entry is rejected, nothing is proposed, and the drop never
    // reaches acceptDrop, so the count stays 1.
    EXPECT_FALSE(enter(m_ours, inRow(0, true)));
    EXPECT_EQ(m_table.proposedDropRow(), -1);
    EXPECT_FALSE(drop(m_ours, inRow(0, true)));
    EXPECT_EQ(m_source.accepted.size(), 1U);

    // Another type is not the source's business.
    m_source.takes = true;
    m_source.validated.clear();
    // Plain text data is rejected without validateDrop being called.
    EXPECT_FALSE(enter(m_text, inRow(0, true)));
    EXPECT_FALSE(drop(m_text, inRow(0, true)));
    EXPECT_TRUE(m_source.validated.empty());
    EXPECT_EQ(m_source.accepted.size(), 1U);
}

TEST_F(PATableViewDragTest, ADragStartsWithTheSelectedRowsInOrder)
{
    // Rows are selected out of order, 3 and then 1, but the source receives them ascending.
    for (int row : {3, 1})
        m_table.selectionModel()->select(m_model.index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_table.startDrag(Qt::MoveAction);
    ASSERT_EQ(m_source.written.size(), 1U);
    EXPECT_EQ(m_source.written.front(), (std::vector<int>{1, 3}));

    m_table.selectionModel()->clearSelection();
    m_table.startDrag(Qt::MoveAction);
    EXPECT_EQ(m_source.written.size(), 1U) << "nothing selected, nothing dragged";

    // Without registered types the table neither drags nor takes drops.
    m_table.registerForDraggedTypes({});
    EXPECT_FALSE(m_table.dragEnabled());
    EXPECT_FALSE(m_table.viewport()->acceptDrops());
}

TEST_F(PATableViewDragTest, TheDropRowIsAboveOrBelowTheRowUnderThePointer)
{
    // Upper half gives the row's own index and lower half gives the next one. A point below the
    // last row gives the row count, 5.
    EXPECT_EQ(m_table.dropRowAt(inRow(0, true)), 0);
    EXPECT_EQ(m_table.dropRowAt(inRow(0, false)), 1);
    EXPECT_EQ(m_table.dropRowAt(inRow(4, true)), 4);
    EXPECT_EQ(m_table.dropRowAt(inRow(4, false)), 5);
    EXPECT_EQ(m_table.dropRowAt(QPoint(20, m_table.viewport()->height() - 2)), 5);
}

} // namespace
