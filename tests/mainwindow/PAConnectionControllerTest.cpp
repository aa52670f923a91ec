/*
 * Tests for the connection log's controller and its row model, run through the AgentFixture.
 * report() builds a connection and hands it to the controller, but it only becomes a model row
 * once the pending batch is flushed, either on the event loop (drainEvents) or by flushPending.
 * The tests then read results back through the table views, the context menus, the popovers, the
 * fake clock, and the recorders the fixture provides for notification posts, alerts, opened URLs
 * and command runs. Every helper reaches the single controller held by m_interface, so all tests
 * in a run share that controller and its model.
 */
#include "mainwindow/PAConnectionController.h"

#include "app/MainInterface.h"
#include "core/PAApplication.h"
#include "core/PACountryTable.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "mainwindow/PAAppConnectionsProxyModel.h"
#include "mainwindow/PAConnection.h"
#include "mainwindow/PAConnectionsModel.h"
#include "mainwindow/PAController.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Workspace.h"
#include "platform/widgets/PATableView.h"
#include "platform/widgets/Popover.h"
#include "support/EventLoop.h"
#include "support/FakeFileManager.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/SleepingChildren.h"
#include "support/widgets/AgentFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace {

// Fields of one reported connection, in the order report() passes them to the PAConnection
// constructor. viaApp and viaPath default to empty, and among the constants below only kService
// sets them.
struct Report
{
    const char* path;
    const char* address;
    qint64 port;
    const char* uid;
    // True makes report() build a blocked connection. chooseFromLog sets it for the pass items,
    // since only a blocked row offers those.
    bool blocked;
    const char* viaApp = "";
    const char* viaPath = "";
};

// Helpers shared by the tests. Each accessor goes through m_interface's controller, so a model
// change made by one helper is seen by all the others.
class PAConnectionControllerTest : public AgentFixture
{
protected:
    PAConnectionController& connections() { return *m_interface->connectionController(); }
    // The full model behind the all-connections table. The per-app table shows a filter over it
    // (appConnsLibraryController), not this model itself.
    PAConnectionsModel& model() { return *connections().allConsLibraryController(); }
    // The log's host-name look-ups.
    ConcurrentQueue& connHostnamesQueue() { return workQueues().connHostnamesQueue(); }

