/*
 * Tests PAConnection, one row of the connection log. It covers the names, root flag and XPC
 * attribution the row derives from its constructor arguments, its colour and time stamp, its icon
 * look-up through Workspace's file icon provider, and its host-name look-ups through the scripted
 * resolver. Rows are built with make(), which constructs a connection and starts its look-ups on
 * the fixture's PAWorkQueues. Results arrive through the event loop, so tests pump events with
 * processEventsUntil or drainEvents before checking. SetUp resets shared state and installs the
 * recording provider, and TearDown waits and drains before uninstalling it, so no late answer
 * reaches the next test.
 */
#include "mainwindow/PAConnection.h"

#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "platform/SystemColors.h"
#include "platform/Workspace.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "support/ScriptedHostNames.h"
#include "support/SharedStateReset.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Answers every icon with the same picture and notes which paths were asked.
class RecordingIconProvider : public QAbstractFileIconProvider
{
public:
    // Records the full path it was asked for, so tests can tell whether a connection asked for a
    // bundle or for the file itself. It answers every path with the same picture.
    QIcon icon(const QFileInfo& info) const override
    {
        asked.append(info.filePath());
        return m_icon;
    }
    // Requests by icon type go straight to the base class and are not recorded. Only look-ups by
    // path show up in asked.
    QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }

    // Mutable because icon() is const in the provider interface, yet it has to append to this
    // list.
    mutable QStringList asked;

private:
    // A non-empty 4x4 picture, so a row's connImage() can be told apart from the null image it
    // starts with.
    QIcon m_icon{QPixmap(4, 4)};
};

class PAConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetSharedState();
        Workspace::setFileIconProvider(&m_icons);
    }

    void TearDown() override
    {
        // Every look-up's answer is taken before the next test.
        m_queues.waitForDone();
        // Results queued by the finished pool work are delivered here, while the provider and
        // resolver are still alive.
        drainEvents();
        // The provider is a member that is destroyed after TearDown, so Workspace must stop
        // pointing at it first.
        Workspace::setFileIconProvider(nullptr);
        resetSharedState();
    }

    // setNames scripts the resolver's answer for one address. lookUps counts the look-ups the
    // resolver was actually asked to do.
    void setNames(const QString& address, const QStringList& names) { m_hostNames.answer(address, names); }
    qsizetype lookUps() const { return m_hostNames.asked().size(); }

    // A row as the log takes it: its look-ups start on the test's pools.
    std::unique_ptr<PAConnection> make(const QString& path, const QString& uid = QStringLiteral("501"),
                                       bool blocked = false, const QString& via = QString(),
                                       const QString& viaPath = QString(),
                                       const QString& address = QStringLiteral("10.0.0.5"))
    {
        // Port 443, pid 4321 and a final argument of false are fixed for every made row. The test
        // that passes true as the final argument sees connBelongsToOtherUser().
        auto connection =
            std::make_unique<PAConnection>(path, address, 443, 4321, uid, blocked, via, viaPath, false);
        // Rows built with the constructor alone start no look-ups. Only this call puts icon and
        // host-name work on m_queues.
        connection->startLookUps(m_queues);
        return connection;
    }

    PAWorkQueues m_queues;
    ScopedManualClock m_clock;
    RecordingIconProvider m_icons;
    ScriptedHostNames m_hostNames;
    // The scope is declared after the scripted resolver, so it is destroyed first and stops using
    // the resolver before the resolver itself goes away.
    ScopedHostNames m_hostNamesScope{m_hostNames};
    // The paths used under this directory are never created; icon look-ups only need the path
    // text.
    QTemporaryDir m_dir;
};

