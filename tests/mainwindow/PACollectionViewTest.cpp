/*
 * Tests the apps grid view and its drag-and-drop delegate against a live PAController, driving its
 * array controller directly and reading back rows, selection, sizes, repaints and pixels. Each
 * test builds a configuration, work queues, a controller and a view. Shared state is reset both
 * before the controller exists and after it is gone. Apps enter through the controller's array
 * controller and are then copied wholesale into sharedAppsLibrary, as if already published. The
 * delegate fixture adds seven apps and records distributed posts, so a reorder can be checked both
 * in the window's list and as a "newAppListReceived" send.
 */
#include "mainwindow/PACollectionView.h"

#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "mainwindow/AppsLibraryDelegate.h"
#include "mainwindow/PAController.h"
#include "platform/ArrayControllerModel.h"
#include "platform/SystemColors.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/Popover.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"
#include "support/RecordingDistributedCenter.h"
#include "support/SharedStateReset.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPalette>
#include <QRegion>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <memory>

namespace {

using AppPointer = std::shared_ptr<PAApplication>;

// Apps at paths that do not exist, so every one shows the unknown-app icon.
AppPointer makeApp(const QString& name, qint64 state,
                   const QString& dir = QStringLiteral("/opt/palisor-test/"))
{
    // The rule is set to the same state right after creation, so appIsBlockedOrAllowed reads back
    // what the test asked for and later setRule calls start from a known value.
    auto app = PAApplication::generatePAApplication(state, dir + name);
    app->setRule(state);
    return app;
}

// Press, release and then the context-menu event, in the order a real right click delivers them to
// the viewport. A view that reacts on press and one that reacts on the context menu both see the
// click.
void rightClick(QAbstractItemView& view, const QPoint& pos)
{
    QWidget* viewport = view.viewport();
    const QPoint global = viewport->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), QPointF(global), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), QPointF(global), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, global);
    QApplication::sendEvent(viewport, &menu);
}

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    // Reset to zero by the test before the change it wants to measure, so only paints after that
    // point count.
    int paints = 0;

protected:
    // Returning false lets the paint reach the widget; the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Apps added here are created in the controller and then mirrored into sharedAppsLibrary, so the
// view and the published list start equal.
class PACollectionViewTest : public ::testing::Test
{
protected:
    // Shared state is cleared before the controller is built so it starts from empty lists. The
    // view is sized before it gets the controller, so its first layout already has a width.
    void SetUp() override
    {
        resetSharedState();
        m_controller = std::make_unique<PAController>(m_configuration, m_queues);
        m_view = std::make_unique<PACollectionView>();
        m_view->resize(520, 300);
        m_view->setController(m_controller.get());
    }

    // The view goes first because it was handed the controller as a raw pointer. Shared state is
    // cleared last, so the next test starts empty.
    void TearDown() override
    {
        m_view.reset();
        m_controller.reset();
        resetSharedState();
    }

    // The whole window list is copied to sharedAppsLibrary after each add. Apps added earlier stay
    // at their indexes, and the new app is last in both lists.
    AppPointer add(const QString& name, qint64 state,
                   const QString& dir = QStringLiteral("/opt/palisor-test/"))
    {
        auto app = makeApp(name, state, dir);
        m_controller->appsLibraryController->addObject(app);
        sharedAppsLibrary = m_controller->appsLibrary;
        return app;
    }

    // Reads the view's own model row by row, so the result is what is shown after filtering, not
    // the full library.
    QStringList shownNames() const
    {
        QStringList names;
        const ArrayControllerModel* model = m_view->appsModel();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }

    // doItemsLayout forces a layout now, so visualRect gives real rectangles before the drained
    // events have painted anything.
    void showView()
    {
        m_view->show();
        m_view->doItemsLayout();
        drainEvents();
    }

    // Declared before the controller, which is built from them, so they are destroyed after it.
    PAConfiguration m_configuration;
    PAWorkQueues m_queues;
    std::unique_ptr<PAController> m_controller;
    std::unique_ptr<PACollectionView> m_view;
};