    // A reported connection made `age` seconds before the clock's now.
    PAConnection* report(const Report& r, double age = 0.0)
    {
        // The process id is fixed at 4242 and the last constructor flag is always false. Only the
        // Report fields and the age vary between reports.
        auto* connection = new PAConnection(QString::fromUtf8(r.path), QLatin1String(r.address), r.port, 4242,
                                            QLatin1String(r.uid), r.blocked, QString::fromUtf8(r.viaApp),
                                            QString::fromUtf8(r.viaPath), false);
        // Backdates the connection by age seconds, rounded to whole milliseconds. For example,
        // 29.999 gives 29999 ms before now, and a negative age such as -2.0 puts the date 2000 ms
        // after now.
        connection->connRealDate = m_clock->now().addMSecs(-qRound64(age * 1000.0));
        // From here the controller counts the connection at once, but the model gets it only as
        // part of a pending batch.
        connections().addConnection(connection);
        return connection;
    }
    QStringList addresses()
    {
        // Flushes first so the list holds every reported connection, in row order, as the view
        // would show it after its next batch.
        model().flushPending();
        QStringList shown;
        for (int row = 0; row < model().rowCount(); ++row)
            shown << model().connectionAt(row)->connIPAddress;
        return shown;
    }
    // Replaces the selection with whole rows. Row numbers index table->model(), which for the
    // per-app table is its filter, not the full model. An empty list leaves nothing selected,
    // which the "nothing selected" cases rely on.
    void selectRows(QTableView* table, const QList<int>& rows)
    {
        // Flushed first so that recently reported rows exist; otherwise index() would return
        // invalid indexes for them and select() would select nothing.
        model().flushPending();
        table->selectionModel()->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The user opens the context menu on a new row for `path` and chooses
    // `item`: the row is a blocked connection for the pass items, which only
    // such a row offers, and a passed one for the block items.
    void chooseFromLog(const char* path, const char* address, qint64 port, QAction* item)
    {
        PAConnectionController& log = connections();
        // Only the three pass items make the new row blocked. Any other item, the block items
        // included, gets a passed row.
        const bool pass = item == log.passAppItem || item == log.passPortItem || item == log.passIPItem;
        report({path, address, port, "501", pass});
        model().flushPending();
        // After the flush the new row is the last one, so rowCount() - 1 picks it however many
        // rows earlier reports left.
        selectRows(log.allConnsTableView(), {model().rowCount() - 1});
        // Opening the menu is what sets each item's visibility and enabled state from the
        // selection, and the assertion below checks that state before triggering.
        log.menuWillOpen(log.contextualMenu);
        // Inside a void helper, ASSERT_TRUE returns from the helper only. The item is then not
        // triggered, and the calling test carries on with its own checks.
        ASSERT_TRUE(item->isVisible() && item->isEnabled());
        item->trigger();
    }
    // The visible items of the context menu, by title.
    QStringList visibleTitles(QMenu* menu)
    {
        // Keeps menu order and drops separators, so comparing lists checks both which items are
        // shown and their order.
        QStringList titles;
        for (QAction* item : menu->actions())
            if (item->isVisible() && !item->isSeparator())
                titles << item->text();
        return titles;
    }
};

// Four sample reports: a passed app, a blocked command-line tool, a process of uid 0, and a
// blocked service attributed to an app through viaApp and viaPath. Their addresses and ports
// reappear in the expected menu titles below.
const Report kSafari{"/Applications/Safari.app/Contents/MacOS/Safari", "17.253.144.10", 443, "501", false};
const Report kCurl{"/usr/bin/curl", "93.184.216.34", 80, "501", true};
const Report kRootd{"/usr/sbin/ntpd", "162.159.200.1", 123, "0", false};
const Report kService{"/System/Library/XPCServices/Fetch.xpc/Contents/MacOS/Fetch",
                      "140.82.112.3",
                      22,
                      "501",
                      true,
                      "Mail",
                      "/Applications/Mail.app/Contents/MacOS/Mail"};

TEST_F(PAConnectionControllerTest, RowsArriveInBatchesAndFollowTheirConnections)
{
    // Counts rowsInserted signals, to show that three reports arrive as a single insertion
    // covering rows 0 to 2.
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    report(kSafari);
    PAConnection* curl = report(kCurl);
    report(kRootd);
    // The controller already holds three connections while the model still has no rows: nothing
    // becomes a row until the event loop runs.
    EXPECT_EQ(connections().connectionCount(), 3);
    EXPECT_EQ(model().rowCount(), 0);
    drainEvents();
    ASSERT_EQ(model().rowCount(), 3);
    ASSERT_EQ(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last inserted rows, here 0 and 2.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 2);

    // The address column shows the host name; blocked rows are red.
    const QModelIndex address = model().index(1, PAConnectionsModel::ColumnAddress);
    EXPECT_EQ(address.data().toString(), "93.184.216.34");
    // kCurl is reported blocked, so its address cell's foreground is the connection's own colour.
    EXPECT_EQ(address.data(Qt::ForegroundRole).value<QColor>(), curl->connColor);
    EXPECT_EQ(model().index(1, PAConnectionsModel::ColumnProcessName).data().toString(), "curl");
    EXPECT_EQ(model().index(1, PAConnectionsModel::ColumnPort).data().toLongLong(), 80);
    EXPECT_EQ(model().index(2, PAConnectionsModel::ColumnUID).data().toString(), "0");
    EXPECT_EQ(model().index(1, PAConnectionsModel::ColumnDate).data().toString(), curl->connDate);

    // After the rows before it have gone, a late host name still redraws
    // the right row.
    model().connectionAt(0)->connRealDate = m_clock->now().addSecs(-100);
    // Dates are read when the row arrives: the one above does not count.
    EXPECT_EQ(model().removeAged(m_clock->now(), 30.0), 0);
    // A new kSafari report dated 100 s back arrives as the last row. With a 30 s limit only it is
    // old enough, so removeAged returns 1 and rowOf gives -1 for the removed connection.
    PAConnection* safari = report(kSafari, 100);
    drainEvents();
    EXPECT_EQ(model().removeAged(m_clock->now(), 30.0), 1);
    EXPECT_EQ(model().rowOf(safari), -1);
    // The host-name change must emit exactly one dataChanged, and its top-left row must be the row
    // curl holds now, looked up again with rowOf rather than remembered.
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    curl->setConnHostname(QStringLiteral("example.org"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), model().rowOf(curl));
    EXPECT_EQ(model().index(model().rowOf(curl), PAConnectionsModel::ColumnAddress).data().toString(),
              "example.org");
}

// The road asks to scroll right after adding, before the row exists: the
// table follows once the batch is in, and only when asked.
TEST_F(PAConnectionControllerTest, ScrollingToTheLastRowWaitsForItsBatch)
{
    QTableView* table = connections().allConnsTableView();
    // The window is shown at a fixed size on the table's page, so 200 rows overflow the viewport
    // and the last row sits below it unless the table scrolls.
    controller().window()->resize(900, 500);
    controller().window()->show();
    controller().toolbarControl()->button(1)->click();
    // True only when there are rows and the last row's cell in column 1 meets the viewport.
    // visualRect gives viewport coordinates, so an off-screen row falls outside
    // viewport()->rect().
    const auto lastRowShown = [&] {
        const QRect last = table->visualRect(model().index(model().rowCount() - 1, 1));
        return model().rowCount() > 0 && table->viewport()->rect().intersects(last);
    };
    // 200 rows with no scroll request: the table stays where it was and the last row is hidden.
    for (int i = 0; i < 200; ++i)
        report({"/usr/bin/nc", "10.0.0.1", 1, "501", false});
    drainEvents();
    EXPECT_FALSE(lastRowShown());
    // Each scroll request comes while its row is still pending. After the batch lands, the table
    // must still end on row 204, the last of 205.
    for (int i = 0; i < 5; ++i) {
        report({"/usr/bin/nc", "10.0.0.2", 1, "501", false});
        connections().scrollToLastConnection();
    }
    drainEvents();
    EXPECT_EQ(model().rowCount(), 205);
    // On failure, the scroll bar's value and maximum show how far the table got.
    EXPECT_TRUE(lastRowShown()) << "scrolled to " << table->verticalScrollBar()->value() << " of "
                                << table->verticalScrollBar()->maximum();
}

TEST_F(PAConnectionControllerTest, PruningRemovesEveryConnectionAtLeastTheTtlOld)
{
    // The age limit, in seconds, that timerAction compares each connection's date against.
    connectionsTTL = 30.0;
    // Out of date order, so an aged row sits between younger ones.
    const struct
    {
        const char* address;
        double age;
        bool stays;
    } rows[] = {
        {"10.0.0.1", 45.0, false},   {"10.0.0.2", 29.999, true}, {"10.0.0.3", 30.0, false},
        {"10.0.0.4", 30.001, false}, {"10.0.0.5", 0.0, true},    {"10.0.0.6", -2.0, true},
        {"10.0.0.7", 31.0, false},
    };
    QStringList staying;
    for (const auto& row : rows) {
        report({"/usr/bin/nc", row.address, 1, "501", false}, row.age);
        if (row.stays)
            staying << QLatin1String(row.address);
    }
    QSignalSpy removals(&model(), &QAbstractItemModel::rowsRemoved);
    // The aged rows are the first, third, fourth and seventh. The third and fourth are adjacent,
    // so the removals form three runs, {1}, {3, 4} and {7}, giving three rowsRemoved signals.
    connections().timerAction();
    EXPECT_EQ(addresses(), staying);
    // One removal per run of aged rows.
    EXPECT_EQ(removals.count(), 3);

    // Nothing aged, or nothing at all: no removal reaches the view.
    removals.clear();
    // The rows that are left are all under 30 s old, so this tick removes nothing. cleanLogsList
    // then empties the list, and a tick on the empty list must emit no removal either.
    connections().timerAction();
    connections().cleanLogsList();
    EXPECT_EQ(model().rowCount(), 0);
    removals.clear();
    connections().timerAction();
    EXPECT_EQ(removals.count(), 0);
}

// A flood past the most rows the list keeps: the oldest leave at once, in one
// removal, and the newest are all there.
TEST(PAConnectionsModelTest, PastTheMostRowsTheOldestLeave)
{
    PAConnectionsModel model;
    // The cap the model holds its rows to.
    constexpr int most = PAConnectionsModel::kMostRows;
    const auto add = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            model.append(new PAConnection(QStringLiteral("/usr/bin/nc"), QString::number(i), 1, 1,
                                          QStringLiteral("501"), false, QString(), QString(), false));
        model.flushPending();
    };
    // most - 1 rows, and then one more that reaches the cap exactly. No removal is expected at
    // that point.
    add(0, most - 1);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    add(most - 1, 1);
    EXPECT_EQ(removals.count(), 0);
    // Seven more bring the total to most + 7. The seven oldest, "0" to "6", must go in one
    // rowsRemoved, so row 0 is "7" and the last row is most + 6.
    add(most, 7);
    EXPECT_EQ(removals.count(), 1);
    ASSERT_EQ(model.rowCount(), most);
    EXPECT_EQ(model.connectionAt(0)->connIPAddress, QStringLiteral("7"));
    EXPECT_EQ(model.connectionAt(most - 1)->connIPAddress, QString::number(most + 6));
}

// Batches that keep coming within a frame of each other: each is made rows
// on the next turn or at most a frame later, all of them, in order.
TEST(PAConnectionsModelTest, AFloodOfBatchesAllBecomesRowsInOrder)
{
    PAConnectionsModel model;
    constexpr int batches = 40;
    constexpr int perBatch = 25;
    // 40 batches of 25 rows, with one event-loop turn after each batch, so new appends keep
    // landing while earlier batches are still pending.
    for (int batch = 0; batch < batches; ++batch) {
        for (int i = 0; i < perBatch; ++i)
            model.append(new PAConnection(QStringLiteral("/usr/bin/nc"),
                                          QString::number(batch * perBatch + i), 1, 1, QStringLiteral("501"),
                                          false, QString(), QString(), false));
        QCoreApplication::processEvents();
    }
    // 1000 rows in all. The loop keeps turning until every one has become a row.
    ASSERT_TRUE(processEventsUntil([&] { return model.rowCount() == batches * perBatch; }));
    EXPECT_EQ(model.pendingCount(), 0);
    // Row i must hold address i, which shows that batches keep append order across flushes.
    for (int row = 0; row < model.rowCount(); ++row)
        ASSERT_EQ(model.connectionAt(row)->connIPAddress, QString::number(row));
}

