/*
 * Tests of the D-Bus notification centre, each run against a dbus-daemon the test starts itself,
 * whose address is put in PALISOR_DBUS_ADDRESS before any centre is built. Centres register
 * observers with addObserver, post with postNotificationName or postNotificationData, and flush.
 * Observers are called only while the Qt event loop runs, so each test pumps events through
 * waitUntil until what it expects has arrived. Raw QDBusConnection senders act as other processes
 * on the bus and emit the Post signal themselves, with any bytes as the userInfo. The cases cover
 * delivery with types intact, name and object matching, hostile and oversized userInfos, the size
 * bound on both sides, posts from other users and a bus that cannot be reached.
 */
#include "platform/DBusDistributedNotificationCenter.h"

#include "platform/PropertyList.h"
#include "support/CapturedLog.h"
#include "support/HostileInputs.h"
#include "support/Privileges.h"
#include "support/ScopedEnvironmentVariable.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

namespace {

using Notification = DistributedNotificationCenter::Notification;

// Pumps events in slices of up to 20 ms until done() holds or the deadline passes. The result
// comes from one last call to done(), so a condition met during the final slice still counts as
// success.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A "Post" as any other process on the bus may send it.
bool sendPost(QDBusConnection& connection, const QString& name, const QByteArray& userInfo)
{
    // Path, interface and member must be the ones the centre listens on, or the signal is never
    // matched.
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/zz/tolvane/DistributedNotifications"),
                                                     QStringLiteral("zz.tolvane.DistributedNotifications"),
                                                     QStringLiteral("Post"));
    // Arguments go in the order the centre reads them: name, object, then the userInfo as a raw
    // byte array that need not be a property list.
    signal << name << QStringLiteral("agent") << userInfo;
    // True only means the message was queued on this connection, not that any centre received it.
    return connection.send(signal);
}

// A dbus-daemon of the test's own, so nothing reaches the real buses.
class PrivateBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // --print-address writes the bus address on stdout. --nofork keeps the daemon a child of
        // this QProcess, so TearDown can kill it.
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000)) << "dbus-daemon did not start";
        // Waits up to 5 s for a whole line; if none comes, readLine returns nothing and the next
        // assertion fails the test.
        QDeadlineTimer deadline(5000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        // trimmed drops the trailing newline, so the address can be used as an environment value
        // as it stands.
        m_address = m_daemon.readLine().trimmed();
        ASSERT_FALSE(m_address.isEmpty()) << "dbus-daemon printed no address";
    }

    void TearDown() override
    {
        // Killed after each test, so the next test gets a fresh bus with no names or match rules
        // left over.
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    QProcess m_daemon;
    QByteArray m_address;
};

