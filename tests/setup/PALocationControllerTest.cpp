#include "setup/PALocationController.h"

#include "core/SharedState.h"
#include "platform/NetworkLocations.h"
#include "platform/Reachability.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"
#include "support/ScriptedReachability.h"
#include "support/StandInNetworkManager.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

using namespace ReachabilityFlag;

namespace {

// A store the test switches by hand; none for a current set that cannot be read.
class SwitchedLocations : public NetworkLocations
{
public:
    std::optional<QList<NetworkSet>> copyAll() const override { return sets; }
    std::optional<NetworkSet> copyCurrent() const override { return current; }

    QList<NetworkSet> sets;
    std::optional<NetworkSet> current;
};

} // namespace

class PALocationControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        locationChangeArmed = false;
        m_observer = appNotificationCenter().addObserver(
            QStringLiteral("locationID"), [this](const NotificationCenter::Notification& notification) {
                EXPECT_EQ(notification.object, nullptr);
                posted << notification.userInfo.value(QStringLiteral("locationID")).toString();
            });
    }
    void TearDown() override
    {
        appNotificationCenter().removeObserver(m_observer);
        locationChangeArmed = false;
    }

    // A watcher on the scripted flags, woken as the composition root wakes it.
    std::unique_ptr<PALocationController> watcher(std::shared_ptr<NetworkLocations> locations)
    {
        auto controller = std::make_unique<PALocationController>(
            std::move(locations), [this] { return std::make_unique<Reachability>(flags.makeSource()); });
        controller->awakeFromNib();
        return controller;
    }

    // A change of the flags, and the answers it brings, all handled.
    void report(std::optional<ReachabilityFlags> value)
    {
        flags.change(value);
        drainEvents();
    }

    ScriptedReachability flags;
    QStringList posted;

private:
    NotificationCenter::ObserverToken m_observer = 0;
};

// The first report only notes the start-up location and arms; then A to B
// to A posts B once and A once, and reports that find the same set, even
// renamed, post nothing.
TEST_F(PALocationControllerTest, FirstReportArmsThenEachSwitchPostsOnce)
{
    auto store = std::make_shared<SwitchedLocations>();
    store->current = NetworkSet{"Home", "A"};
    auto controller = watcher(store);
    ASSERT_TRUE(controller->reachability());
    ASSERT_TRUE(processEventsUntil([&] { return locationChangeArmed; }));
    EXPECT_EQ(controller->currentStoredLocationID(), QStringList{"A"});
    EXPECT_TRUE(posted.isEmpty());

    report(reachable);
    EXPECT_TRUE(posted.isEmpty());
    store->current = NetworkSet{"Office", "B"};
    report(0);
    EXPECT_EQ(posted, QStringList{"B"});
    report(reachable);
    EXPECT_EQ(posted, QStringList{"B"});
    store->current = NetworkSet{"Bureau", "B"};
    report(reachable | isDirect);
    EXPECT_EQ(posted, QStringList{"B"});
    store->current = NetworkSet{"Home", "A"};
    report(reachable);
    EXPECT_EQ(posted, (QStringList{"B", "A"}));
    EXPECT_EQ(controller->currentStoredLocationID(), QStringList{"A"});
}

// A report whose current set cannot be read changes nothing; the next
// readable one is compared with the last one seen.
TEST_F(PALocationControllerTest, UnreadableCurrentSetIsNoSwitch)
{
    auto store = std::make_shared<SwitchedLocations>();
    auto controller = watcher(store);
    drainEvents();
    EXPECT_FALSE(locationChangeArmed);
    EXPECT_TRUE(controller->currentStoredLocationID().isEmpty());

    // The agent started offline: the first set seen is the start-up one.
    store->current = NetworkSet{"Home", "A"};
    report(reachable);
    EXPECT_TRUE(locationChangeArmed);
    EXPECT_TRUE(posted.isEmpty());

    store->current.reset();
    report(0);
    store->current = NetworkSet{"Office", "B"};
    report(reachable);
    EXPECT_EQ(posted, QStringList{"B"});
}

// Without a reachability watcher, or with one whose notifier cannot start,
// nothing is watched and nothing is ever posted.
TEST_F(PALocationControllerTest, NoWatcherNoPosts)
{
    auto store = std::make_shared<SwitchedLocations>();
    store->current = NetworkSet{"Home", "A"};
    PALocationController none(store, [] { return std::unique_ptr<Reachability>(); });
    none.awakeFromNib();
    EXPECT_FALSE(none.reachability());

    flags.state->refuseDelivery = true;
    auto stopped = watcher(store);
    ASSERT_TRUE(stopped->reachability());
    EXPECT_FALSE(stopped->reachability()->notifierRunning());
    store->current = NetworkSet{"Office", "B"};
    report(reachable);
    report(0);
    drainEvents();
    EXPECT_FALSE(locationChangeArmed);
    EXPECT_TRUE(posted.isEmpty());
}

// The listing's instances watch nothing, however long they live.
TEST_F(PALocationControllerTest, PlainInstanceWatchesNothing)
{
    Reachability::setSourceFactory(flags.factory());
    {
        PALocationController lister;
        EXPECT_FALSE(lister.reachability());
        drainEvents();
    }
    EXPECT_EQ(flags.state->sourcesMade, 0);
    Reachability::setSourceFactory({});
}