TEST_F(PAConnectionControllerTest, TheFiveSecondTickKeepsAConnectionBetweenTtlAndTtlPlusATick)
{
    connectionsTTL = 30.0;
    // The first report starts the timer; before it, nothing is running.
    EXPECT_EQ(m_clock->activeTimerCount(), 0) << "nothing to prune yet";
    report({"/usr/bin/nc", "10.0.0.1", 1, "501", false});
    // Started at t = 0 with a 5 s interval, the timer ticks at 5, 10, ... 30, 35 s on the fake
    // clock.
    ASSERT_TRUE(connections().connsTimer() && connections().connsTimer()->isValid());
    EXPECT_DOUBLE_EQ(connections().connsTimer()->timeInterval(), 5.0);
    m_clock->advance(1.0);
    // The second connection is made at t = 1 s.
    report({"/usr/bin/nc", "10.0.0.2", 1, "501", false});
    m_clock->advance(28.0);
    // t = 29 s: the first connection is 29 s old, still under the 30 s limit, so both stay.
    EXPECT_EQ(addresses().size(), 2);
    m_clock->advance(1.0); // the tick at 30 s
    // At the 30 s tick the first connection is exactly 30 s old and goes; the second is 29 s old
    // and stays.
    EXPECT_EQ(addresses(), QStringList{"10.0.0.2"});
    m_clock->advance(4.9);
    EXPECT_EQ(addresses(), QStringList{"10.0.0.2"});
    // No tick at 34.9 s. At 35 s the second connection is 34 s old and goes, so a connection can
    // live from the limit up to the limit plus just under one tick.
    m_clock->advance(0.1); // the tick at 35 s: 34 s old
    EXPECT_TRUE(addresses().isEmpty());
    // With no connections left, the timer is stopped.
    EXPECT_EQ(m_clock->activeTimerCount(), 0) << "stops with the list empty";

    // A TTL changed in the preferences counts from the next tick.
    report({"/usr/bin/nc", "10.0.0.3", 1, "501", false});
    connectionsTTL = 4.0;
    // The new report at t = 35 s restarts the timer. At the next tick it is 5 s old, and the 4 s
    // limit set after it was reported already applies.
    m_clock->advance(5.0);
    EXPECT_TRUE(addresses().isEmpty());
}

TEST_F(PAConnectionControllerTest, TheLoggingSwitchTellsTheDaemonAndTheLights)
{
    // The controller is given a local checkbox as its log-to-file box. The pointer is cleared at
    // the end so the controller keeps none to it once it is destroyed.
    QCheckBox logToFile;
    connections().logToFile = &logToFile;
    activateLogging = false;
    // The lights start from logging off, so the first menu opening offers "Enable Logging".
    controller().updateToolbarLeds();

    // menuWillOpen sets the toggle item's title from the current setting.
    connections().menuWillOpen(connections().mainActionMenu);
    EXPECT_EQ(connections().toggleLogMenuItem->text(), "Enable Logging");
    connections().toggleLogsFromMenu();
    EXPECT_TRUE(activateLogging);
    EXPECT_EQ(controller().loggingLedTitle(), "LOGGING ENABLED");
    EXPECT_TRUE(connections().loggingSwitch()->isChecked());
    connections().menuWillOpen(connections().mainActionMenu);
    EXPECT_EQ(connections().toggleLogMenuItem->text(), "Disable Logging");
    connections().toggleLogsFromMenu();
    EXPECT_EQ(controller().loggingLedTitle(), "LOGGING DISABLED");
    EXPECT_FALSE(connections().loggingSwitch()->isChecked());

    // The window's own switch, clicked.
    connections().loggingSwitch()->click();
    EXPECT_TRUE(activateLogging);
    EXPECT_EQ(controller().loggingLedTitle(), "LOGGING ENABLED");
    EXPECT_TRUE(logToFile.isChecked());

    // Three changes post load, unload and load, in that order. Each post carries the same object,
    // user info with an empty kextPath, and options 3.
    EXPECT_EQ(m_center->postedNames(), (QStringList{"loadKext", "unloadKext", "loadKext"}));
    for (const auto& post : m_center->posts()) {
        EXPECT_EQ(post.object, "zz.tolvane.palisorconnkext");
        EXPECT_EQ(post.userInfo, (QVariantMap{{"kextPath", QString()}}));
        EXPECT_EQ(post.options, 3);
    }
    connections().logToFile = nullptr;
}

// Closing the window empties the list, and the daemon, the switch and the
// lights keep agreeing: logging stays as it was switched, so reports (and
// the log file's lines) keep coming.
TEST_F(PAConnectionControllerTest, ClosingTheWindowEmptiesTheListAndKeepsLoggingAsSwitched)
{
    // Runs once with logging on and once with it off. SCOPED_TRACE names which run a failure came
    // from.
    for (const bool logging : {true, false}) {
        SCOPED_TRACE(logging);
        activateLogging = logging;
        // Brings the controller and the lights to the chosen setting. The posts this causes are
        // then cleared, so only what closing the window does is checked.
        connections().loggingControl();
        controller().updateToolbarLeds();
        m_center->clear();
        report(kSafari);
        report(kCurl);
        drainEvents();
        QMainWindow* window = controller().window();
        window->show();
        // Captures standard output around close(), so the message printed on closing can be
        // checked.
        testing::internal::CaptureStdout();
        // close() returns true when the window accepted closing.
        EXPECT_TRUE(window->close());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("closed connections window\n"), std::string::npos);
        // After closing, the list is empty, logging is unchanged, nothing was posted, and the
        // lights and switch still show the chosen setting.
        EXPECT_EQ(connections().connectionCount(), 0);
        EXPECT_EQ(activateLogging, logging);
        EXPECT_TRUE(m_center->posts().isEmpty());
        EXPECT_EQ(controller().loggingLedTitle(), logging ? "LOGGING ENABLED" : "LOGGING DISABLED");
        EXPECT_EQ(connections().loggingSwitch()->isChecked(), logging);
    }
}

// The switch shows the setting whoever changes it, a load included; showing
// it asks nothing of the daemon.
TEST_F(PAConnectionControllerTest, TheLoggingSwitchFollowsTheSettingWhoeverChangesIt)
{
    // Cleared first, so the final check covers every change in this test.
    m_center->clear();
    for (const bool logging : {true, false, true}) {
        SCOPED_TRACE(logging);
        // Applies a settings record as a load would, with nullptr for the second argument. The
        // switch must follow each value, even a repeated one.
        PASettings::applyRecord({{"activateLogging", logging}}, nullptr);
        EXPECT_EQ(connections().loggingSwitch()->isChecked(), logging);
    }
    // A plain assignment to activateLogging reaches the switch as well.
    activateLogging = false;
    EXPECT_FALSE(connections().loggingSwitch()->isChecked());
    EXPECT_TRUE(m_center->posts().isEmpty());
}

TEST_F(PAConnectionControllerTest, HostNamesSwitchOnlyWhileLogging)
{
    PAConnection* curl = report(kCurl);
    drainEvents();
    // The row is given a name before host names are switched.
    curl->setConnHostname(QStringLiteral("example.org"));

    // With logging off, toggleHostnames changes nothing: the setting stays true and the row keeps
    // its name.
    activateLogging = false;
    showHostnames = true;
    connections().toggleHostnames(false);
    EXPECT_TRUE(showHostnames);
    EXPECT_EQ(curl->connHostname, "example.org");

    // With logging on, switching host names off clears the setting and the row shows its address
    // as its host name again.
    activateLogging = true;
    connections().toggleHostnames(false);
    EXPECT_FALSE(showHostnames);
    EXPECT_EQ(curl->connHostname, "93.184.216.34");

    // Switched on: one look-up per address, its name for all its rows; an
    // address without a name keeps showing the address.
    m_hostNames.answer(QStringLiteral("93.184.216.34"), {QStringLiteral("example.org")});
    PAConnection* again = report(kCurl);
    PAConnection* safari = report(kSafari);
    // Waits for any look-ups started by the two new reports, so that the count taken next covers
    // only what switching on asks.
    ASSERT_TRUE(connHostnamesQueue().waitForDone(5000));
    drainEvents();
    const qsizetype before = m_hostNames.asked().size();
    // Switching on must ask each address once: three rows, but only two distinct addresses, since
    // the curl rows share 93.184.216.34.
    connections().toggleHostnames(true);
    EXPECT_TRUE(showHostnames);
    ASSERT_TRUE(connHostnamesQueue().waitForDone(5000));
    drainEvents();
    EXPECT_EQ(again->connHostname, "example.org");
    EXPECT_EQ(curl->connHostname, "example.org");
    // No name came back for kSafari's address, so it keeps showing the address.
    EXPECT_EQ(safari->connHostname, "17.253.144.10");
    QStringList asked = m_hostNames.asked().mid(before);
    // Sorted because the queue may finish the look-ups in any order.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"17.253.144.10", "93.184.216.34"}));
}