TEST_F(PrivateBusTest, PostReachesObserversWithTypesIntactAndMatchesObject)
{
    // Set before the centres are constructed, since they are built while the variable holds the
    // private bus's address.
    ScopedEnvironmentVariable bus("PALISOR_DBUS_ADDRESS", m_address);
    DBusDistributedNotificationCenter poster;
    DBusDistributedNotificationCenter listener;
    const QString name = QStringLiteral("zz.tolvane.test.changed");

    QList<Notification> heardByPoster;
    QList<Notification> heardByListener;
    int heardForOtherObject = 0;
    // The poster observes its own name and object, so a centre hears its own posts.
    poster.addObserver(name, QStringLiteral("agent"), [&](const Notification& n) { heardByPoster << n; });
    // Empty name and object match every post: the listener expects both the unwatched and the
    // watched one, two in all.
    listener.addObserver(QString(), QString(), [&](const Notification& n) { heardByListener << n; });
    listener.addObserver(name, QStringLiteral("someone else"),
                         [&](const Notification&) { ++heardForOtherObject; });

    // 64-bit integers, a bool, a non-ASCII string and a list of dictionaries. The typeId checks
    // below prove these come back as LongLong and Bool after the round trip, not as other types.
    const QVariantMap userInfo{
        {QStringLiteral("count"), 42LL},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("path"), QStringLiteral("/Applications/Ünïcode.app")},
        {QStringLiteral("rules"),
         QVariantList{QVariantMap{{QStringLiteral("port"), 443LL}, {QStringLiteral("allow"), false}},
                      QVariantMap{{QStringLiteral("port"), 80LL}, {QStringLiteral("allow"), true}}}},
    };
    // The bus takes the listener's names before the poster's posts, which
    // travel on another connection.
    listener.flush();
    // Signals arrive in the order sent: the unwatched name comes first, so it
    // would already have been delivered when the watched one is.
    poster.postNotificationName(QStringLiteral("zz.tolvane.test.unwatched"), QStringLiteral("nobody"));
    poster.postNotificationName(name, QStringLiteral("agent"), userInfo,
                                DistributedNotificationCenter::PostToAllSessions);
    // Sends what is queued before the wait starts.
    poster.flush();

    // The poster hears only its watched name (1); the listener hears both posts (2).
    ASSERT_TRUE(waitUntil([&] { return heardByPoster.size() == 1 && heardByListener.size() == 2; }));
    EXPECT_EQ(heardForOtherObject, 0);
    EXPECT_EQ(heardByListener[0].name, QStringLiteral("zz.tolvane.test.unwatched"));
    EXPECT_TRUE(heardByListener[0].userInfo.isEmpty());
    // The poster's copy and the listener's copy must each be equal to the map that was sent.
    for (const Notification& n : {heardByPoster[0], heardByListener[1]}) {
        EXPECT_EQ(n.name, name);
        EXPECT_EQ(n.object, QStringLiteral("agent"));
        EXPECT_EQ(n.userInfo, userInfo);
        EXPECT_EQ(n.userInfo.value(QStringLiteral("count")).typeId(), QMetaType::LongLong);
        EXPECT_EQ(n.userInfo.value(QStringLiteral("enabled")).typeId(), QMetaType::Bool);
        const QVariantList rules = n.userInfo.value(QStringLiteral("rules")).toList();
        ASSERT_EQ(rules.size(), 2);
        EXPECT_EQ(rules[0].toMap().value(QStringLiteral("allow")).typeId(), QMetaType::Bool);
        EXPECT_EQ(rules[0].toMap().value(QStringLiteral("port")).typeId(), QMetaType::LongLong);
    }

    // Another process's signal whose userInfo is not a plist dictionary is
    // still delivered, without the userInfo.
    QDBusConnection raw =
        QDBusConnection::connectToBus(QString::fromUtf8(m_address), QStringLiteral("raw-sender"));
    ASSERT_TRUE(raw.isConnected());
    // Plain text that is no plist, and a valid binary plist whose top is a list rather than a
    // dictionary.
    const QByteArray badUserInfos[] = {QByteArray("not a plist"),
                                       PropertyList::toData(QVariantList{1}, PropertyList::Format::Binary)};
    for (const QByteArray& bytes : badUserInfos)
        ASSERT_TRUE(sendPost(raw, name, bytes));
    // The poster had one post already; three means both raw posts reached it, since sendPost also
    // uses "agent" as the object.
    ASSERT_TRUE(waitUntil([&] { return heardByPoster.size() == 3; }));
    EXPECT_TRUE(heardByPoster[1].userInfo.isEmpty());
    EXPECT_TRUE(heardByPoster[2].userInfo.isEmpty());
    // Closes the named connection that connectToBus opened.
    QDBusConnection::disconnectFromBus(QStringLiteral("raw-sender"));
}

// Any process on the bus may post: the bombs and the deep nesting arrive as
// userInfos, to a centre that observes the name, which hears the post without
// its userInfo, built from nothing; a userInfo past the largest any peer
// sends is not read, and said once. A centre that observes other names is
// not even brought them.
TEST_F(PrivateBusTest, HostileUserInfosAreRefusedAndOversizedOnesDroppedUnread)
{
    ScopedEnvironmentVariable bus("PALISOR_DBUS_ADDRESS", m_address);
    DBusDistributedNotificationCenter observing;
    DBusDistributedNotificationCenter other;
    const QString name = QStringLiteral("zz.tolvane.test.hostile");
    QList<Notification> heard;
    observing.addObserver(name, QString(), [&](const Notification& n) { heard << n; });
    int heardByOther = 0;
    other.addObserver(QStringLiteral("zz.tolvane.test.other"), QString(),
                      [&](const Notification&) { ++heardByOther; });
    // Flushed before the raw sender posts, so the bus knows both centres' names by the time the
    // signals go out.
    observing.flush();
    other.flush();
    QDBusConnection raw =
        QDBusConnection::connectToBus(QString::fromUtf8(m_address), QStringLiteral("hostile-sender"));
    ASSERT_TRUE(raw.isConnected());
    // A dictionary at the top, so only the bound refuses it.
    QByteArray oversized =
        PropertyList::toData(QVariantMap{{QStringLiteral("padding"),
                                          QByteArray(DistributedNotificationCenter::kMaxUserInfoBytes, 'x')}},
                             PropertyList::Format::Binary);
    const QByteArray hostile[] = {HostileInputs::binaryBomb(), HostileInputs::nestedBinaryArrays(100000),
                                  HostileInputs::nestedXmlArrays(1000000)};

    CapturedLog log;
    const qint64 before = HostileInputs::peakResidentBytes();
    for (const QByteArray& userInfo : hostile)
        ASSERT_TRUE(sendPost(raw, name, userInfo));
    // A longer wait than the default, since the nested inputs are large messages.
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 3; }, 20000));
    EXPECT_LT(HostileInputs::peakResidentBytes() - before, HostileInputs::kMemoryAllowance);
    ASSERT_TRUE(sendPost(raw, name, oversized));
    ASSERT_TRUE(sendPost(raw, name, oversized));
    // Five is the three hostile posts plus the two oversized ones, each delivered with an empty
    // userInfo.
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 5; }, 20000));
    for (const Notification& n : heard) {
        EXPECT_EQ(n.name, name);
        EXPECT_TRUE(n.userInfo.isEmpty());
    }
    // Each unreadable one is said once; the oversized pair once.
    EXPECT_EQ(log.count(QStringLiteral("unreadable userInfo")), 3);
    // The message names the bound in bytes, so the count matches only the log of the oversized
    // pair.
    EXPECT_EQ(log.count(QStringLiteral("more than %1").arg(DistributedNotificationCenter::kMaxUserInfoBytes)),
              1);
    EXPECT_EQ(heardByOther, 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("hostile-sender"));
}