TEST_F(PAConnectionTest, DerivesWhatTheLogShows)
{
    struct Case
    {
        QString path;
        QString uid;
        QString via;
        QString viaPath;
        QString simpleName;
        QString representedXPC;
        bool isRoot;
    };
    // Only a uid of exactly "0" counts as root: "00", " 0" and "-1" do not. An attributed XPC row
    // takes its simple name from the via app and its XPC name from the .xpc bundle, so "Sync.xpc"
    // gives "Sync".
    const Case cases[] = {
        {"/usr/bin/curl", "501", "", "", "curl", "", false},
        {"curl", "501", "", "", "curl", "", false},
        {"/usr/sbin/ntpd", "0", "", "", "ntpd", "", true},
        {"/usr/sbin/ntpd", "00", "", "", "ntpd", "", false},
        {"/usr/sbin/ntpd", " 0", "", "", "ntpd", "", false},
        {"/usr/sbin/ntpd", "-1", "", "", "ntpd", "", false},
        {"/Library/Sync.xpc/Contents/MacOS/Sync", "501", "Mail", "/Applications/Mail.app", "Mail", "Sync",
         false},
    };
    for (const Case& c : cases) {
        const auto connection = make(c.path, c.uid, false, c.via, c.viaPath);
        EXPECT_EQ(connection->connSimpleName(), c.simpleName) << c.path.toStdString();
        EXPECT_EQ(connection->connRepresentedXPC(), c.representedXPC) << c.path.toStdString();
        // The represented XPC name and the via app are either both empty or both set.
        EXPECT_EQ(connection->connRepresentedXPC().isEmpty(), connection->connViaApp().isEmpty());
        EXPECT_EQ(connection->connIsRoot(), c.isRoot) << c.uid.toStdString();
        EXPECT_EQ(connection->connProcessName(), c.path);
        EXPECT_EQ(connection->xpcPath(), c.viaPath);
        // A fresh row has no connection string and a count of zero.
        EXPECT_TRUE(connection->connString().isEmpty());
        EXPECT_EQ(connection->connCount(), 0);
    }

    // Built directly with no look-ups started. A port of 65535 and pid 4194304 come back as their
    // decimal text, and a final argument of true marks the row as another user's.
    const auto connection =
        std::make_unique<PAConnection>(QStringLiteral("/x"), QStringLiteral("10.0.0.5"), 65535, 4194304,
                                       QStringLiteral("501"), false, QString(), QString(), true);
    EXPECT_EQ(connection->connRepresentedPID(), QStringLiteral("4194304"));
    EXPECT_EQ(connection->connRepresentedPORT(), QStringLiteral("65535"));
    EXPECT_TRUE(connection->connBelongsToOtherUser());
}

TEST_F(PAConnectionTest, BlockedRowsAreRedAndPassedOnesTextColoured)
{
    // A blocked row gets SystemColors::systemRed().
    EXPECT_EQ(make(QStringLiteral("/x"), QStringLiteral("501"), true)->connColor, SystemColors::systemRed());
    // No colour of its own: the log's text colour, in either theme.
    EXPECT_FALSE(make(QStringLiteral("/x"), QStringLiteral("501"), false)->connColor.isValid());
    // connIsBlocked mirrors the blocked argument given to the row.
    EXPECT_TRUE(make(QStringLiteral("/x"), QStringLiteral("501"), true)->connIsBlocked);
}

TEST_F(PAConnectionTest, TakesItsTimeFromTheClockInTheLocalesShortDateAndMediumTime)
{
    // Moving the manual clock gives the row a time stamp that the test controls.
    m_clock->advance(3.5);
    const auto connection = make(QStringLiteral("/x"));
    EXPECT_EQ(connection->connRealDate, m_clock->now());
    EXPECT_EQ(connection->connDate, PAConnection::dateText(m_clock->now()));

    struct Case
    {
        QLocale locale;
        QString text;
    };
    // An afternoon hour, so the 12-hour US pattern has to show PM.
    const QDateTime when(QDate(2026, 12, 10), QTime(15, 4, 5));
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("12/10/26 3:04:05\u202fPM")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("10.12.26 15:04:05")},
        {QLocale(QLocale::French, QLocale::France), QStringLiteral("10/12/2026 15:04:05")},
    };
    // A default-constructed QLocale holds the current default, which is restored after the loop so
    // later tests see the usual locale.
    const QLocale previous;
    for (const Case& c : cases) {
        // dateText follows the default locale. Note that the French pattern has a four-digit year,
        // while the US and German patterns have two.
        QLocale::setDefault(c.locale);
        // CLDR versions differ in the blank before the day period.
        const QString text = PAConnection::dateText(when).replace(QChar(0x202f), QLatin1Char(' '));
        EXPECT_EQ(text, QString(c.text).replace(QChar(0x202f), QLatin1Char(' ')))
            << c.locale.name().toStdString();
    }
    QLocale::setDefault(previous);
}