TEST_F(PACollectionViewTest, RowsFollowTheControllerThroughFilterAndTopInsertion)
{
    add(QStringLiteral("alpha"), 0);
    add(QStringLiteral("daemon"), 1, QStringLiteral("/usr/sbin/"));
    add(QStringLiteral("gamma"), 2);
    EXPECT_EQ(shownNames(), (QStringList{"alpha", "daemon", "gamma"}));

    // Both the global flag and the predicate are set; it is the predicate that drops daemon, which
    // lives under /usr/sbin/, from the rows.
    hideSystemBinaries = true;
    m_controller->appsLibraryController->setFilterPredicate(
        [](const PAApplication& app) { return !app.appIsSystemBinary(); });
    EXPECT_EQ(shownNames(), (QStringList{"alpha", "gamma"}));

    // New apps from the alert arrive at the top; a system binary among them stays hidden.
    sharedAppsLibrary.insert(sharedAppsLibrary.begin(),
                             makeApp(QStringLiteral("helperd"), 4, "/usr/libexec/"));
    // helperd lands at the front of appsLibrary (size 4) but stays out of the rows because the
    // filter still applies to it.
    m_controller->copyArrayAppLibrary();
    ASSERT_EQ(m_controller->appsLibrary.size(), 4u);
    EXPECT_EQ(m_controller->appsLibrary.front()->appName(), QStringLiteral("helperd"));
    EXPECT_EQ(shownNames(), (QStringList{"alpha", "gamma"}));

    sharedAppsLibrary.insert(sharedAppsLibrary.begin(),
                             makeApp(QStringLiteral("Mail.app/Contents/MacOS/Mail"), 4));
    m_controller->copyArrayAppLibrary();
    // The name shown for a path inside Mail.app/Contents/MacOS is "Mail", and as the newest app it
    // is the first row.
    EXPECT_EQ(shownNames(), (QStringList{"Mail", "alpha", "gamma"}));
    // The inserted app is selected in the view as in the controller.
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 0);

    // The index counts arranged rows, not the library. The library is Mail, helperd, alpha,
    // daemon, gamma; the rows are Mail, alpha, gamma. Row 1 is therefore alpha, which goes.
    m_controller->appsLibraryController->removeObjectAtArrangedObjectIndex(1);
    EXPECT_EQ(shownNames(), (QStringList{"Mail", "gamma"}));
}

TEST_F(PACollectionViewTest, EachStyleGivesItsFixedItemSize)
{
    add(QStringLiteral("alpha"), 0);
    add(QStringLiteral("a name far too long to fit under one icon of the grid"), 3);
    showView();
    const QSize normal = m_view->itemSize();
    struct Case
    {
        QString style;
        QString applied;
    };
    // Only the exact text "mini" selects the mini style; "Mini" and the empty text both fall back
    // to normal.
    for (const Case& c :
         {Case{"mini", "mini"}, Case{"Mini", "normal"}, Case{"normal", "normal"}, Case{"", "normal"}}) {
        SCOPED_TRACE(c.style.toStdString());
        m_view->setItemStyle(c.style);
        m_view->doItemsLayout();
        EXPECT_EQ(m_view->itemStyle(), c.applied);
        // Every item has this size, including the one whose name is far too long for one icon.
        const QSize expected = c.applied == QLatin1String("mini") ? QSize(240, 36) : QSize(112, 118);
        EXPECT_EQ(m_view->itemSize(), expected);
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(m_view->visualRect(m_view->appsModel()->index(row, 0)).size(), expected);
    }
    // The size read before any setItemStyle call equals the normal size, so normal is the default.
    EXPECT_EQ(normal, QSize(112, 118));
}