TEST_F(PAConnectionControllerTest, PerAppListMatchesPathsIgnoringCaseAndDiacritics)
{
    // The app's path contains a precomposed é. The rows below test matching across case,
    // precomposed and decomposed accents, plain substrings, and the responsible app's path.
    const QString cafe = QStringLiteral("/Applications/Café.app");
    const struct
    {
        const char* path;
        const char* viaPath;
        bool shown;
    } rows[] = {
        {"/Applications/Café.app/Contents/MacOS/Café", "", true},
        {"/APPLICATIONS/CAFE.APP/Contents/MacOS/x", "", true},
        {"/Applications/Cafe\u0301.app/Contents/MacOS/decomposed", "", true},
        // Any path that holds the app's path as text, a sibling bundle too.
        {"/Applications/Café.appendix.app/Contents/MacOS/y", "", true},
        {"/S/Fetch.xpc/Contents/MacOS/Fetch", "/applications/cafÉ.app/Contents/MacOS/Café", true},
        {"/Applications/Caf.app/Contents/MacOS/z", "", false},
        {"/usr/bin/curl", "/usr/bin/other", false},
    };
    QStringList expected;
    for (const auto& row : rows) {
        // Rows are added directly, with a viaPath but no viaApp, so only the path and viaPath can
        // match.
        auto* c =
            new PAConnection(QString::fromUtf8(row.path), QStringLiteral("10.0.0.1"), 1, 1,
                             QStringLiteral("501"), false, QString(), QString::fromUtf8(row.viaPath), false);
        connections().addConnection(c);
        if (row.shown)
            expected << QString::fromUtf8(row.path);
    }
    drainEvents();
    auto app = addApp(QStringLiteral("Café"), cafe, 1);
    auto other = addApp(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), 1);
    PAAppConnectionsProxyModel* filter = connections().appConnsLibraryController();
    // Reads each filtered row's connection through ConnectionRole on the per-app filter.
    const auto shownPaths = [&] {
        QStringList paths;
        for (int row = 0; row < filter->rowCount(); ++row)
            paths << filter->index(row, 0)
                         .data(PAConnectionsModel::ConnectionRole)
                         .value<PAConnection*>()
                         ->connProcessName();
        return paths;
    };

    // Nothing or two apps selected: the list stays as it was.
    controller().appsLibraryController->setSelectedObjects({});
    connections().getAppLogs();
    EXPECT_EQ(shownPaths().size(), 7);
    controller().appsLibraryController->setSelectedObjects({app});
    connections().getAppLogs();
    EXPECT_EQ(shownPaths(), expected);
    // Two selected apps also leave the filter unchanged, so it still shows the one app's rows from
    // the previous call.
    controller().appsLibraryController->setSelectedObjects({app, other});
    connections().getAppLogs();
    EXPECT_EQ(shownPaths(), expected);

    // Rows that arrive later are filtered as well.
    connections().addConnection(new PAConnection(QStringLiteral("/applications/café.app/Contents/MacOS/late"),
                                                 QStringLiteral("10.0.0.2"), 1, 1, QStringLiteral("501"),
                                                 false, QString(), QString(), false));
    drainEvents();
    EXPECT_EQ(shownPaths().size(), expected.size() + 1);

    // Clearing the filter shows all 8 rows, the late one included.
    connections().clearAppLogsFilter();
    EXPECT_EQ(shownPaths().size(), 8);
}

TEST_F(PAConnectionControllerTest, ContextMenuItemsFollowTheSelection)
{
    report(kSafari);
    report(kCurl);
    report(kRootd);
    report(kService);
    QTableView* table = connections().allConnsTableView();
    QMenu* menu = connections().contextualMenu;

    // With nothing selected, menuWillOpen hides every item.
    selectRows(table, {});
    connections().menuWillOpen(menu);
    EXPECT_TRUE(visibleTitles(menu).isEmpty());

    const struct
    {
        QList<int> rows;
        QStringList titles;
    } cases[] = {
        // A passed connection offers blocking only, one reveal.
        {{0},
         {"Put 17.253.144.10 in Tolvane Black List", "Copy 17.253.144.10 to a new or existing Tolvane group",
          "Reveal Safari in Finder", "Block all Safari connections",
          "Block all Safari connections to port 443", "Block all Safari connections to 17.253.144.10",
          "Copy IP Address", "Copy Host Name"}},
        // A blocked one passing only.
        {{1},
         {"Put 93.184.216.34 in Tolvane Black List", "Copy 93.184.216.34 to a new or existing Tolvane group",
          "Reveal curl in Finder", "Pass all curl connections", "Pass all curl connections to port 80",
          "Pass all curl connections to 93.184.216.34", "Copy IP Address", "Copy Host Name"}},
        // A root process's connection reads the same way.
        {{2},
         {"Put 162.159.200.1 in Tolvane Black List", "Copy 162.159.200.1 to a new or existing Tolvane group",
          "Reveal ntpd in Finder", "Block all ntpd connections", "Block all ntpd connections to port 123",
          "Block all ntpd connections to 162.159.200.1", "Copy IP Address", "Copy Host Name"}},
        // An attributed service: its own name and its app's, two reveals.
        {{3},
         {"Put 140.82.112.3 in Tolvane Black List", "Copy 140.82.112.3 to a new or existing Tolvane group",
          "Reveal Fetch in Finder", "Reveal Mail in Finder", "Pass all Mail connections",
          "Pass all Mail connections to port 22", "Pass all Mail connections to 140.82.112.3",
          "Copy IP Address", "Copy Host Name"}},
        // Several: the first selected one.
        {{3, 1},
         {"Put 93.184.216.34 in Tolvane Black List", "Copy 93.184.216.34 to a new or existing Tolvane group",
          "Reveal curl in Finder", "Pass all curl connections", "Pass all curl connections to port 80",
          "Pass all curl connections to 93.184.216.34", "Copy IP Address", "Copy Host Name"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.titles.first().toStdString());
        selectRows(table, entry.rows);
        connections().menuWillOpen(menu);
        EXPECT_EQ(visibleTitles(menu), entry.titles);
        // Whatever the case, reveal, copy-address and the two sibling items are enabled, and each
        // of the six rule items is enabled exactly when it is shown.
        EXPECT_TRUE(connections().reveal1->isEnabled());
        EXPECT_TRUE(connections().copyIPItem->isEnabled());
        // No name found: the host name is the address, nothing to copy.
        EXPECT_FALSE(connections().copyHostItem->isEnabled());
        EXPECT_TRUE(connections().item1->isEnabled());
        EXPECT_TRUE(connections().item2->isEnabled());
        for (QAction* wired :
             {connections().blockAppItem, connections().blockPortItem, connections().blockIPItem,
              connections().passAppItem, connections().passPortItem, connections().passIPItem})
            EXPECT_EQ(wired->isEnabled(), wired->isVisible());
    }

    // Once the curl row has a real name, copying the host name is enabled.
    model().connectionAt(1)->setConnHostname(QStringLiteral("example.org"));
    selectRows(table, {1});
    connections().menuWillOpen(menu);
    EXPECT_TRUE(connections().copyHostItem->isEnabled());

    // The per-app menu: its host-name item the same way.
    QTableView* appTable = connections().appConnsTableView();
    // The per-app table lists the same rows here: row 1 is the named curl row, and row 0 is
    // kSafari's row, which has no name.
    selectRows(appTable, {1});
    connections().menuWillOpen(connections().appLogsMenu);
    EXPECT_TRUE(connections().copyHostItem2->isEnabled());
    selectRows(appTable, {0});
    connections().menuWillOpen(connections().appLogsMenu);
    EXPECT_FALSE(connections().copyHostItem2->isEnabled());
    EXPECT_TRUE(connections().appBlacklistItem->isEnabled());
    EXPECT_TRUE(connections().appGroupItem->isEnabled());
    // With nothing selected in the per-app table, its copy items and both sibling items are
    // disabled.
    selectRows(appTable, {});
    connections().menuWillOpen(connections().appLogsMenu);
    EXPECT_FALSE(connections().copyHostItem2->isEnabled());
    EXPECT_FALSE(connections().copyIPItem2->isEnabled());
    // Nothing selected, nothing to hand to the sibling firewall.
    EXPECT_FALSE(connections().appBlacklistItem->isEnabled());
    EXPECT_FALSE(connections().appGroupItem->isEnabled());
}

// The log's four sibling-firewall commands: each list's first selected
// address, to a running "Tolvane" only; without one, an alert on the list's
// own window and no post.
TEST_F(PAConnectionControllerTest, SiblingCommandsHandTheirListsAddressToARunningTolvaneOnly)
{
    report(kSafari);
    report(kCurl);
    report(kRootd);
    PAConnectionController& log = connections();
    QTableView* all = log.allConnsTableView();
    QTableView* perApp = log.appConnsTableView();
    // Different rows in the two lists: each command reads its own.
    selectRows(all, {2, 0});
    // Row 1 of the per-app table is curl's row, so the per-app commands must send a different
    // address from the all-connections ones.
    selectRows(perApp, {1});
    const struct
    {
        QAction* item;
        QTableView* table;
        const char* name;
        const char* address;
    } cases[] = {
        {log.item1, all, "PblacklistIPs", "17.253.144.10"},
        {log.item2, all, "PaddToGroup", "17.253.144.10"},
        {log.appBlacklistItem, perApp, "PblacklistIPs", "93.184.216.34"},
        {log.appGroupItem, perApp, "PaddToGroup", "93.184.216.34"},
    };
    // Runs copies of a sleeping program under chosen paths, so the process list holds the names
    // the commands look for.
    SleepingChildren programs;
    // A process whose name only begins with the sibling firewall's name runs throughout. It must
    // not count as the sibling running.
    programs.run(SleepingChildren::copyOfSleep(rootPath("/opt/Tolvane.old")));
    for (const bool running : {false, true}) {
        if (running) {
            // Two processes with the exact name, in different folders, start for the second pass.
            // Each command must still post exactly once.
            programs.run(SleepingChildren::copyOfSleep(rootPath("/opt/Tolvane")));
            programs.run(SleepingChildren::copyOfSleep(rootPath("/opt/second/Tolvane")));
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.item->text().toStdString() << (running ? " running" : ""));
            m_center->clear();
            m_alerts->clear();
            c.item->trigger();
            // Only posts with this command's name are counted.
            const auto posts = postsNamed(QString::fromLatin1(c.name));
            if (!running) {
                EXPECT_TRUE(posts.isEmpty());
                ASSERT_EQ(m_alerts->shown().size(), 1);
                EXPECT_EQ(m_alerts->shown()[0].messageText, "Tolvane is not running!");
                EXPECT_TRUE(m_alerts->shown()[0].informativeText.startsWith(
                    "This Palisor feature requires Tolvane to be installed and running. Please run Tolvane "
                    "and retry. More information about Tolvane at "));
                // The alert is a sheet on the window of the list the command came from.
                EXPECT_EQ(m_alerts->shownOn()[0].data(), c.table->window());
                continue;
            }
            EXPECT_TRUE(m_alerts->shown().isEmpty());
            ASSERT_EQ(posts.size(), 1);
            EXPECT_EQ(posts[0].object, "zz.tolvane");
            // Delivered immediately, with the one address in a list under the "addresses" key.
            EXPECT_EQ(posts[0].options, DistributedNotificationCenter::DeliverImmediately);
            EXPECT_EQ(posts[0].userInfo,
                      (QVariantMap{{"addresses", QVariantList{QString::fromLatin1(c.address)}}}));
        }
    }

    // With its list's selection empty a command does nothing, though the
    // other list has one.
    selectRows(perApp, {});
    m_center->clear();
    // The per-app commands with an empty per-app selection, then the all-connections commands with
    // an empty full selection: no post and no alert either way.
    log.appLogsblacklistInTolvane();
    log.appLogscopyInTolvaneGroup();
    selectRows(all, {});
    selectRows(perApp, {0});
    log.blacklistInTolvane();
    log.copyInTolvaneGroup();
    EXPECT_TRUE(m_center->posts().isEmpty());
    EXPECT_TRUE(m_alerts->shown().isEmpty());
}