TEST_F(PAConnectionTest, GetIconTakesTheOutermostBundleOrTheFileItself)
{
    const QString outer = m_dir.filePath(QStringLiteral("Outer.app"));
    const QString nested = outer + QStringLiteral("/Contents/Helpers/Inner.app/Contents/MacOS/inner");
    const QString tool = m_dir.filePath(QStringLiteral("bin/tool"));
    // For a path nested in two bundles, the outermost .app is the one asked for.
    PAConnection::getIcon(nested);
    PAConnection::getIcon(tool);
    // An executable named like a bundle but outside one is a file.
    PAConnection::getIcon(m_dir.filePath(QStringLiteral("x.app")));
    // The provider was asked exactly three times, in call order, with these paths.
    EXPECT_EQ(m_icons.asked, (QStringList{outer, tool, m_dir.filePath(QStringLiteral("x.app"))}));
}

TEST_F(PAConnectionTest, TheIconArrivesFromTheResponsibleApplicationAndRedrawsTheRow)
{
    const QString service = m_dir.filePath(QStringLiteral("Sync.xpc/Contents/MacOS/Sync"));
    const QString mail = m_dir.filePath(QStringLiteral("Mail.app/Contents/MacOS/Mail"));
    // A service inside Sync.xpc that is attributed to Mail, with Mail's executable as its via
    // path.
    const auto attributed = make(service, QStringLiteral("501"), false, QStringLiteral("Mail"), mail);
    const auto plain = make(m_dir.filePath(QStringLiteral("bin/curl")));
    QSignalSpy changed(attributed.get(), &PAConnection::changed);
    // The icon comes later through the pools, so it is still null straight after make().
    EXPECT_TRUE(attributed->connImage().isNull());
    ASSERT_TRUE(processEventsUntil(
        [&] { return !attributed->connImage().isNull() && !plain->connImage().isNull(); }));
    EXPECT_GE(changed.count(), 1);
    // The icon comes from the responsible app's bundle, and the service's own path is never asked
    // for.
    EXPECT_TRUE(m_icons.asked.contains(m_dir.filePath(QStringLiteral("Mail.app"))));
    EXPECT_TRUE(m_icons.asked.contains(m_dir.filePath(QStringLiteral("bin/curl"))));
    EXPECT_FALSE(m_icons.asked.contains(service));
}