TEST_F(PACollectionViewTest, RightClickSelectsTheItemUnderThePointerOnly)
{
    for (int i = 0; i < 5; ++i)
        add(QStringLiteral("app%1").arg(i), i);
    showView();
    QList<QVariantMap> posts;
    appNotificationCenter().addObserver(
        QStringLiteral("selectApp"), m_view.get(),
        [&posts](const NotificationCenter::Notification& n) { posts << n.userInfo; });
    // Two apps are selected beforehand, so the click has to replace a selection that does not
    // include the clicked item.
    m_controller->appsLibraryController->setSelectionIndexes({0, 4});

    const QRect third = m_view->visualRect(m_view->appsModel()->index(2, 0));
    // A right click on the third item leaves only that item selected and posts "selectApp" once,
    // with its index.
    rightClick(*m_view, third.center());
    EXPECT_EQ(m_view->clickedItemIndex(), 2);
    EXPECT_EQ(m_controller->appsLibraryController->selectionIndexes(), std::vector<int>{2});
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.front().value(QStringLiteral("selectApp")).toInt(), 2);

    // Empty space below the last row: nothing posted, the selection stays.
    rightClick(*m_view, QPoint(m_view->viewport()->width() - 5, m_view->viewport()->height() - 5));
    EXPECT_EQ(m_view->clickedItemIndex(), PACollectionView::NotFound);
    EXPECT_EQ(m_controller->appsLibraryController->selectionIndexes(), std::vector<int>{2});
    EXPECT_EQ(posts.size(), 1);

    // A "selectApp" without an Int, or with an index that shows nothing, changes nothing.
    for (const QVariantMap& info : {QVariantMap{}, QVariantMap{{"selectApp", "3"}},
                                    QVariantMap{{"selectApp", 9}}, QVariantMap{{"selectApp", -1}}}) {
        appNotificationCenter().post(QStringLiteral("selectApp"), info);
        EXPECT_EQ(m_controller->appsLibraryController->selectionIndexes(), std::vector<int>{2});
    }
    // An Int that names a shown row does select it.
    appNotificationCenter().post(QStringLiteral("selectApp"), {{QStringLiteral("selectApp"), 4}});
    EXPECT_EQ(m_controller->appsLibraryController->selectionIndexes(), std::vector<int>{4});
}

TEST_F(PACollectionViewTest, AChangedAppRepaintsAndARemovedOneIsForgotten)
{
    auto kept = add(QStringLiteral("kept"), 0);
    auto removed = add(QStringLiteral("removed"), 0);
    showView();
    PaintCounter counter;
    m_view->viewport()->installEventFilter(&counter);
    // The first paint comes once the window is exposed, which may take a turn or two.
    m_view->viewport()->update();
    ASSERT_TRUE(processEventsUntil([&] { return counter.paints > 0; }));
    drainEvents();
    // Start counting from zero after the setup paints, so the next check sees only the rule
    // change.
    counter.paints = 0;

    kept->setRule(1);
    EXPECT_TRUE(processEventsUntil([&] { return counter.paints > 0; }));

    // After removal, drainEvents and a zeroed counter make sure any late paint from the removal
    // itself is not blamed on the rule change below.
    m_controller->appsLibraryController->removeObject(removed);
    drainEvents();
    counter.paints = 0;
    removed->setRule(1);
    drainEvents();
    EXPECT_EQ(counter.paints, 0) << "an app that left the view does not repaint it";
    // The test's last reference to the removed app goes here. The kept app must still repaint
    // after the view has had to forget the removed one.
    removed.reset();
    kept->setRule(4);
    EXPECT_TRUE(processEventsUntil([&] { return counter.paints > 0; }));
    m_view->viewport()->removeEventFilter(&counter);
}