// Where zones overlap every holder of the address would set the popover's
// flag in turn: the last one with a picture is left showing.
TEST_F(PAConnectionControllerTest, TheFlagOfTheLastZoneWithAPictureWins)
{
    QTemporaryDir flags;
    ASSERT_TRUE(flags.isValid());
    // Writes a solid-colour SVG named after the code and renders it at 32x24. The result is
    // compared against what the popover's flag label shows.
    const auto flag = [&](const char* code, const char* colour) {
        const QString path = flags.filePath(QString::fromLatin1(code) + ".svg");
        writeText(path, QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='32' height='24'><rect "
                                   "width='32' height='24' fill='") +
                            colour + "'/></svg>");
        return QIcon(path).pixmap(QSize(32, 24)).toImage();
    };
    const QImage red = flag("aa", "red");
    const QImage blue = flag("bb", "blue");
    const QImage green = flag("dd", "green");
    // The flag folders are saved here and restored at the end.
    const QStringList previous = PACountryTable::flagFolders();
    PACountryTable::setFlagFolders({flags.path()});
    // "cc" has no picture.
    PACountryTable::setCountryZones({{"aa", {"10.0.0.0/8"}},
                                     {"bb", {"10.1.0.0/16"}},
                                     {"cc", {"10.1.2.0/24"}},
                                     {"dd", {"172.16.0.0/12"}}});
    const struct
    {
        const char* address;
        std::optional<QImage> shown;
    } cases[] = {
        {"10.1.2.3", blue},    {"10.1.9.9", blue},          {"10.200.0.1", red},
        {"172.20.1.1", green}, {"192.0.2.1", std::nullopt}, {"2001:db8::1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The label is cleared first, so a null pixmap afterwards shows that no flag was set.
        connections().connFlag->clear();
        connections().infopopoverIPAddress->setText(QString::fromLatin1(c.address));
        connections().matchNationFlag();
        // Waits for the flag look-up queue, then drains events so its result reaches the label.
        workQueues().findFlagQueue().waitForDone();
        drainEvents();
        if (c.shown)
            EXPECT_EQ(connections().connFlag->pixmap().toImage(), *c.shown);
        else
            EXPECT_TRUE(connections().connFlag->pixmap().isNull());
    }
    PACountryTable::setFlagFolders(previous);
}