TEST_F(PAConnectionTest, RowsOfOneProcessShareItsIconAndTheirOwnAddresses)
{
    // The rows made before the icon came all redraw with it; a later row of
    // the process has it at once. Another pid of the same program, or the
    // same pid under another user, is a process of its own.
    const QString tool = m_dir.filePath(QStringLiteral("bin/tool"));
    std::vector<std::unique_ptr<PAConnection>> early;
    std::vector<std::unique_ptr<QSignalSpy>> changes;
    // Three rows of one process (same path, pid 4321 and uid) that differ in their address, with
    // only the middle row blocked.
    for (int i = 0; i < 3; ++i) {
        early.push_back(make(tool, QStringLiteral("501"), i == 1, QString(), QString(),
                             QStringLiteral("10.0.0.%1").arg(i)));
        // Each spy is attached right after its row is made, before any event is processed, so it
        // catches the redraw that the icon's arrival causes.
        changes.push_back(std::make_unique<QSignalSpy>(early.back().get(), &PAConnection::changed));
    }
    // Waiting only for the last row is enough. The loop below then checks that the first two rows
    // got the icon and redrew too.
    ASSERT_TRUE(processEventsUntil([&] { return !early.back()->connImage().isNull(); }));
    for (size_t i = 0; i < early.size(); ++i) {
        EXPECT_FALSE(early[i]->connImage().isNull()) << i;
        EXPECT_GE(changes[i]->count(), 1) << i;
        EXPECT_EQ(early[i]->connIPAddress, QStringLiteral("10.0.0.%1").arg(i));
        EXPECT_EQ(early[i]->connIsBlocked, i == 1);
    }
    // A row made after the process's icon has arrived has it at once, without pumping events.
    EXPECT_FALSE(make(tool)->connImage().isNull());

    const auto otherUser = make(tool, QStringLiteral("0"));
    EXPECT_TRUE(otherUser->connIsRoot());
    EXPECT_FALSE(early.front()->connIsRoot());
    // Built directly with pid 99 and no look-ups started. It differs from the early rows only in
    // its pid and address.
    const auto otherPid = std::make_unique<PAConnection>(
        tool, QStringLiteral("10.0.0.9"), 443, 99, QStringLiteral("501"), false, QString(), QString(), false);
    EXPECT_EQ(otherPid->connRepresentedPID(), QStringLiteral("99"));
    EXPECT_EQ(early.front()->connRepresentedPID(), QStringLiteral("4321"));
}

TEST_F(PAConnectionTest, ShowsAddressesWithoutLookingUpWhileHostNamesAreOff)
{
    // showHostnames is shared state; SetUp's reset gives it back its usual value for the next
    // test.
    showHostnames = false;
    setNames(QStringLiteral("10.0.0.5"), {QStringLiteral("mail.example")});
    const auto connection = make(QStringLiteral("/x"));
    // Gives any look-up the chance to run, so that the zero count below means none was asked for.
    drainEvents();
    EXPECT_EQ(connection->connHostname, QStringLiteral("10.0.0.5"));
    connection->setConnHostname(QStringLiteral("stale.example"));
    // With host names off, updateRecord puts the address back over any stored host name.
    connection->updateRecord();
    EXPECT_EQ(connection->connHostname, QStringLiteral("10.0.0.5"));
    drainEvents();
    EXPECT_EQ(lookUps(), 0);
}

TEST_F(PAConnectionTest, HostNamesReplaceTheAddressWhenFound)
{
    // Two names are scripted, and the row takes the first one.
    setNames(QStringLiteral("10.0.0.5"), {QStringLiteral("mail.example"), QStringLiteral("alias.example")});
    const auto found = make(QStringLiteral("/x"));
    const auto unnamed = make(QStringLiteral("/x"), QStringLiteral("501"), false, QString(), QString(),
                              QStringLiteral("192.0.2.1"));
    QSignalSpy changed(found.get(), &PAConnection::changed);
    EXPECT_EQ(found->connHostname, QStringLiteral("10.0.0.5"));
    ASSERT_TRUE(processEventsUntil([&] { return found->connHostname == QStringLiteral("mail.example"); }));
    EXPECT_GE(changed.count(), 1);
    // Waits until both addresses have been looked up, then drains so the unnamed row's empty
    // answer has been applied.
    ASSERT_TRUE(processEventsUntil([&] { return lookUps() >= 2; }));
    drainEvents();
    EXPECT_EQ(unnamed->connHostname, QStringLiteral("192.0.2.1"));

    // Switched off and on again.
    showHostnames = false;
    // Switching host names off takes effect at once on updateRecord. Switching them back on brings
    // the name back only after events are processed.
    found->updateRecord();
    EXPECT_EQ(found->connHostname, QStringLiteral("10.0.0.5"));
    showHostnames = true;
    found->updateRecord();
    EXPECT_TRUE(processEventsUntil([&] { return found->connHostname == QStringLiteral("mail.example"); }));

    // resolveHostname() looks up on the calling thread and stores on the main one.
    setNames(QStringLiteral("192.0.2.1"), {QStringLiteral("late.example")});
    unnamed->resolveHostname();
    // The look-up has already run, but its result is not stored until the main thread processes
    // events.
    EXPECT_EQ(unnamed->connHostname, QStringLiteral("192.0.2.1"));
    drainEvents();
    EXPECT_EQ(unnamed->connHostname, QStringLiteral("late.example"));
}

