/*
 * Tests drive ArrayController<Item> over a vector of shared pointers that the test owns, and
 * ArrayControllerModel, which shows the controller's arranged objects as a Qt table. Each test
 * binds a list with setContent and changes it either through the controller or directly. It then
 * checks three things: the owner's order, the arranged objects (filtered and sorted), and the
 * selection, with signal emissions counted by SignalCount. The model fixture adds two columns, one
 * reading the element and one reading only the row. Later tests attach a QTableView's selection
 * model to check that selection flows both ways and that a single in-place insertion emits
 * rowsInserted rather than a reset.
 */
#include "platform/ArrayController.h"

#include "platform/ArrayControllerModel.h"

#include <QItemSelectionModel>
#include <QStringList>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Element type under test: name drives the filter and the expected name lists, rank drives the
// sort comparators.
struct Item
{
    QString name;
    int rank = 0;
};

using Controller = ArrayController<Item>;
using ItemPtr = std::shared_ptr<Item>;
using Items = std::vector<ItemPtr>;

// The tests compare elements by pointer, so two items built with the same name are still distinct
// objects to the controller.
ItemPtr item(const QString& name, int rank = 0)
{
    return std::make_shared<Item>(Item{name, rank});
}

// Maps a list to names for comparison with split; a null entry prints as "<null>", so a list
// holding nullptr can still be compared.
QStringList names(const Items& items)
{
    QStringList result;
    for (const ItemPtr& entry : items)
        result << (entry ? entry->name : QStringLiteral("<null>"));
    return result;
}