// A sort arranges the same apps anew: each still repaints where it now
// shows, and an app that left and came back repaints again.
TEST_F(PACollectionViewTest, AppsRepaintWhereTheyShowAfterASortAndAfterComingBack)
{
    auto first = add(QStringLiteral("first"), 0);
    auto second = add(QStringLiteral("second"), 0);
    showView();
    // Collects the union of every painted region, so a check can ask whether a given row's
    // rectangle was among them.
    struct RegionRecorder : QObject
    {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } recorder;
    m_view->viewport()->installEventFilter(&recorder);
    const auto rowRect = [this](int row) { return m_view->visualRect(m_view->appsModel()->index(row, 0)); };
    // Drains first so older paints are not counted. It then flips the rule between 1 and anything
    // else, and waits for a paint. The result of the wait is not checked, so a missing paint shows
    // up as an empty region.
    const auto paintsOf = [&](const AppPointer& app) {
        drainEvents();
        recorder.painted = QRegion();
        app->setRule(app->appIsBlockedOrAllowed() == 1 ? 0 : 1);
        processEventsUntil([&] { return !recorder.painted.isEmpty(); });
        return recorder.painted;
    };

    // Assigning the list and calling rearrangeObjects reorders without removing, so the view has
    // to move the same two apps: first now sits in row 1.
    m_controller->appsLibrary = {second, first};
    m_controller->appsLibraryController->rearrangeObjects();
    ASSERT_EQ(shownNames(), QStringList({"second", "first"}));
    EXPECT_TRUE(paintsOf(first).intersects(rowRect(1)));

    // Removing and adding again puts second at the end, in row 1, and it must repaint there and
    // not where it was.
    m_controller->appsLibraryController->removeObject(second);
    m_controller->appsLibraryController->addObject(second);
    ASSERT_EQ(shownNames(), QStringList({"first", "second"}));
    EXPECT_TRUE(paintsOf(second).intersects(rowRect(1)));

    // Apps the request road records go first, one row each: the others
    // repaint one place on, the new ones where they show.
    for (const char* name : {"third", "fourth"}) {
        sharedAppsLibrary.insert(sharedAppsLibrary.begin(), makeApp(QLatin1String(name), 0));
        m_controller->copyArrayAppLibrary();
    }
    ASSERT_EQ(shownNames(), QStringList({"fourth", "third", "first", "second"}));
    // second, now in row 3, repaints there and no longer in row 1, the row it held before the two
    // insertions.
    EXPECT_TRUE(paintsOf(second).intersects(rowRect(3)));
    EXPECT_FALSE(paintsOf(second).intersects(rowRect(1)));
    // sharedAppsLibrary[1] is third, the first of the two inserted apps, shown in row 1.
    EXPECT_TRUE(paintsOf(sharedAppsLibrary[1]).intersects(rowRect(1)));
    m_view->viewport()->removeEventFilter(&recorder);
}