TEST_F(PAConnectionTest, RowsOfOneAddressShareOneLookUpAtATime)
{
    // A busy log names one server many times while its name is still being
    // looked up: one look-up serves them all, and a later row asks again.
    setNames(QStringLiteral("10.0.0.5"), {QStringLiteral("mail.example")});
    std::vector<std::unique_ptr<PAConnection>> rows;
    // All fifty rows are made before any event is processed, so they are all made while the one
    // look-up for the address is still pending.
    for (int i = 0; i < 50; ++i)
        rows.push_back(make(QStringLiteral("/x")));
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(rows.begin(), rows.end(), [](const auto& row) {
            return row->connHostname == QStringLiteral("mail.example");
        });
    }));
    EXPECT_EQ(lookUps(), 1);
    // The earlier answer is not reused once its look-up has finished; a new row of the same
    // address causes a second look-up.
    const auto later = make(QStringLiteral("/x"));
    ASSERT_TRUE(processEventsUntil([&] { return later->connHostname == QStringLiteral("mail.example"); }));
    EXPECT_EQ(lookUps(), 2);
}

TEST_F(PAConnectionTest, AFloodOfNewAddressesQueuesNoMoreLookUpsThanTheBound)
{
    // A resolver that answers nothing for now: every look-up waits.
    m_hostNames.close();
    const auto address = [](int n) { return QStringLiteral("10.1.%1.%2").arg(n / 256).arg(n % 256); };
    constexpr int extra = 50;
    std::vector<std::unique_ptr<PAConnection>> rows;
    // Every address is new and the resolver is closed, so the waiting look-ups pile up to the
    // bound and the extra 50 are dropped.
    for (int n = 0; n < PAConnection::kMostAddressesWaiting + extra; ++n) {
        setNames(address(n), {QStringLiteral("host%1.example").arg(n)});
        rows.push_back(
            make(QStringLiteral("/x"), QStringLiteral("501"), false, QString(), QString(), address(n)));
    }
    // A row of an address already waiting still joins its look-up.
    rows.push_back(
        make(QStringLiteral("/x"), QStringLiteral("501"), false, QString(), QString(), address(0)));
    m_hostNames.open();
    // The last row shares address 0's look-up, so its name arriving shows that a joined row is
    // served too.
    ASSERT_TRUE(
        processEventsUntil([&] { return rows.back()->connHostname == QStringLiteral("host0.example"); }));
    // Waiting for the pools and then draining delivers every result before counting.
    m_queues.waitForDone();
    drainEvents();
    // Only the bound's number of addresses reached the resolver. The rows past the bound keep
    // showing their address.
    EXPECT_EQ(lookUps(), PAConnection::kMostAddressesWaiting);
    for (int n = 0; n < PAConnection::kMostAddressesWaiting + extra; ++n)
        ASSERT_EQ(rows[static_cast<size_t>(n)]->connHostname, n < PAConnection::kMostAddressesWaiting
                                                                  ? QStringLiteral("host%1.example").arg(n)
                                                                  : address(n))
            << n;

    // Once the queue has drained, a new address is looked up again.
    setNames(address(1100), {QStringLiteral("host1100.example")});
    const auto later =
        make(QStringLiteral("/x"), QStringLiteral("501"), false, QString(), QString(), address(1100));
    EXPECT_TRUE(
        processEventsUntil([&] { return later->connHostname == QStringLiteral("host1100.example"); }));
}

} // namespace