QStringList split(const char* names)
{
    // split("a b c") gives {"a", "b", "c"}; SkipEmptyParts makes split("") an empty list, matching
    // an empty names() result.
    return QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The filter most tests use: names in lower case are hidden.
// Counts emissions of a signal, as long as the counter lives.
class SignalCount
{
public:
    // The lambda captures this, so the count goes to this object and only while the connection
    // stands.
    template <class Sender, class Signal> SignalCount(const Sender* sender, Signal signal)
    {
        m_connection = QObject::connect(sender, signal, [this] { ++m_count; });
    }
    // Disconnecting here keeps a sender that outlives the counter from writing into a destroyed
    // object.
    ~SignalCount() { QObject::disconnect(m_connection); }
    int count() const { return m_count; }

private:
    QMetaObject::Connection m_connection;
    int m_count = 0;
};

bool capitalised(const Item& entry)
{
    // Passes names whose first character is upper case, so "B" stays arranged and "a" is hidden.
    return entry.name.front().isUpper();
}

TEST(ArrayControllerTest, OwnerListAndControllerStayInStep)
{
    const ItemPtr a = item(QStringLiteral("a")), b = item(QStringLiteral("b"));
    Items owner{a, b};
    Controller controller;
    // The controller works on the owner's vector through the pointer, so every change made through
    // it shows in owner.
    controller.setContent(&owner);
    EXPECT_EQ(controller.content(), &owner);
    EXPECT_EQ(names(controller.arrangedObjects()), split("a b"));

    EXPECT_TRUE(controller.addObject(item(QStringLiteral("c"))));
    EXPECT_EQ(names(owner), split("a b c"));
    // The index counts arranged objects; with no filter or sort they match the owner, so 1 puts d
    // between a and b.
    EXPECT_TRUE(controller.insertObject(item(QStringLiteral("d")), 1));
    EXPECT_EQ(names(owner), split("a d b c"));
    // An index equal to arrangedCount is accepted and appends.
    EXPECT_TRUE(controller.insertObject(item(QStringLiteral("e")), controller.arrangedCount()));
    EXPECT_EQ(names(owner), split("a d b c e"));
    controller.removeObject(b);
    EXPECT_EQ(names(owner), split("a d c e"));
    EXPECT_TRUE(controller.removeObjectAtArrangedObjectIndex(0));
    EXPECT_EQ(names(owner), split("d c e"));
    EXPECT_EQ(names(controller.arrangedObjects()), split("d c e"));

    // Bad indexes and null objects are refused without touching the list.
    EXPECT_FALSE(controller.insertObject(item(QStringLiteral("x")), 4));
    // With four arranged objects, indexes 0 to 4 are valid for insertion; 4 was refused above only
    // because the list then held three.
    EXPECT_FALSE(controller.insertObject(item(QStringLiteral("x")), -1));
    EXPECT_FALSE(controller.insertObject(nullptr, 0));
    EXPECT_FALSE(controller.addObject(nullptr));
    // Three arranged objects allow removal at 0 to 2, so 3 is refused.
    EXPECT_FALSE(controller.removeObjectAtArrangedObjectIndex(3));
    // One bad index (7) refuses the whole call: index 0 stays too, as the unchanged owner below
    // shows.
    EXPECT_FALSE(controller.removeObjectsAtArrangedObjectIndexes({0, 7}));
    EXPECT_EQ(names(owner), split("d c e"));

    controller.setSelectionIndexes({1});
    // Counting starts after row 1 is selected, so the single emission expected below comes from
    // unbinding alone.
    SignalCount selectionChanged(&controller, &ArrayControllerBase::selectionChanged);
    // Unbinding empties the arranged objects and the selection but leaves the owner's vector as it
    // was.
    controller.setContent(nullptr);
    EXPECT_EQ(controller.content(), nullptr);
    EXPECT_TRUE(controller.arrangedObjects().empty());
    EXPECT_TRUE(controller.selectionIndexes().empty());
    EXPECT_EQ(selectionChanged.count(), 1);
    EXPECT_EQ(names(owner), split("d c e"));
}

TEST(ArrayControllerTest, AddingWithoutContentBindsAListOfItsOwn)
{
    Controller controller;
    controller.addObject(item(QStringLiteral("a")));
    // Asserted rather than expected because the next line dereferences it.
    ASSERT_NE(controller.content(), nullptr);
    EXPECT_EQ(names(*controller.content()), split("a"));
    EXPECT_EQ(names(controller.arrangedObjects()), split("a"));

    Items owner{item(QStringLiteral("b"))};
    // Binding another list replaces the one the controller made for itself.
    controller.setContent(&owner);
    EXPECT_EQ(names(controller.arrangedObjects()), split("b"));
}

TEST(ArrayControllerTest, InsertsRelativeToTheArrangedObjectsUnderAFilter)
{
    const ItemPtr a = item(QStringLiteral("a")), B = item(QStringLiteral("B")), c = item(QStringLiteral("c")),
                  D = item(QStringLiteral("D"));
    Items owner{a, B, c, D};
    Controller controller;
    controller.setContent(&owner);
    // Hides a and c, so arranged index 0 is B and index 1 is D.
    controller.setFilterPredicate(capitalised);
    EXPECT_EQ(names(controller.arrangedObjects()), split("B D"));

    // Arranged index 0 is B, so X goes right before B in the owner, after the hidden a.
    controller.insertObject(item(QStringLiteral("X")), 0);
    EXPECT_EQ(names(owner), split("a X B c D"));
    // Arranged objects are now X B D; index 2 is D, so Y lands before D, after the hidden c.
    controller.insertObject(item(QStringLiteral("Y")), 2);
    EXPECT_EQ(names(owner), split("a X B c Y D"));
    EXPECT_EQ(names(controller.arrangedObjects()), split("X B Y D"));

    // The arranged object to insert before has left the list behind the
    // controller's back: the new one goes last instead.
    std::erase(owner, D);
    // The arranged objects still hold D at index 3, since nothing has rearranged since the erase.
    controller.insertObject(item(QStringLiteral("Z")), 3);
    EXPECT_EQ(names(owner), split("a X B c Y Z"));
}

TEST(ArrayControllerTest, FilterHidesAndDirectChangesShowAfterRearranging)
{
    Items owner{item(QStringLiteral("a")), item(QStringLiteral("B"))};
    Controller controller;
    controller.setContent(&owner);
    controller.setFilterPredicate(capitalised);
    EXPECT_EQ(names(controller.arrangedObjects()), split("B"));

    // Pushed straight into the owner, so the controller is not told and keeps showing only B until
    // rearrangeObjects.
    owner.push_back(item(QStringLiteral("C")));
    owner.push_back(item(QStringLiteral("d")));
    owner.push_back(nullptr);
    EXPECT_EQ(names(controller.arrangedObjects()), split("B"));
    // Rearranging reapplies the filter: C passes, d fails, and the null entry is not arranged.
    controller.rearrangeObjects();
    EXPECT_EQ(names(controller.arrangedObjects()), split("B C"));

    // An empty predicate drops the filter; a B C d show while the owner still holds five entries,
    // the null among them.
    controller.setFilterPredicate({});
    EXPECT_EQ(names(controller.arrangedObjects()), split("a B C d"));
    EXPECT_EQ(owner.size(), 5u);
}

TEST(ArrayControllerTest, SortArrangesStablyAndLeavesTheContentOrderAlone)
{
    Items owner{item(QStringLiteral("a"), 3), item(QStringLiteral("b"), 1), item(QStringLiteral("c"), 3),
                item(QStringLiteral("d"), 1)};
    Controller controller;
    controller.setContent(&owner);
    // The sort is stable: b and d (rank 1) keep their owner order before a and c (rank 3).
    controller.setSortComparator([](const Item& x, const Item& y) { return x.rank < y.rank; });
    EXPECT_EQ(names(controller.arrangedObjects()), split("b d a c"));
    EXPECT_EQ(names(owner), split("a b c d"));

    // e (rank 2) is appended to the owner but arranged between the rank-1 and rank-3 items.
    controller.addObject(item(QStringLiteral("e"), 2));
    EXPECT_EQ(names(owner), split("a b c d e"));
    EXPECT_EQ(names(controller.arrangedObjects()), split("b d e a c"));

    // Without a comparator the arrangement falls back to owner order.
    controller.setSortComparator({});
    EXPECT_EQ(names(controller.arrangedObjects()), split("a b c d e"));
}

TEST(ArrayControllerTest, SelectionFollowsObjectsAndLosesFilteredOnes)
{
    const ItemPtr a = item(QStringLiteral("a"), 4), B = item(QStringLiteral("B"), 3),
                  c = item(QStringLiteral("c"), 2), D = item(QStringLiteral("D"), 1);
    Items owner{a, B, c, D};
    Controller controller;
    controller.setContent(&owner);
    SignalCount selectionChanged(&controller, &ArrayControllerBase::selectionChanged);

    // The indexes are cleaned for four arranged objects: 7 and -1 are dropped, the second 2 is
    // merged, and the rest sorted to {0, 2}; selectionIndex gives the first.
    controller.setSelectionIndexes({7, 2, -1, 0, 2});
    EXPECT_EQ(controller.selectionIndexes(), (std::vector<int>{0, 2}));
    EXPECT_EQ(controller.selectionIndex(), 0);
    EXPECT_EQ(selectionChanged.count(), 1);
    // c and a are the objects at indexes 2 and 0, and the stranger is not in the list; the
    // selection is unchanged, so no signal follows.
    controller.setSelectedObjects({c, a, item(QStringLiteral("stranger"))});
    EXPECT_EQ(selectionChanged.count(), 1);

    // The rank sort reverses the order, and the selection follows c and a to indexes 1 and 3 with
    // one more signal.
    controller.setSortComparator([](const Item& x, const Item& y) { return x.rank < y.rank; });
    EXPECT_EQ(names(controller.arrangedObjects()), split("D c B a"));
    EXPECT_EQ(names(controller.selectedObjects()), split("c a"));
    EXPECT_EQ(controller.selectionIndexes(), (std::vector<int>{1, 3}));
    EXPECT_EQ(selectionChanged.count(), 2);

    controller.setSelectedObjects({c, B});
    // The filter hides c, so it leaves the selection and B remains.
    controller.setFilterPredicate(capitalised);
    EXPECT_EQ(names(controller.selectedObjects()), split("B"));
    // Showing it again does not bring it back into the selection.
    controller.setFilterPredicate({});
    EXPECT_EQ(names(controller.selectedObjects()), split("B"));

    // With nothing selected, selectionIndex reports -1.
    controller.clearSelection();
    EXPECT_EQ(controller.selectionIndex(), -1);
    EXPECT_TRUE(controller.selectedObjects().empty());
}

TEST(ArrayControllerTest, SelectsInsertedObjectsUnlessToldNotTo)
{
    Items owner{item(QStringLiteral("A")), item(QStringLiteral("B"))};
    Controller controller;
    controller.setContent(&owner);
    // Selecting inserted objects is on by default.
    EXPECT_TRUE(controller.selectsInsertedObjects());

    // The added object becomes the whole selection, replacing what was selected before.
    controller.addObject(item(QStringLiteral("C")));
    EXPECT_EQ(names(controller.selectedObjects()), split("C"));
    controller.insertObject(item(QStringLiteral("D")), 0);
    EXPECT_EQ(names(controller.selectedObjects()), split("D"));
    // Adding several selects all of them together.
    controller.addObjects({item(QStringLiteral("E")), item(QStringLiteral("F"))});
    EXPECT_EQ(names(controller.selectedObjects()), split("E F"));
    // An inserted object the filter hides cannot be selected.
    controller.setFilterPredicate(capitalised);
    // g is hidden, so the selection ends empty rather than keeping E F.
    controller.addObject(item(QStringLiteral("g")));
    EXPECT_TRUE(controller.selectedObjects().empty());

    controller.setSelectsInsertedObjects(false);
    // The owner is now D A B C E F g and the filter leaves D first, so index 0 selects D.
    controller.setSelectionIndexes({0});
    controller.insertObject(item(QStringLiteral("H")), 0);
    // H goes in at index 0 without being selected, and D shifts to index 1.
    EXPECT_EQ(names(controller.selectedObjects()), split("D"));
    EXPECT_EQ(controller.selectionIndexes(), (std::vector<int>{1}));
}

TEST(ArrayControllerTest, RemovingSeveralIsOneRearrangement)
{
    const ItemPtr a = item(QStringLiteral("a")), b = item(QStringLiteral("b")), c = item(QStringLiteral("c")),
                  d = item(QStringLiteral("d"));
    // b appears twice in the owner.
    Items owner{a, b, c, d, b};
    Controller controller;
    controller.setContent(&owner);
    controller.setSelectedObjects({b, d});
    SignalCount about(&controller, &ArrayControllerBase::aboutToRearrange);
    SignalCount changed(&controller, &ArrayControllerBase::arrangedObjectsChanged);
    SignalCount selectionChanged(&controller, &ArrayControllerBase::selectionChanged);

    // Both entries of b go, and one emission of each signal shows that several removals make one
    // rearrangement; selectionChanged fires because b left the selection.
    controller.removeObjects({b, c});
    EXPECT_EQ(names(owner), split("a d"));
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(selectionChanged.count(), 1);
    EXPECT_EQ(names(controller.selectedObjects()), split("d"));

    // The indexes may come unordered; {1, 0} removes a and d in one pass.
    EXPECT_TRUE(controller.removeObjectsAtArrangedObjectIndexes({1, 0}));
    EXPECT_TRUE(owner.empty());
    EXPECT_EQ(about.count(), 2);
    EXPECT_EQ(changed.count(), 2);
}

struct ArrayControllerModelTest : ::testing::Test
{
    Items owner{item(QStringLiteral("a"), 1), item(QStringLiteral("B"), 2), item(QStringLiteral("C"), 3)};
    Controller controller;
    // Column 0 reads the element's name through makeColumn<Item>; column 1 is built from the row
    // alone, so it needs no element type.
    ArrayControllerModel model{&controller,
                               {makeColumn<Item>(QStringLiteral("Name"),
                                                 [](const Item& entry, int role) {
                                                     return role == Qt::DisplayRole ? QVariant(entry.name)
                                                                                    : QVariant();
                                                 }),
                                ArrayControllerColumn(QStringLiteral("Row"), [](int row, int role) {
                                    return role == Qt::DisplayRole ? QVariant(row) : QVariant();
                                })}};

    // Members are built in declaration order, so owner, controller and model exist before the
    // content is bound here.
    ArrayControllerModelTest() { controller.setContent(&owner); }

    QStringList column0() const
    {
        QStringList result;
        // Reads the display text of column 0 through the model, row by row.
        for (int row = 0; row < model.rowCount(); ++row)
            result << model.index(row, 0).data().toString();
        return result;
    }
};

TEST_F(ArrayControllerModelTest, ShowsArrangedRowsAndFollowsAFilter)
{
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Row"));
    // Section 2 lies past the two columns, so the header is empty.
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());
    EXPECT_EQ(column0(), split("a B C"));
    // The Row column reports the row itself: 2 for the third row.
    EXPECT_EQ(model.index(2, 1).data().toInt(), 2);
    // Both columns return an empty QVariant for any role other than display.
    EXPECT_FALSE(model.index(0, 0).data(Qt::ToolTipRole).isValid());
    // Row 5 is past the three rows, so the sibling index is invalid and gives no data.
    EXPECT_FALSE(model.data(model.index(0, 0).siblingAtRow(5)).isValid());

    SignalCount reset(&model, &QAbstractItemModel::modelReset);
    controller.setFilterPredicate(capitalised);
    // A filter change reaches the model as one reset.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(column0(), split("B C"));

    // A column made for another element type reads nothing rather than the wrong thing.
    struct Other
    {
        int x = 0;
    };
    // A column typed for Other is given Item elements; the test expects its data to come back
    // invalid.
    model.setColumns(
        {makeColumn<Other>(QStringLiteral("X"), [](const Other& o, int) { return QVariant(o.x); })});
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_FALSE(model.index(0, 0).data().isValid());
}