TEST_F(PACollectionViewTest, TableRightClickAdjustsTheSelectionByItsRules)
{
    // A plain four-row model, so the right-click rules are tested in the table view with no app
    // data involved.
    QStandardItemModel model(4, 2);
    PATableView table;
    table.setModel(&model);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.resize(300, 400);
    table.show();
    drainEvents();

    auto selectRows = [&](const QList<int>& rows) {
        table.selectionModel()->clearSelection();
        for (int row : rows)
            table.selectionModel()->select(model.index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    auto selectedRows = [&] {
        QList<int> rows;
        for (const QModelIndex& index : table.selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    auto rowCentre = [&](int row) { return table.visualRect(model.index(row, 0)).center(); };
    // Five pixels above the viewport's bottom edge, below the four rows of a table 400 high.
    const QPoint below(10, table.viewport()->height() - 5);

    struct Case
    {
        const char* name;
        QList<int> before;
        QPoint at;
        QList<int> after;
    };
    // Expected rules: an unselected row replaces a single selection but leaves a multiple one
    // alone; a selected row keeps the selection; empty space clears it; with nothing selected the
    // clicked row is selected. Each case resets the selection first.
    const Case cases[] = {
        {"unselected row, one selected", {0}, rowCentre(2), {2}},
        {"unselected row, two selected", {0, 1}, rowCentre(3), {0, 1}},
        {"selected row of two", {0, 1}, rowCentre(1), {0, 1}},
        {"no row", {1}, below, {}},
        {"nothing selected", {}, rowCentre(3), {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectRows(c.before);
        rightClick(table, c.at);
        EXPECT_EQ(selectedRows(), c.after);
    }
}

// An app that asks is named in the theme's text colour of the moment, so a
// switch to a dark theme never leaves its name black on dark.
TEST_F(PACollectionViewTest, TheAskStateFollowsTheThemeUntilAColourIsPicked)
{
    // Restored at the end; the checks use EXPECT, so the restore always runs.
    const QPalette original = QApplication::palette();
    add(QStringLiteral("ssh"), 4);
    m_view->setItemStyle(QStringLiteral("mini"));
    showView();
    // The lightest pixel where the name is written, right of the icon.
    const auto lightestOfName = [&] {
        const QImage image = m_view->grab().toImage();
        const QRect item = m_view->visualRect(m_view->appsModel()->index(0, 0));
        int lightest = 0;
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = item.left() + 40; x < item.left() + 70; ++x)
                lightest = std::max(lightest, QColor(image.pixel(x, y)).lightness());
        return lightest;
    };

    QPalette dark = original;
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        dark.setColor(role, QColor(0x1E, 0x1E, 0x20));
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText})
        dark.setColor(role, QColor(0xE8, 0xE8, 0xEA));
    QApplication::setPalette(dark);
    showView();
    // With the dark palette the state-4 name must be drawn light, above 180 out of 255.
    EXPECT_GT(lightestOfName(), 180) << "a light name on the dark theme";

    // A near-black colour is set for state 4 and pushed to every app; the name must then stay dark
    // even on the dark theme.
    labelColor4() = QColor(0x10, 0x10, 0x10);
    m_controller->updateAllAppsLabelsColors();
    showView();
    EXPECT_LT(lightestOfName(), 80) << "a colour the user picked is kept";
    QApplication::setPalette(original);
}

// A state no rule knows (a damaged or planted file) shows as pass all in
// every place that looks at the state, and never indexes past a table.
TEST_F(PACollectionViewTest, StatesNoRuleKnowsShowAsPassAll)
{
    // One below the known states, one above them, and the two extremes of qint64, so an index
    // computed from the state cannot quietly land inside a table.
    const qint64 states[] = {-1, 5, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    for (const qint64 state : states)
        add(QStringLiteral("app%1").arg(state), state);
    for (const char* style : {"mini", "normal"}) {
        m_view->setItemStyle(QString::fromLatin1(style));
        showView();
        // Painting in both styles must finish and yield a picture for every one of these states.
        EXPECT_FALSE(m_view->grab().isNull());
    }
    // All three controller passes run over the unknown states before the checks, and none may turn
    // one blocked or yellow.
    m_controller->updateAllAppsLabelsColors();
    m_controller->makeYellowAppsTurnGreenButPreserveAllMatches();
    m_controller->turnAllAppsWithMatchesFromGreenToYellow();
    // Four apps, one per state, none dropped or duplicated by the passes.
    ASSERT_EQ(m_controller->appsLibrary.size(), std::size(states));
    for (const auto& app : m_controller->appsLibrary) {
        SCOPED_TRACE(app->appName().toStdString());
        EXPECT_EQ(app->appLabelColor(), labelColor0());
        EXPECT_FALSE(app->appIsBlocked());
        EXPECT_FALSE(app->appIsYellow());
    }
}

// Offscreen pictures of the view in both styles, light and dark, with an app
// in every state, so a change of the look can be checked by eye.
TEST_F(PACollectionViewTest, WritesScreenshotsOfBothStyles)
{
    // The folder comes from the build's PALISOR_TEST_BINARY_DIR define.
    const QString dir = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QPalette original = QApplication::palette();

    // A default palette with only these roles changed, so the dark pictures use fixed colours
    // whatever the desktop theme is.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2E));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x20));
    dark.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    dark.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xEA));
    dark.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xEA));
    dark.setColor(QPalette::ButtonText, QColor(0xE8, 0xE8, 0xEA));
    dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3D));
    dark.setColor(QPalette::Highlight, QColor(0x3B, 0x82, 0xF6));

    // States 0 to 4 each once, plus two state-4 apps marked quiet pass and quiet block, so the
    // pictures hold every look. Selecting row 1 shows the selection colour too.
    add(QStringLiteral("Safari.app/Contents/MacOS/Safari"), 0);
    add(QStringLiteral("curl"), 1);
    add(QStringLiteral("Mail.app/Contents/MacOS/Mail"), 2);
    add(QStringLiteral("A Very Long Application Name Indeed.app/Contents/MacOS/x"), 3);
    add(QStringLiteral("ssh"), 4);
    auto quietPass = add(QStringLiteral("quiet-pass-helper"), 4);
    quietPass->setAppIsQuietPass(true);
    auto quietBlock = add(QStringLiteral("quiet-block-helper"), 4);
    quietBlock->setAppIsQuietBlock(true);
    m_controller->appsLibraryController->setSelectionIndexes({1});

    for (const bool isDark : {false, true}) {
        QApplication::setPalette(isDark ? dark : original);
        // Label colours are recomputed after each palette switch so the names follow the theme in
        // the picture.
        m_controller->updateAllAppsLabelsColors();
        for (const char* style : {"normal", "mini"}) {
            m_view->setItemStyle(QString::fromLatin1(style));
            // The mini style needs less height for the same seven apps.
            m_view->resize(QLatin1String(style) == QLatin1String("mini") ? QSize(520, 180) : QSize(520, 270));
            showView();
            const QString path =
                QStringLiteral("%1/appsview-%2-%3.png").arg(dir, style, isDark ? "dark" : "light");
            const QImage image = m_view->grab().toImage();
            EXPECT_TRUE(image.save(path)) << path.toStdString();
        }
    }
    QApplication::setPalette(original);
}