// One bound both ways: a post past it is refused and logged, and later posts
// still go out; a userInfo that fits it is read whole on the other side.
TEST_F(PrivateBusTest, UserInfoBoundHoldsBothWays)
{
    // The bound is inclusive: exactly limit bytes fits, and one byte more does not.
    constexpr qsizetype limit = DistributedNotificationCenter::kMaxUserInfoBytes;
    EXPECT_TRUE(DistributedNotificationCenter::userInfoFits(limit));
    EXPECT_FALSE(DistributedNotificationCenter::userInfoFits(limit + 1));

    ScopedEnvironmentVariable bus("PALISOR_DBUS_ADDRESS", m_address);
    DBusDistributedNotificationCenter poster;
    DBusDistributedNotificationCenter listener;
    QList<Notification> heard;
    listener.addObserver(QString(), QString(), [&](const Notification& n) { heard << n; });
    listener.flush();
    // The largest dictionary that fits: its padding and a few bytes of plist.
    const QByteArray padding(limit - 64, 'p');
    const QByteArray largest =
        PropertyList::toData(QVariantMap{{QStringLiteral("p"), padding}}, PropertyList::Format::Binary);
    ASSERT_TRUE(DistributedNotificationCenter::userInfoFits(largest.size()));
    ASSERT_GT(largest.size(), limit - 128);
    CapturedLog log;
    // Raw bytes one past the bound are refused on the posting side and logged; the centre stays
    // usable for the next post.
    poster.postNotificationData(QStringLiteral("zz.tolvane.test.large"), QStringLiteral("agent"),
                                QByteArray(limit + 1, '\0'),
                                DistributedNotificationCenter::PostToAllSessions);
    // Posted after the refused one: if that one had gone out, it would have arrived first.
    poster.postNotificationData(QStringLiteral("zz.tolvane.test.largest"), QStringLiteral("agent"), largest,
                                DistributedNotificationCenter::PostToAllSessions);
    poster.flush();
    // Waits for the first delivery, then requires it to be the only one, so the oversized post
    // never reached the bus.
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }, 20000));
    EXPECT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.at(0).name, QStringLiteral("zz.tolvane.test.largest"));
    EXPECT_EQ(heard.at(0).userInfo.value(QStringLiteral("p")).toByteArray(), padding);
    // The poster logs the refused name and its exact size of limit + 1.
    EXPECT_EQ(log.count(QStringLiteral("\"zz.tolvane.test.large\" is %1 bytes, more than the bus carries")
                            .arg(limit + 1)),
              1)
        << log.messages().join('\n').toStdString();
    // The receiving side never logged an oversized userInfo, so the largest one was read whole.
    EXPECT_EQ(log.count(QStringLiteral("more than %1; delivered without it").arg(limit)), 0);
}