TEST_F(ArrayControllerModelTest, IsEmptyOnceTheControllerIsGone)
{
    auto own = std::make_unique<Controller>();
    own->setContent(&owner);
    // The orphan model reuses the fixture's columns through columns().
    ArrayControllerModel orphan(own.get(), model.columns());
    EXPECT_EQ(orphan.rowCount(), 3);
    SignalCount reset(&orphan, &QAbstractItemModel::modelReset);
    // Destroying the controller resets the model once; afterwards it reports no rows and no
    // controller.
    own.reset();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(orphan.rowCount(), 0);
    EXPECT_EQ(orphan.controller(), nullptr);
}

TEST_F(ArrayControllerModelTest, SelectionStaysInStepWithAViewBothWays)
{
    QTableView view;
    view.setModel(&model);
    QItemSelectionModel* selection = view.selectionModel();
    // Links the controller's selection with the view's selection model in both directions.
    model.bindSelectionModel(selection);
    SignalCount controllerSelection(&controller, &ArrayControllerBase::selectionChanged);
    SignalCount viewSelection(selection, &QItemSelectionModel::selectionChanged);

    auto selectedRows = [selection] {
        std::vector<int> rows;
        for (const QModelIndex& index : selection->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    // Controller to view.
    controller.setSelectedObjects({owner[0], owner[2]});
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 2}));
    // One emission on each side shows the change does not echo back between them.
    EXPECT_EQ(controllerSelection.count(), 1);
    EXPECT_EQ(viewSelection.count(), 1);

    // View to controller, as a click on a cell does.
    selection->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(controller.selectionIndexes(), (std::vector<int>{1}));
    EXPECT_EQ(controllerSelection.count(), 2);
    EXPECT_EQ(viewSelection.count(), 2);
    // Selecting one cell of row 2 without clearing adds row 2 to the controller's selection.
    selection->select(model.index(2, 1), QItemSelectionModel::Select);
    EXPECT_EQ(controller.selectionIndexes(), (std::vector<int>{1, 2}));

    // A rearrangement resets the view; the selection is put back where the objects went.
    controller.setSortComparator([](const Item& x, const Item& y) { return x.rank > y.rank; });
    EXPECT_EQ(names(controller.selectedObjects()), split("C B"));
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1}));
    // Hiding C drops it from the selection, and B is now row 0.
    controller.setFilterPredicate([](const Item& entry) { return entry.name != QStringLiteral("C"); });
    EXPECT_EQ(names(controller.selectedObjects()), split("B"));
    EXPECT_EQ(selectedRows(), (std::vector<int>{0}));
    // Nothing moves here, so only the reset itself can bring the view's selection back.
    controller.rearrangeObjects();
    EXPECT_EQ(selectedRows(), (std::vector<int>{0}));

    selection->clearSelection();
    // Clearing in the view clears the controller too.
    EXPECT_TRUE(controller.selectionIndexes().empty());

    model.bindSelectionModel(nullptr);
    // Once unbound, controller changes no longer reach the view.
    controller.setSelectionIndexes({1});
    EXPECT_TRUE(selectedRows().empty());
}