// Seven apps a0 to a6 in the main window's list, published, and the apps view
// with its delegate as the window has them.
class AppsLibraryDelegateTest : public PACollectionViewTest
{
protected:
    // The delegate gets the controller and configuration before the view is given it. Only
    // reorderType is registered for drops. m_sent is cleared after the seven adds, so the counts
    // later cover only what a test does.
    void SetUp() override
    {
        PACollectionViewTest::SetUp();
        m_delegate.palisorcontroller = m_controller.get();
        m_delegate.paconfiguration = &m_configuration;
        m_view->setLibraryDelegate(&m_delegate);
        m_view->registerForDraggedTypes({AppsLibraryDelegate::reorderType});
        for (int i = 0; i < 7; ++i)
            add(QStringLiteral("a%1").arg(i), 0);
        m_sent->clear();
    }

    // Draining first lets queued sends run while the controller still exists.
    void TearDown() override
    {
        drainEvents();
        PACollectionViewTest::TearDown();
    }

    ArrayController<PAApplication>& apps() { return *m_controller->appsLibraryController; }
    AppPointer arranged(int index) { return apps().arrangedObjects()[static_cast<size_t>(index)]; }

    static QStringList names(const std::vector<AppPointer>& list)
    {
        QStringList names;
        for (const AppPointer& app : list)
            names << app->appName();
        return names;
    }

    // The drag of the app at `index` starts in the view, as a press and a move do.
    bool startDrag(int index, QMimeData& data)
    {
        // The same two steps a press and a move take. writeItemsAt runs only if canDragItemsAt
        // allowed the drag, and it fills the data.
        return m_delegate.canDragItemsAt({index}) && m_delegate.writeItemsAt({index}, data);
    }

    // Counts the posts of that name recorded since SetUp.
    int rulesSent()
    {
        return static_cast<int>(m_sent->postedNames().count(QStringLiteral("newAppListReceived")));
    }

    ScopedRecordingDistributedCenter m_sent;
    AppsLibraryDelegate m_delegate;
};

TEST_F(AppsLibraryDelegateTest, TheDraggedAppGoesToTheDropIndexAndIsPublished)
{
    struct Case
    {
        int from;
        int dropIndex;
        int landsAt;
    };
    // Landing index is the drop index less one when the drop is after the original place, since
    // the app's own slot closes up. From 2 dropped at 5 it lands at 4; from 2 at 3 it stays at 2.
    // The cases run one after another on the order the last one left.
    const Case cases[] = {
        {2, 5, 4}, {5, 2, 2}, {2, 2, 2}, {2, 3, 2}, {0, 7, 6}, {6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " dropped at " << c.dropIndex);
        // The expected order is built here by the same erase-then-insert as the rule above.
        std::vector<AppPointer> expected = apps().arrangedObjects();
        const AppPointer moved = expected[static_cast<size_t>(c.from)];
        expected.erase(expected.begin() + c.from);
        expected.insert(expected.begin() + c.landsAt, moved);
        const int sentBefore = rulesSent();

        QMimeData data;
        ASSERT_TRUE(startDrag(c.from, data));
        // Starting a drag sets the shared drag tag to "reorderapps".
        EXPECT_EQ(dragSourceTag, QStringLiteral("reorderapps"));
        EXPECT_EQ(m_delegate.validateDrop(&data, m_view.get()), Qt::MoveAction);
        EXPECT_TRUE(m_delegate.acceptDrop(&data, m_view.get(), c.dropIndex));
        EXPECT_EQ(names(m_controller->appsLibrary), names(expected));
        EXPECT_EQ(apps().selectedObjects(), std::vector<AppPointer>{moved});

        // Also a drop that leaves the order as it was tells the daemon.
        drainEvents();
        EXPECT_EQ(names(sharedAppsLibrary), names(expected));
        EXPECT_EQ(rulesSent(), sentBefore + 1);
    }
}