// Every user may post on the system bus; only our own user's and root's
// posts are heard. Another user's is dropped unread, and said once.
TEST(DBusDistributedNotificationCenterTest, PostsOfOtherUsersAreDroppedAndSaidOnce)
{
    // Only root can start the poster as another user.
    if (geteuid() != 0)
        GTEST_SKIP() << "posting as another user needs root";
    // A bus that lets any user on, as the system bus does.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // Takes the standard session configuration and adds a default policy letting every user
    // connect.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                 "<policy context=\"default\"><allow user=\"*\"/></policy></busconfig>\n");
    config.close();
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address")});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    QDeadlineTimer started(5000);
    while (!daemon.canReadLine() && !started.hasExpired())
        daemon.waitForReadyRead(100);
    const QByteArray address = daemon.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());

    ScopedEnvironmentVariable bus("PALISOR_DBUS_ADDRESS", address);
    DBusDistributedNotificationCenter center;
    QList<Notification> heard;
    // Observes one name with any object, so both the stranger's posts and our own would match.
    center.addObserver(QStringLiteral("updateServices"), QString(),
                       [&](const Notification& n) { heard << n; });
    center.flush();

    const QByteArray userInfo = PropertyList::toData(
        QVariantMap{{QStringLiteral("services"), QVariantList{}}}, PropertyList::Format::Binary);
    QStringList bytes;
    // dbus-send takes a byte array as comma-separated decimal values, one per byte.
    for (const char byte : userInfo)
        bytes << QString::number(quint8(byte));
    // A stranger that posts and leaves at once, twice.
    const auto postAsNobody = [&] {
        QProcess poster;
        // Runs in the child before dbus-send starts; if dropping privileges fails, exit code 126
        // makes the post count as failed.
        poster.setChildProcessModifier([] {
            if (!dropPrivilegesToNobody())
                _exit(126);
        });
        poster.start(QStringLiteral("dbus-send"),
                     {QStringLiteral("--bus=") + QString::fromUtf8(address), QStringLiteral("--type=signal"),
                      QStringLiteral("/zz/tolvane/DistributedNotifications"),
                      QStringLiteral("zz.tolvane.DistributedNotifications.Post"),
                      QStringLiteral("string:updateServices"), QStringLiteral("string:stranger"),
                      QStringLiteral("array:byte:") + bytes.join(QLatin1Char(','))});
        // Succeeds only when dbus-send ends normally with code 0 within 10 s.
        return poster.waitForFinished(10000) && poster.exitStatus() == QProcess::NormalExit &&
               poster.exitCode() == 0;
    };
    CapturedLog log;
    ASSERT_TRUE(postAsNobody());
    ASSERT_TRUE(postAsNobody());
    QDBusConnection own =
        QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("own-sender"));
    ASSERT_TRUE(own.isConnected());
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/zz/tolvane/DistributedNotifications"),
                                                     QStringLiteral("zz.tolvane.DistributedNotifications"),
                                                     QStringLiteral("Post"));
    signal << QStringLiteral("updateServices") << QStringLiteral("own") << userInfo;
    // Sent from this process's own user, so this post should be heard.
    ASSERT_TRUE(own.send(signal));
    // Posts are read in the order they came: once ours is heard, the
    // stranger's have been dealt with.
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }));
    // One more pass of events, so any late delivery of a stranger's post would show in the count.
    QCoreApplication::processEvents();
    ASSERT_EQ(heard.size(), 1);
    // The one post heard is ours, identified by its object.
    EXPECT_EQ(heard.at(0).object, QStringLiteral("own"));
    EXPECT_TRUE(heard.at(0).userInfo.contains(QStringLiteral("services")));
    EXPECT_EQ(log.count(QStringLiteral("\"updateServices\" from")), 1)
        << log.messages().join('\n').toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("own-sender"));

    // Root and our own uid are accepted; another uid such as 65534 is refused.
    EXPECT_TRUE(DBusDistributedNotificationCenter::acceptsSender(0));
    EXPECT_TRUE(DBusDistributedNotificationCenter::acceptsSender(getuid()));
    EXPECT_FALSE(DBusDistributedNotificationCenter::acceptsSender(65534));
    // This daemon is not a fixture's, so it is killed and reaped here.
    daemon.kill();
    daemon.waitForFinished(5000);
}

TEST(DBusDistributedNotificationCenterTest, UnreachableBusIsLoggedOnceAndPostsAreDropped)
{
    // A fresh directory in which the no-bus socket never exists, so connecting to the bus has to
    // fail.
    QTemporaryDir dir(QStringLiteral("/tmp/palisor-nobus-XXXXXX"));
    ScopedEnvironmentVariable bus("PALISOR_DBUS_ADDRESS", "unix:path=" + dir.path().toUtf8() + "/no-bus");

    // The centre's log goes to stderr, which is captured here to count its lines.
    testing::internal::CaptureStderr();
    {
        // An inner scope, so the centre is destroyed before capture ends and anything it logs
        // while being destroyed is counted too.
        DBusDistributedNotificationCenter center;
        int heard = 0;
        center.addObserver(QString(), QString(), [&](const Notification&) { ++heard; });
        // Posts with and without a userInfo, one of them to all sessions; each is dropped without
        // reaching the observer.
        center.postNotificationName(QStringLiteral("zz.tolvane.test.first"), QString(),
                                    {{QStringLiteral("a"), 1}});
        center.postNotificationName(QStringLiteral("zz.tolvane.test.second"), QString(), {},
                                    DistributedNotificationCenter::PostToAllSessions);
        center.flush();
        QCoreApplication::processEvents();
        // Not even the centre's own posts reach its observer without a bus.
        EXPECT_EQ(heard, 0);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Counts every occurrence of the centre's log prefix, so a second line from any of the calls
    // above fails the test.
    for (size_t at = log.find("DistributedNotificationCenter:"); at != std::string::npos;
         at = log.find("DistributedNotificationCenter:", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

} // namespace