// Inserting one object in place is one row inserted, not a reset: a list of
// 100,000 apps would otherwise be laid out anew for each app the request
// road records. The arrangement, the selection and the view end as a full
// rearrangement leaves them; whatever a sort or a stale list could move still
// rearranges in full.
TEST_F(ArrayControllerModelTest, OneObjectInsertedIsOneRowInserted)
{
    QTableView view;
    view.setModel(&model);
    QItemSelectionModel* selection = view.selectionModel();
    model.bindSelectionModel(selection);
    SignalCount reset(&model, &QAbstractItemModel::modelReset);
    std::vector<std::pair<int, int>> inserted;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
    auto selectedRows = [selection] {
        std::vector<int> rows;
        for (const QModelIndex& index : selection->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    // at is an arranged index, selects sets selectsInsertedObjects, shown is the expected order
    // and selected the expected rows.
    struct Case
    {
        const char* what;
        int at;
        bool selects;
        const char* shown;
        std::vector<int> selected;
    };
    // Starting from "a B C" with C selected each time.
    const std::vector<Case> cases = {
        {"first, selected", 0, true, "x a B C", {0}},
        {"in the middle, the selection moving past it", 1, false, "a x B C", {3}},
        {"last", 3, true, "a B C x", {3}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Fresh items and a fresh bind each time, so no case sees an earlier insertion; C starts
        // selected at row 2.
        owner = {item(QStringLiteral("a"), 1), item(QStringLiteral("B"), 2), item(QStringLiteral("C"), 3)};
        controller.setContent(&owner);
        controller.setSelectedObjects({owner[2]});
        // The reset count is taken here so any reset from the insertion itself shows as a
        // difference.
        const int resets = reset.count();
        inserted.clear();
        controller.setSelectsInsertedObjects(test.selects);
        // In the middle case x is not selected and C moves from row 2 to 3; in the others x
        // becomes the sole selection.
        ASSERT_TRUE(controller.insertObjectInPlace(item(QStringLiteral("x")), test.at));
        EXPECT_EQ(reset.count(), resets);
        EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{test.at, test.at}}));
        EXPECT_EQ(column0(), split(test.shown));
        EXPECT_EQ(names(owner), split(test.shown));
        EXPECT_EQ(controller.selectionIndexes(), test.selected);
        EXPECT_EQ(selectedRows(), test.selected);
        // The test expects insertedRow to be back at -1 once insertObjectInPlace has returned.
        EXPECT_EQ(controller.insertedRow(), -1);
    }
    controller.setSelectsInsertedObjects(true);

    // Sorted, the new object may belong anywhere: arranged in full.
    controller.setSortComparator([](const Item& x, const Item& y) { return x.rank > y.rank; });
    int resets = reset.count();
    // With the descending sort, y (rank 9) belongs first whatever index is asked, so the model
    // resets and y shows at the top.
    controller.insertObjectInPlace(item(QStringLiteral("y"), 9), 2);
    EXPECT_EQ(reset.count(), resets + 1);
    EXPECT_EQ(column0().front(), QStringLiteral("y"));
    controller.setSortComparator({});

    // A change made to the list directly shows with the next insertion, as
    // a full arrangement shows it.
    owner.push_back(item(QStringLiteral("direct")));
    resets = reset.count();
    // The owner changed behind the controller's back, so this insertion resets the model and
    // "direct" shows as the last row.
    controller.insertObjectInPlace(item(QStringLiteral("z")), 0);
    EXPECT_EQ(reset.count(), resets + 1);
    EXPECT_EQ(column0().front(), QStringLiteral("z"));
    EXPECT_EQ(column0().back(), QStringLiteral("direct"));
}
} // namespace