// The six pass and block items on a managed app that made the connection:
// what each changes, and what leaves the app as it was.
TEST_F(PAConnectionControllerTest, RulesFromTheLogChangeTheAppsThatMadeTheConnection)
{
    const Report example{"/Applications/Example.app/Contents/MacOS/Example", "10.1.2.3", 8443, "501", false};
    PAConnectionController& log = connections();
    const struct
    {
        QAction* item;
        qint64 state;
        QStringList matches;
        qint64 stateAfter;
        QStringList matchesAfter;
    } cases[] = {
        {log.blockIPItem, 0, {"#53"}, 2, {"#10.1.2.3", "#53"}},
        {log.blockIPItem, 3, {"@10.1.2.3", "@53"}, 3, {"#10.1.2.3", "@53"}},
        {log.passIPItem, 1, {}, 3, {"@10.1.2.3"}},
        {log.passIPItem, 0, {}, 0, {}},
        {log.blockPortItem, 0, {}, 2, {"#8443"}},
        {log.blockPortItem, 0, {"@8443"}, 0, {"@8443"}},
        {log.blockPortItem, 1, {}, 1, {}},
        {log.passPortItem, 4, {"#80"}, 4, {"@8443", "#80"}},
        {log.blockAppItem, 3, {"@1.2.3.4"}, 1, {}},
        {log.passAppItem, 2, {"#1.2.3.4"}, 0, {}},
    };
    for (const auto& entry : cases) {
        // Each case's index in the table serves as its trace.
        SCOPED_TRACE(std::to_string(&entry - cases));
        // Both the shared library and the controller's are emptied, so each case starts from one
        // app.
        sharedAppsLibrary.clear();
        controller().appsLibrary.clear();
        const auto app = addApp(QStringLiteral("Example.app"), QStringLiteral("/Applications/Example.app"),
                                entry.state, entry.matches);
        // The rule and matches are set again on the app after it is added.
        app->setRule(entry.state);
        app->setAppMatches(entry.matches);
        // The report's path lies inside the bundle path, so the command finds this app.
        chooseFromLog(example.path, example.address, example.port, entry.item);
        EXPECT_EQ(app->appIsBlockedOrAllowed(), entry.stateAfter);
        EXPECT_EQ(app->appMatches(), entry.matchesAfter);
        EXPECT_EQ(controller().appsLibrary.size(), 1u) << "a found app is changed, none is added";
    }
    drainEvents();
    // Only the last case's publication is seen after the drain: state 0 with no matches.
    EXPECT_EQ(lastRuleSet(), QStringList{"/Applications/Example.app 0 "});

    // The bundle and an app of its very binary both hold the program: the
    // command rules each of them, and adds nothing.
    sharedAppsLibrary.clear();
    controller().appsLibrary.clear();
    const auto bundle = addApp(QStringLiteral("Example.app"), QStringLiteral("/Applications/Example.app"), 0);
    const auto binary = addApp(QStringLiteral("Example"), QString::fromUtf8(example.path), 0);
    bundle->setAppMatches({QStringLiteral("#53")});
    chooseFromLog(example.path, example.address, example.port, log.blockIPItem);
    EXPECT_EQ(bundle->appIsBlockedOrAllowed(), 2);
    EXPECT_EQ(bundle->appMatches(), (QStringList{"#10.1.2.3", "#53"}));
    EXPECT_EQ(binary->appIsBlockedOrAllowed(), 2);
    EXPECT_EQ(binary->appMatches(), QStringList{"#10.1.2.3"});
    EXPECT_EQ(controller().appsLibrary.size(), 2u);
}