// The drop moves the app the user took, whatever came into the list or the
// selection meanwhile; an app that has gone is not put back.
TEST_F(AppsLibraryDelegateTest, TheDropMovesTheAppThatWasDraggedOrNothing)
{
    const AppPointer dragged = arranged(2);
    QMimeData data;
    ASSERT_TRUE(startDrag(2, data));
    // An alert adds an app at the top, which takes the selection.
    auto newcomer = PAApplication::generatePAApplication(4, QStringLiteral("/opt/palisor-test/new"));
    sharedAppsLibrary.insert(sharedAppsLibrary.begin(), newcomer);
    // newcomer takes index 0 and the selection, and pushes a2 to index 3.
    m_controller->copyArrayAppLibrary();
    ASSERT_EQ(apps().selectedObjects(), std::vector<AppPointer>{newcomer});

    // a2 is still the one moved: from 3 dropped at 6 it lands at 5, after a4, and not the newcomer
    // that holds the selection.
    EXPECT_TRUE(m_delegate.acceptDrop(&data, m_view.get(), 6));
    EXPECT_EQ(names(m_controller->appsLibrary),
              (QStringList{"new", "a0", "a1", "a3", "a4", "a2", "a5", "a6"}));
    // The same data cannot move an app a second time.
    EXPECT_FALSE(m_delegate.acceptDrop(&data, m_view.get(), 1)) << "the drag is spent";

    QMimeData again;
    // The drag starts on a0 at index 1, which is then removed while `removed` still holds it; the
    // drop must neither restore it nor send.
    ASSERT_TRUE(startDrag(1, again));
    // Removed, though something still holds it.
    const AppPointer removed = arranged(1);
    apps().removeObject(removed);
    drainEvents();
    const int sentBefore = rulesSent();
    const QStringList before = names(m_controller->appsLibrary);
    EXPECT_FALSE(m_delegate.acceptDrop(&again, m_view.get(), 4));
    EXPECT_EQ(names(m_controller->appsLibrary), before);
    drainEvents();
    EXPECT_EQ(rulesSent(), sentBefore);
}