// Reports from another reachability object are not the watcher's.
TEST_F(PALocationControllerTest, OtherWatchersReportsAreIgnored)
{
    auto store = std::make_shared<SwitchedLocations>();
    store->current = NetworkSet{"Home", "A"};
    auto controller = watcher(store);
    ASSERT_TRUE(processEventsUntil([&] { return locationChangeArmed; }));
    store->current = NetworkSet{"Office", "B"};
    int dummy = 0;
    NotificationCenter::defaultCenter().post(ReachabilityChangedNotification, &dummy, {});
    EXPECT_TRUE(posted.isEmpty());
    report(reachable);
    EXPECT_EQ(posted, QStringList{"B"});
}

// The locations and the switch, read from NetworkManager.
TEST_F(PALocationControllerTest, LocationsFromNetworkManager)
{
    PrivateBus bus(nullptr);
    ASSERT_TRUE(bus.isRunning());
    StandInNetworkManager manager(bus.address());
    ASSERT_TRUE(manager.isRunning());
    manager.setProfiles({{"Office", "uuid-b"}, {"Home", "uuid-a"}, {"Home", "uuid-c"}});
    manager.setPrimary("uuid-a");
    auto locations = std::make_shared<NetworkManagerLocations>(QDBusConnection::connectToBus(
        QString::fromLatin1(bus.address()), QStringLiteral("location-controller")));

    auto controller = watcher(locations);
    const QList<PALocation> listed = controller->getLocations();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_TRUE(listed[0].isEqualToLocation(PALocation("Office", "uuid-b")));
    EXPECT_TRUE(listed[1].isEqualToLocation(PALocation("Home", "uuid-a")));
    EXPECT_TRUE(listed[2].isEqualToLocation(PALocation("Home", "uuid-c")));
    EXPECT_FALSE(listed[1].isEqualToLocation(listed[2]));
    EXPECT_FALSE(listed[1].isEqualToLocation(PALocation("home", "uuid-a")));
    ASSERT_TRUE(controller->getCurrentLocation());
    EXPECT_TRUE(controller->getCurrentLocation()->isEqualToLocation(PALocation("Home", "uuid-a")));

    ASSERT_TRUE(processEventsUntil([&] { return locationChangeArmed; }));
    // NetworkManager answers on its own time: each switch waits for its post.
    manager.setPrimary("");
    report(0);
    manager.setPrimary("uuid-c");
    report(reachable);
    ASSERT_TRUE(processEventsUntil([&] { return posted.size() == 1; }));
    manager.setPrimary("uuid-a");
    report(0);
    report(reachable);
    ASSERT_TRUE(processEventsUntil([&] { return posted.size() == 2; }));
    drainEvents();
    EXPECT_EQ(posted, (QStringList{"uuid-c", "uuid-a"}));
}

// A NetworkManager that keeps its answers never holds the main thread: the
// switch is posted once it answers, and a burst of reports meanwhile makes
// one more question, not one per report.
TEST_F(PALocationControllerTest, SlowNetworkManagerIsAskedWithoutWaiting)
{
    PrivateBus bus(nullptr);
    ASSERT_TRUE(bus.isRunning());
    StandInNetworkManager manager(bus.address());
    ASSERT_TRUE(manager.isRunning());
    manager.setProfiles({{"Office", "uuid-b"}, {"Home", "uuid-a"}});
    manager.setPrimary("uuid-a");
    auto locations = std::make_shared<NetworkManagerLocations>(QDBusConnection::connectToBus(
        QString::fromLatin1(bus.address()), QStringLiteral("location-controller-slow")));
    auto controller = watcher(locations);
    ASSERT_TRUE(processEventsUntil([&] { return locationChangeArmed; }));

    manager.hold(true);
    manager.setPrimary("uuid-b");
    const int asked = manager.questionsAsked();
    for (int i = 0; i < 10; ++i)
        flags.change(i % 2 ? reachable : 0);
    ASSERT_TRUE(processEventsUntil([&] { return manager.questionsWaiting() > 0; }));
    EXPECT_TRUE(posted.isEmpty());
    manager.hold(false);
    ASSERT_TRUE(processEventsUntil([&] { return !posted.isEmpty(); }));
    drainEvents();
    EXPECT_EQ(posted, QStringList{"uuid-b"});
    EXPECT_EQ(controller->currentStoredLocationID(), QStringList{"uuid-b"});
    // Two rounds of at most three questions (the owner, the primary
    // connection, its UUID).
    EXPECT_LE(manager.questionsAsked() - asked, 6);
}

TEST(PALocationTest, EqualOnlyWithNameAndID)
{
    PALocation location("Home", "A");
    EXPECT_TRUE(location.isEqualToLocation(PALocation("Home", "A")));
    EXPECT_FALSE(location.isEqualToLocation(PALocation("Home", "B")));
    EXPECT_FALSE(location.isEqualToLocation(PALocation("Office", "A")));
    location.setLocationName("Office");
    location.setLocationID("B");
    EXPECT_EQ(location.locationName(), "Office");
    EXPECT_EQ(location.locationID(), "B");
}