// A program no managed app holds becomes a new app, once: the second command
// finds the app the first added before its queued publication has run. A
// managed program whose path merely begins the same way is not it, and a
// report that names no program rules nothing.
TEST_F(PAConnectionControllerTest, RulesFromTheLogAddTheProgramOnceAndOnlyIt)
{
    PAConnectionController& log = connections();
    // /usr/bin/ssh is managed. The reports below come from /usr/bin/ssh-agent, whose path begins
    // with it but is a different program.
    const auto ssh = addApp(QStringLiteral("ssh"), QStringLiteral("/usr/bin/ssh"), 0, {});
    const struct
    {
        QAction* item;
        qint64 state;
        QStringList matches;
    } cases[] = {
        {log.blockAppItem, 1, {}},           {log.passAppItem, 0, {}},
        {log.blockPortItem, 2, {"#22"}},     {log.passPortItem, 3, {"@22"}},
        {log.blockIPItem, 2, {"#10.9.8.7"}}, {log.passIPItem, 3, {"@10.9.8.7"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::to_string(&entry - cases));
        // Drops the app added by the previous case, leaving only ssh. The drain lets the shared
        // library catch up before the next command.
        controller().appsLibrary.resize(1);
        drainEvents();
        chooseFromLog("/usr/bin/ssh-agent", "10.9.8.7", 22, entry.item);
        // The new program becomes a second app, with the state and matches the item gives. ssh
        // stays untouched.
        ASSERT_EQ(controller().appsLibrary.size(), 2u);
        const auto added = controller().appsLibrary.back();
        EXPECT_EQ(added->appPath(), QStringLiteral("/usr/bin/ssh-agent"));
        EXPECT_EQ(added->appIsBlockedOrAllowed(), entry.state);
        EXPECT_EQ(added->appMatches(), entry.matches);
        EXPECT_EQ(ssh->appIsBlockedOrAllowed(), 0);
        EXPECT_TRUE(ssh->appMatches().isEmpty());
        // Again before the queue has run: the same app changes.
        entry.item->trigger();
        EXPECT_EQ(controller().appsLibrary.size(), 2u);
        drainEvents();
        // Once the queue has run, the shared library holds both apps, with the added one last.
        EXPECT_EQ(sharedAppsLibrary.size(), 2u);
        EXPECT_EQ(sharedAppsLibrary.back(), added);
    }
    EXPECT_EQ(lastRuleSet(), (QStringList{"/usr/bin/ssh 0 ", "/usr/bin/ssh-agent 3 @10.9.8.7"}));

    // A service's connection that the log gives to its responsible app rules
    // that app.
    const auto mail = addApp(QStringLiteral("Mail.app"), QStringLiteral("/Applications/Mail.app"), 1, {});
    // The service report's viaPath lies in this app's bundle, so passing the app changes this app
    // from state 1 to 0. The library stays at three apps: ssh, ssh-agent and this one.
    mail->setRule(1);
    report(kService);
    model().flushPending();
    selectRows(log.allConnsTableView(), {model().rowCount() - 1});
    log.menuWillOpen(log.contextualMenu);
    log.passAppItem->trigger();
    EXPECT_EQ(mail->appIsBlockedOrAllowed(), 0);
    EXPECT_EQ(controller().appsLibrary.size(), 3u);

    // A gone process's blocked report may name no program.
    controller().appsLibrary.resize(1);
    drainEvents();
    const qsizetype sets = postsNamed(QStringLiteral("newAppListReceived")).size();
    // A blocked report with an empty path: passing its app must neither add an app nor publish.
    chooseFromLog("", "10.9.8.7", 22, log.passAppItem);
    // None or several selected: nothing.
    selectRows(log.allConnsTableView(), {0, 1});
    log.passAppItem->trigger();
    selectRows(log.allConnsTableView(), {});
    log.passAppItem->trigger();
    drainEvents();
    EXPECT_EQ(controller().appsLibrary.size(), 1u);
    EXPECT_EQ(postsNamed(QStringLiteral("newAppListReceived")).size(), sets);
}

TEST_F(PAConnectionControllerTest, CopyAndRevealNeedExactlyOneConnectionAndRunNoShell)
{
    // A path with spaces, quotes, $HOME and backticks. It must reach the clipboard and the file
    // manager as plain text.
    const QString tricky = QStringLiteral("/tmp/palisor log/it's \"quoted\" $HOME `id`/tool");
    report({"/usr/bin/curl", "93.184.216.34", 80, "501", true});
    report({tricky.toUtf8().constData(), "10.0.0.9", 80, "501", false, "Helper", "/tmp/x $(id)/Helper"});
    report(kSafari);
    QTableView* table = connections().allConnsTableView();
    QClipboard* clipboard = QGuiApplication::clipboard();

    // A sentinel value. With two rows selected, copyIP must leave it in place.
    clipboard->setText(QStringLiteral("before"));
    selectRows(table, {0, 1});
    connections().copyIP();
    EXPECT_EQ(clipboard->text(), "before");
    selectRows(table, {0});
    connections().copyIP();
    EXPECT_EQ(clipboard->text(), "93.184.216.34");
    // Once a name is given, copyHostname copies the name rather than the address.
    model().connectionAt(0)->setConnHostname(QStringLiteral("example.org"));
    connections().copyHostname();
    EXPECT_EQ(clipboard->text(), "example.org");
    // Row 2 of the per-app table is kSafari's row, so appcopyIP copies its address.
    selectRows(connections().appConnsTableView(), {2});
    connections().appcopyIP();
    EXPECT_EQ(clipboard->text(), "17.253.144.10");

    // Records what the desktop is asked to open while it exists.
    FakeFileManager desktop;
    selectRows(table, {1});
    // Reveals the folder of the row's program and the folder of its responsible app, each given
    // with its special characters unchanged.
    connections().revealInFinder();
    connections().revealInFinderResponsibleApp();
    // No file manager on the test's bus: the folders open instead, as URLs.
    ASSERT_TRUE(processEventsUntil([&] { return desktop.openedUrls().size() == 2; }));
    EXPECT_TRUE(desktop.openedUrls().contains(
        QUrl::fromLocalFile(QStringLiteral("/tmp/palisor log/it's \"quoted\" $HOME `id`"))));
    EXPECT_TRUE(desktop.openedUrls().contains(QUrl::fromLocalFile(QStringLiteral("/tmp/x $(id)"))));

    // Opens the log file under the home directory as a file URL.
    connections().openLogsInConsole();
    EXPECT_EQ(desktop.openedUrls().last(),
              QUrl::fromLocalFile(homePath(QStringLiteral("Library/Logs/palisor.log"))));
    // No command line and no script were run through the runner.
    EXPECT_TRUE(m_runner.runCalls().isEmpty() && m_runner.scriptCalls().isEmpty());
}

// Where the desktop opens nothing (the offscreen platform has no opener, like
// a desktop without a program for text files), the user is told where the
// log is, in a sheet on the window of the button; where it opens, nothing is said.
TEST_F(PAConnectionControllerTest, OpeningTheLogWithNothingToOpenItSaysWhereItIs)
{
    // The button is found by its object name in the controller's view.
    auto* button = connections().view()->findChild<QAbstractButton*>(QStringLiteral("openLogButton"));
    ASSERT_TRUE(button);
    const QString log = homePath(QStringLiteral("Library/Logs/palisor.log"));
    for (const bool opener : {true, false}) {
        SCOPED_TRACE(opener ? "an opener" : "no opener");
        m_alerts->clear();
        // A file manager exists only in the opener pass, and it is destroyed at the end of that
        // iteration.
        std::optional<FakeFileManager> desktop;
        if (opener)
            desktop.emplace();
        button->click();
        if (opener) {
            EXPECT_EQ(desktop->openedUrls(), QList<QUrl>{QUrl::fromLocalFile(log)});
            EXPECT_TRUE(m_alerts->shown().isEmpty());
            continue;
        }
        ASSERT_EQ(m_alerts->shown().size(), 1);
        EXPECT_EQ(m_alerts->shown().at(0).messageText, "The log could not be opened");
        EXPECT_TRUE(m_alerts->shown().at(0).informativeText.contains(log))
            << m_alerts->shown().at(0).informativeText.toStdString();
        // A sheet on the button's window, not an application-wide alert.
        EXPECT_EQ(m_alerts->shownOn().at(0), button->window()) << "a sheet, not an application-modal alert";
    }
}

// "Show in File Manager" with no file manager on the bus and nothing to open
// the folder with: a sheet on the log's window names the file.
TEST_F(PAConnectionControllerTest, ShowingAFileWithNothingToShowItSaysWhereItIs)
{
    const QString tool = QStringLiteral("/tmp/palisor log/it's \"quoted\"/tool");
    report({tool.toUtf8().constData(), "10.0.0.9", 80, "501", false});
    QTableView* table = connections().allConnsTableView();
    selectRows(table, {0});
    connections().revealInFinder();
    // The failure is reported asynchronously, so the loop turns until the alert shows up.
    ASSERT_TRUE(processEventsUntil([&] { return !m_alerts->shown().isEmpty(); }));
    drainEvents();
    ASSERT_EQ(m_alerts->shown().size(), 1);
    EXPECT_EQ(m_alerts->shown().at(0).messageText, "The file could not be shown");
    EXPECT_TRUE(m_alerts->shown().at(0).informativeText.contains(tool))
        << m_alerts->shown().at(0).informativeText.toStdString();
    // The sheet belongs to the window holding the table.
    EXPECT_EQ(m_alerts->shownOn().at(0), table->window());
}

// Stands in for the desktop's xdg-open, first on PATH while it lives: it
// notes each argument it is given, one a line, and ends with `status`.
class StandInOpener
{
public:
    // Builds the script, its journal path and the PATH entry with its own folder first. Each
    // instance gets a fresh temporary folder, so its journal starts empty.
    explicit StandInOpener(int status)
        : m_path(m_dir.filePath(QStringLiteral("xdg-open")))
        , m_journal(m_dir.filePath(QStringLiteral("opened")))
        , m_searchPath("PATH", QFile::encodeName(m_dir.path()) + ':' + qgetenv("PATH"))
    {
        QFile script(m_path);
        if (script.open(QIODevice::WriteOnly))
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >>'%1'\nexit %2\n")
                             .arg(m_journal)
                             .arg(status)
                             .toLocal8Bit());
        script.close();
        // Owner read, write and execute, so the program can be started.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Empty when the script has not run yet, because the journal does not exist until the first
    // run.
    QStringList opened() const
    {
        QFile journal(m_journal);
        if (!journal.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline.
        return QString::fromLocal8Bit(journal.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Whether a run of it is still being watched.
    bool running() const
    {
        // Only processes whose parent is the application object are seen. A run counts while its
        // QProcess for the script path still exists.
        const auto processes = QCoreApplication::instance()->findChildren<QProcess*>();
        return std::any_of(processes.begin(), processes.end(),
                           [this](const QProcess* process) { return process->program() == m_path; });
    }

private:
    // Declared first because members are built in declaration order: m_path and m_journal call
    // m_dir.filePath in their initialisers.
    QTemporaryDir m_dir;
    QString m_path;
    QString m_journal;
    ScopedEnvironmentVariable m_searchPath;
};

using PAConnectionControllerOnDisplay = PAConnectionControllerTest;

// xdg-open starts even where no program takes the file, and tells so only by
// its exit status (3: nothing opens it). Then the user learns where the file
// is, as when no opener starts at all; where it opened, nothing is said.
TEST_F(PAConnectionControllerOnDisplay, AnOpenerThatStartsAndFailsIsToldWhereTheFileIs)
{
    // Offscreen, nothing is ever opened, and the previous tests cover that case.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "no display to open anything on; the offscreen case is the no-opener one";
    const QString tool = QStringLiteral("/tmp/palisor log/it's \"quoted\"/tool");
    report({tool.toUtf8().constData(), "10.0.0.9", 80, "501", false});
    QTableView* table = connections().allConnsTableView();
    selectRows(table, {0});
    auto* button = connections().view()->findChild<QAbstractButton*>(QStringLiteral("openLogButton"));
    ASSERT_TRUE(button);
    const QString log = homePath(QStringLiteral("Library/Logs/palisor.log"));
    // Each command's action, the argument the opener should receive, and the alert's message, the
    // file it must name, and the window it goes on. nullptr means no owning window.
    const struct
    {
        const char* name;
        std::function<void()> act;
        QString opened;
        QString message;
        QString file;
        QWidget* window;
    } commands[] = {
        {"Open Log", [&] { button->click(); }, log, "The log could not be opened", log, button->window()},
        // No file manager answers on the test's bus: the folder is opened.
        {"Show in File Manager", [&] { connections().revealInFinder(); }, QFileInfo(tool).absolutePath(),
         "The file could not be shown", tool, table->window()},
        // The maker's pages, from the update offer and the alert, in a window
        // of their own.
        {"a web page",
         [] { Workspace::openWebPage(QUrl(QStringLiteral("https://www.example.org/a b")), nullptr); },
         "https://www.example.org/a%20b", "The web page could not be opened", "https://www.example.org/a%20b",
         nullptr},
    };
    // Status 0 means the opener succeeded and no alert is expected. Status 3 means nothing opened
    // the target, and the user must be told where it is.
    for (const int status : {0, 3}) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(command.name) + ", xdg-open ends with " + std::to_string(status));
            // A fresh opener for each command, so the journal holds exactly one run.
            StandInOpener opener(status);
            m_alerts->clear();
            command.act();
            // Waits until the script has written its argument and its process has gone, so its
            // exit status has been handled.
            ASSERT_TRUE(processEventsUntil([&] { return !opener.opened().isEmpty() && !opener.running(); }));
            drainEvents();
            ASSERT_EQ(opener.opened().size(), 1) << "one argument";
            const QString given = opener.opened().constFirst();
            // The opener may be given either a plain path or a file URL.
            EXPECT_TRUE(given == command.opened || QUrl(given).toLocalFile() == command.opened)
                << given.toStdString();
            if (status == 0) {
                EXPECT_TRUE(m_alerts->shown().isEmpty());
                continue;
            }
            ASSERT_EQ(m_alerts->shown().size(), 1);
            EXPECT_EQ(m_alerts->shown().at(0).messageText, command.message);
            EXPECT_TRUE(m_alerts->shown().at(0).informativeText.contains(command.file))
                << m_alerts->shown().at(0).informativeText.toStdString();
            EXPECT_EQ(m_alerts->shownOn().at(0), command.window) << "a sheet on the window that asked";
        }
    }
}

TEST_F(PAConnectionControllerTest, PopoverDropsAHostNameThatArrivesForAnotherRow)
{
    // Each look-up waits until the test lets its address through; at the
    // end (a failed assertion too) all are let through and waited for.
    struct Gate : HostNames
    {
        // Look-ups block in namesOfAddress until the test releases their address, or until the
        // Gate is being destroyed.
        explicit Gate(PAWorkQueues& queues)
            : queues(queues)
        {
        }
        PAWorkQueues& queues;
        std::mutex mutex;
        std::condition_variable released;
        std::map<QString, bool> answer;
        bool all = false;
        // The flag is set under the lock before notifying, so a waiting look-up sees it when it
        // wakes.
        void release(const QString& address)
        {
            {
                std::lock_guard lock(mutex);
                answer[address] = true;
            }
            released.notify_all();
        }
        // Releases every look-up, then waits up to 5000 ms for the queues. This keeps any worker
        // from still using the gate after it is destroyed.
        ~Gate()
        {
            {
                std::lock_guard lock(mutex);
                all = true;
            }
            released.notify_all();
            queues.waitForDone(5000);
        }
        QStringList namesOfAddress(const QString& address) override
        {
            std::unique_lock lock(mutex);
            // Answers with "name-of-" plus the address once that address, or every address, is
            // released.
            released.wait(lock, [&] { return all || answer.count(address) > 0; });
            return QStringList{QStringLiteral("name-of-") + address};
        }
    } gate(workQueues());
    ScopedHostNames gateInPlace(gate);
    const auto release = [&gate](const QString& address) { gate.release(address); };

    report(kSafari);
    report(kCurl);
    QTableView* table = connections().allConnsTableView();
    controller().window()->show();
    controller().mainTabView()->setCurrentIndex(1);
    // With host names off, the popover fetches the name itself, so its host field starts empty.
    showHostnames = false;

    selectRows(table, {0});
    connections().doubleClickAllConnsTableView();
    EXPECT_TRUE(connections().connInfoPopover()->isVisible());
    EXPECT_EQ(connections().infopopoverHostname->text(), "");
    EXPECT_EQ(connections().infopopoverIPAddress->text(), "17.253.144.10");
    EXPECT_EQ(connections().infopopoverPort->text(), "443");
    EXPECT_EQ(connections().infopopoverAppName->text(), "Safari");

    // The popover switches to curl's row while kSafari's look-up is still held. Releasing that
    // look-up afterwards must leave the field empty, since the name belongs to the other row.
    selectRows(table, {1});
    connections().doubleClickAllConnsTableView();
    release(QStringLiteral("17.253.144.10"));
    drainEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(connections().infopopoverHostname->text(), "");
    // Releasing curl's own look-up fills the field with its name.
    release(QStringLiteral("93.184.216.34"));
    ASSERT_TRUE(processEventsUntil([&] { return !connections().infopopoverHostname->text().isEmpty(); }));
    EXPECT_EQ(connections().infopopoverHostname->text(), "name-of-93.184.216.34");

    // With host names shown the row's own name, or "not found".
    showHostnames = true;
    // The row's name is cleared, so with host names shown the popover has nothing to show but "not
    // found".
    model().connectionAt(0)->connHostname.clear();
    selectRows(table, {0});
    connections().doubleClickAllConnsTableView();
    EXPECT_EQ(connections().infopopoverHostname->text(), "not found");

    // Two rows: nothing opens.
    connections().connInfoPopover()->hide();
    // Two rows selected: double-clicking opens no popover.
    selectRows(table, {0, 1});
    connections().doubleClickAllConnsTableView();
    EXPECT_FALSE(connections().connInfoPopover()->isVisible());
}

TEST_F(PAConnectionControllerTest, UserTextComesFromTheAccountsWithoutAShell)
{
    const struct
    {
        const char* uid;
        const char* shown;
    } cases[] = {
        {"0", "uid=0(root)"}, {"-1", "ERROR"},    {"", "ERROR"},
        {"abc", "ERROR"},     {"1; id", "ERROR"}, {"99999999999", "ERROR"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(PAConnectionController::userText(QLatin1String(entry.uid)), entry.shown) << entry.uid;
    // Resolving the uids ran no command and no script.
    EXPECT_TRUE(m_runner.runCalls().isEmpty() && m_runner.scriptCalls().isEmpty());
}

// Pictures of the connections window with passed and blocked rows, and of
// the information popover, for a reviewer to look at.
TEST_F(PAConnectionControllerTest, ScreenshotsOfTheConnectionsWindowAndItsPopover)
{
    activateLogging = true;
    controller().updateToolbarLeds();
    connections().loggingControl();
    for (const Report& r : {kSafari, kCurl, kRootd, kService})
        report(r);
    // An IPv6 address row and a blocked row, so the picture shows both address kinds and both
    // colours.
    report({"/usr/lib/firefox/firefox", "2a00:1450:4001:82b::200e", 443, "501", false});
    report({"/usr/bin/ssh", "192.168.1.20", 22, "501", true});
    drainEvents();
    // Row 4 is the IPv6 row, given a long host name.
    model().connectionAt(4)->setConnHostname(QStringLiteral("fra16s52-in-x0e.1e100.net"));
    QMainWindow* window = controller().window();
    window->resize(1100, 560);
    window->show();
    controller().toolbarControl()->button(1)->click();
    QCoreApplication::processEvents();

    // Pictures go under the build directory given by PALISOR_TEST_BINARY_DIR.
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/connections-window.png")));

    showHostnames = true;
    // Row 3 is kService, the attributed service, so the popover shows both names.
    selectRows(connections().allConnsTableView(), {3});
    connections().doubleClickAllConnsTableView();
    QCoreApplication::processEvents();
    ASSERT_TRUE(connections().connInfoPopover()->isVisible());
    EXPECT_TRUE(connections().connInfoPopover()->grab().save(
        folder + QStringLiteral("/connections-info-popover.png")));
    connections().connInfoPopover()->hide();

    // The per-app list of one managed app.
    auto safari = addApp(QStringLiteral("Safari"), QStringLiteral("/Applications/Safari.app"), 1);
    controller().appsLibraryController->setSelectedObjects({safari});
    connections().openLogsPopover(connections().allConnsTableView());
    QCoreApplication::processEvents();
    ASSERT_TRUE(connections().appLogsPopover()->isVisible());
    // With the kSafari app selected, only kSafari's report lies under its bundle path, so the
    // per-app list has one row.
    EXPECT_EQ(connections().appConnsLibraryController()->rowCount(), 1);
    EXPECT_TRUE(
        connections().appLogsPopover()->grab().save(folder + QStringLiteral("/connections-app-popover.png")));
}

} // namespace