// Only this view's own drag of our type moves an app: text dragged in from
// another program, data of another source, data of an earlier drag, a drop
// index outside the list and a tag another target set all change nothing.
TEST_F(AppsLibraryDelegateTest, NothingButTheViewsOwnDragReorders)
{
    // This drag is superseded by the next one, so its data is no longer the current drag.
    QMimeData earlier;
    ASSERT_TRUE(startDrag(3, earlier));
    QMimeData data;
    ASSERT_TRUE(startDrag(2, data));
    const QStringList before = names(m_controller->appsLibrary);

    QMimeData words;
    words.setText(QStringLiteral("a2"));
    QObject elsewhere;
    struct Case
    {
        const char* what;
        const QMimeData* data;
        const QObject* source;
        int index;
    };
    const Case cases[] = {
        {"plain text from another program", &words, nullptr, 5},
        {"plain text from this view", &words, m_view.get(), 5},
        {"our data from another source", &data, &elsewhere, 5},
        {"our data with no source", &data, nullptr, 5},
        {"data of an earlier drag", &earlier, m_view.get(), 5},
        {"an index past the end", &data, m_view.get(), 8},
        {"a negative index", &data, m_view.get(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(m_delegate.acceptDrop(c.data, c.source, c.index));
        EXPECT_EQ(names(m_controller->appsLibrary), before);
    }
    // With the tag set by another target, even current data is refused.
    dragSourceTag = DragSource::addApps;
    EXPECT_EQ(m_delegate.validateDrop(&data, m_view.get()), Qt::IgnoreAction);
    EXPECT_FALSE(m_delegate.acceptDrop(&data, m_view.get(), 5));

    // Through the view, as a drag from outside arrives.
    dragSourceTag = DragSource::reorderApps;
    for (const QMimeData* arriving :
         {static_cast<const QMimeData*>(&words), static_cast<const QMimeData*>(&data)}) {
        QDragEnterEvent entering(QPoint(2, 2), Qt::MoveAction | Qt::CopyAction, arriving, Qt::LeftButton,
                                 Qt::NoModifier);
        static_cast<QObject*>(m_view->viewport())->event(&entering);
        EXPECT_FALSE(entering.isAccepted());
        QDropEvent dropping(QPointF(2, 2), Qt::MoveAction | Qt::CopyAction, arriving, Qt::LeftButton,
                            Qt::NoModifier);
        static_cast<QObject*>(m_view->viewport())->event(&dropping);
        EXPECT_FALSE(dropping.isAccepted());
    }
    EXPECT_EQ(names(m_controller->appsLibrary), before);
    drainEvents();
    EXPECT_EQ(rulesSent(), 0);
}

TEST_F(AppsLibraryDelegateTest, ADragStartsOnlyForOneAppWhileNoAlertIsOpen)
{
    QMimeData data;
    // canDragItemsAt accepts two items, but writeItemsAt refuses them, and also refuses index 9,
    // past the seven apps. The data then stays empty.
    EXPECT_TRUE(m_delegate.canDragItemsAt({1, 2}));
    EXPECT_FALSE(m_delegate.writeItemsAt({1, 2}, data)) << "one app moves per drag";
    EXPECT_FALSE(m_delegate.writeItemsAt({9}, data));
    EXPECT_FALSE(data.hasFormat(AppsLibraryDelegate::reorderType));

    isNotifyWindowOpen = true;
    dragSourceTag = DragSource::addApps;
    // With an alert open the drag is refused, yet the tag has already been set to "reorderapps".
    EXPECT_FALSE(m_delegate.canDragItemsAt({1}));
    EXPECT_EQ(dragSourceTag, QStringLiteral("reorderapps"));
    EXPECT_FALSE(m_delegate.writeItemsAt({1}, data));

    isNotifyWindowOpen = false;
    // writeItemsAt alone refuses a tag another target set. startDrag passes because canDragItemsAt
    // resets the tag first.
    dragSourceTag = DragSource::wizard;
    EXPECT_FALSE(m_delegate.writeItemsAt({1}, data)) << "a drag another target named";
    EXPECT_TRUE(startDrag(1, data));
    EXPECT_EQ(data.formats(), QStringList{AppsLibraryDelegate::reorderType}) << "no plain text on the drag";
}

TEST_F(AppsLibraryDelegateTest, ADeselectionClosesTheRulesPopover)
{
    Popover* popover = m_controller->appPopover;
    ASSERT_NE(popover, nullptr);
    // Set to something else first, so the check below shows the deselection itself made the
    // popover transient.
    popover->setBehavior(Popover::Behavior::ApplicationDefined);
    popover->show();
    m_delegate.didDeselectItemsAt();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(popover->behavior(), Popover::Behavior::Transient);

    // The view tells the delegate of a deselection; its own apps here, so
    // only the delegate can close the popover.
    ArrayController<PAApplication> others;
    others.addObject(PAApplication::generatePAApplication(0, QStringLiteral("/opt/palisor-test/other")));
    m_view->setAppsController(&others);
    popover->setBehavior(Popover::Behavior::ApplicationDefined);
    popover->show();
    ASSERT_EQ(others.selectionIndexes(), std::vector<int>{0});
    m_view->selectionModel()->clearSelection();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(popover->behavior(), Popover::Behavior::Transient);
    // The view is detached before `others` goes out of scope at the end of the test.
    m_view->setAppsController(nullptr);
}

// A drop goes before the app under the pointer's left half, after it under
// the right half, and after the line of apps above a gap or the last line.
TEST_F(AppsLibraryDelegateTest, TheDropIndexCountsTheAppsBeforeThePointer)
{
    // Needed so the rectangles below come from a real layout.
    showView();
    const QRect third = m_view->visualRect(m_view->model()->index(2, 0));
    const QRect last = m_view->visualRect(m_view->model()->index(6, 0));
    // A quarter of a width left of the centre is the left half, giving 2; the same distance right
    // gives 3.
    EXPECT_EQ(m_view->dropIndexAt(third.center() - QPoint(third.width() / 4, 0)), 2);
    EXPECT_EQ(m_view->dropIndexAt(third.center() + QPoint(third.width() / 4, 0)), 3);
    EXPECT_EQ(m_view->dropIndexAt(QPoint(0, 0)), 0);
    // Right of the last app or below the last line, the index is the app count, seven.
    EXPECT_EQ(m_view->dropIndexAt(QPoint(last.right() + 40, last.center().y())), 7);
    EXPECT_EQ(m_view->dropIndexAt(QPoint(0, last.bottom() + 20)), 7);
}

} // namespace
