#include "platform/Reachability.h"

#include "support/EventLoop.h"
#include "support/PrivateBus.h"
#include "support/ScriptedReachability.h"
#include "support/StandInNetworkManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ostream>

namespace {

using namespace ReachabilityFlag;

struct Posts
{
    explicit Posts(NotificationCenter& center, const void* sender = nullptr)
        : m_center(center)
    {
        m_token = center.addObserver(ReachabilityChangedNotification, sender, nullptr,
                                     [this](const NotificationCenter::Notification& notification) {
                                         objects.push_back(notification.object);
                                         onMainThread.push_back(QThread::currentThread() ==
                                                                QCoreApplication::instance()->thread());
                                     });
    }
    ~Posts() { m_center.removeObserver(m_token); }

    std::vector<const void*> objects;
    std::vector<bool> onMainThread;

private:
    NotificationCenter& m_center;
    NotificationCenter::ObserverToken m_token;
};

std::unique_ptr<Reachability> scripted(const ScriptedReachability& script)
{
    return std::make_unique<Reachability>(script.makeSource());
}

} // namespace

struct FlagCase
{
    std::optional<ReachabilityFlags> flags;
    bool onDevice;
    bool reachable;
    bool viaWiFi;
    NetworkStatus status;
    const char* statusText;
    const char* description;
};

// Named by the description it expects, so the case's name is the same in
// every build (the default print shows the bytes of its pointers).
static void PrintTo(const FlagCase& c, std::ostream* out)
{
    *out << '"' << c.description << '"';
}

class ReachabilityFlagsTest : public ::testing::TestWithParam<FlagCase>
{
};

// The tests, the status and the ten-character text for one set of flags.
TEST_P(ReachabilityFlagsTest, TestsStatusAndDescription)
{
    const FlagCase& c = GetParam();
    ScriptedReachability script;
    script.state->flags = c.flags;
    Reachability reachability(script.makeSource());
    reachability.isRunningOnDevice = c.onDevice;
    EXPECT_EQ(reachability.isReachable(), c.reachable);
    EXPECT_EQ(reachability.isReachableViaWiFi(), c.viaWiFi);
    EXPECT_FALSE(reachability.isReachableViaWWAN());
    EXPECT_EQ(reachability.currentNetworkStatus(), c.status);
    EXPECT_EQ(reachability.currentReachabilityString(), QString::fromLatin1(c.statusText));
    EXPECT_EQ(reachability.description(), QString::fromLatin1(c.description));
    EXPECT_EQ(reachability.description().size(), 10);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ReachabilityFlagsTest,
    ::testing::Values(
        FlagCase{0x0, true, false, false, NetworkStatus::notReachable, "No Connection", "-- -------"},
        FlagCase{reachable, true, true, true, NetworkStatus::reachableViaWiFi, "WiFi", "-R -------"},
        // Connection required alone still passes; with a transient connection it does not.
        FlagCase{reachable | connectionRequired, true, true, true, NetworkStatus::reachableViaWiFi, "WiFi",
                 "-R c------"},
        FlagCase{reachable | connectionRequired | transientConnection, true, false, true,
                 NetworkStatus::notReachable, "No Connection", "-R ct-----"},
        FlagCase{reachable | isDirect, true, true, true, NetworkStatus::reachableViaWiFi, "WiFi",
                 "-R ------d"},
        FlagCase{reachable | isDirect, false, true, true, NetworkStatus::reachableViaWiFi, "WiFi",
                 "XR ------d"},
        FlagCase{interventionRequired | connectionOnTraffic | connectionOnDemand | isLocalAddress, true,
                 false, false, NetworkStatus::notReachable, "No Connection", "-- --iCDl-"},
        // Flags that cannot be read count as none.
        FlagCase{std::nullopt, true, false, false, NetworkStatus::notReachable, "No Connection",
                 "-- -------"},
        FlagCase{std::nullopt, false, false, false, NetworkStatus::notReachable, "No Connection",
                 "X- -------"}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return "Case" + std::to_string(info.index); });

TEST(ReachabilityTest, StatusTextsAndTrafficOrDemand)
{
    EXPECT_EQ(networkStatusDescription(NetworkStatus::notReachable), "No Connection");
    EXPECT_EQ(networkStatusDescription(NetworkStatus::reachableViaWiFi), "WiFi");
    EXPECT_EQ(networkStatusDescription(NetworkStatus::reachableViaWWAN), "Cellular");
    EXPECT_TRUE(Reachability::isConnectionOnTrafficOrDemand(connectionOnTraffic));
    EXPECT_TRUE(Reachability::isConnectionOnTrafficOrDemand(connectionOnDemand | reachable));
    EXPECT_FALSE(
        Reachability::isConnectionOnTrafficOrDemand(reachable | connectionRequired | interventionRequired));
}

// The first report comes after starting, on the main thread; a report with
// the flags of the last one calls and posts nothing; each other one calls
// the closure that fits and posts with the instance as the object.
TEST(ReachabilityTest, ReportsChangesOnceEachOnTheMainThread)
{
    ScriptedReachability script;
    script.state->flags = reachable;
    NotificationCenter center;
    auto reachability = scripted(script);
    reachability->notificationCenter = &center;
    QStringList calls;
    reachability->whenReachable = [&](Reachability& r) { calls << (&r == reachability.get() ? "up" : "?"); };
    reachability->whenUnreachable = [&](Reachability& r) {
        calls << (&r == reachability.get() ? "down" : "?");
    };
    Posts posts(center, reachability.get());

    EXPECT_FALSE(reachability->startNotifier());
    EXPECT_TRUE(reachability->notifierRunning());
    EXPECT_TRUE(posts.objects.empty()); // not inside startNotifier()
    ASSERT_TRUE(processEventsUntil([&] { return posts.objects.size() == 1; }));
    // Starting again changes nothing and makes no second first report.
    EXPECT_FALSE(reachability->startNotifier());

    script.change(reachable);
    script.change(0);
    script.change(0);
    script.change(reachable | connectionRequired | transientConnection);
    script.change(reachable | isDirect);
    drainEvents();
    EXPECT_EQ(calls, (QStringList{"up", "down", "down", "up"}));
    ASSERT_EQ(posts.objects.size(), 4u);
    for (std::size_t i = 0; i < posts.objects.size(); ++i) {
        EXPECT_EQ(posts.objects[i], reachability.get());
        EXPECT_TRUE(posts.onMainThread[i]);
    }
}

// Stopping keeps the last flags: a restart reports only when they changed.
TEST(ReachabilityTest, RestartReportsOnlyChangedFlags)
{
    ScriptedReachability script;
    NotificationCenter center;
    auto reachability = scripted(script);
    reachability->notificationCenter = &center;
    Posts posts(center);
    ASSERT_FALSE(reachability->startNotifier());
    ASSERT_TRUE(processEventsUntil([&] { return posts.objects.size() == 1; }));

    reachability->stopNotifier();
    EXPECT_FALSE(reachability->notifierRunning());
    EXPECT_FALSE(script.state->delivering);
    script.change(reachable); // nobody listens
    ASSERT_FALSE(reachability->startNotifier());
    ASSERT_TRUE(processEventsUntil([&] { return posts.objects.size() == 2; }));

    reachability->stopNotifier();
    ASSERT_FALSE(reachability->startNotifier());
    drainEvents();
    EXPECT_EQ(posts.objects.size(), 2u);
}

// A first report still queued when the watcher goes is dropped.
TEST(ReachabilityTest, DestroyedBeforeItsFirstReportPostsNothing)
{
    ScriptedReachability script;
    NotificationCenter center;
    Posts posts(center);
    {
        auto reachability = scripted(script);
        reachability->notificationCenter = &center;
        ASSERT_FALSE(reachability->startNotifier());
    }
    EXPECT_FALSE(script.state->delivering);
    EXPECT_FALSE(script.state->callback);
    drainEvents();
    EXPECT_TRUE(posts.objects.empty());
}

TEST(ReachabilityTest, CreationFailuresNameWhatWasTried)
{
    ScriptedReachability script;
    Reachability::setSourceFactory(script.factory(false));
    std::optional<ReachabilityError> error;

    EXPECT_FALSE(Reachability::reachabilityForInternetConnection(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ReachabilityError::Kind::failedToCreateWithAddress);
    EXPECT_EQ(error->address.sin_family, AF_INET);
    EXPECT_EQ(error->address.sin_port, 0);
    EXPECT_EQ(error->address.sin_addr.s_addr, htonl(0x00000000));

    EXPECT_FALSE(Reachability::reachabilityForLocalWiFi(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->address.sin_addr.s_addr, htonl(0xA9FE0000)); // 169.254.0.0

    EXPECT_FALSE(Reachability::withHostname(QStringLiteral("example.org"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ReachabilityError::Kind::failedToCreateWithHostname);
    EXPECT_EQ(error->hostname, "example.org");

    Reachability::setSourceFactory(script.factory());
    EXPECT_TRUE(Reachability::reachabilityForInternetConnection(&error));
    EXPECT_FALSE(error);
    Reachability::setSourceFactory({});
}

// A notifier that cannot start is left stopped, and says why.
TEST(ReachabilityTest, StartFailuresLeaveTheNotifierStopped)
{
    for (const bool refuseCallback : {true, false}) {
        ScriptedReachability script;
        script.state->refuseCallback = refuseCallback;
        script.state->refuseDelivery = !refuseCallback;
        NotificationCenter center;
        Posts posts(center);
        auto reachability = scripted(script);
        reachability->notificationCenter = &center;
        const std::optional<ReachabilityError> error = reachability->startNotifier();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, refuseCallback ? ReachabilityError::Kind::unableToSetCallback
                                              : ReachabilityError::Kind::unableToSetDispatchQueue);
        EXPECT_FALSE(reachability->notifierRunning());
        EXPECT_FALSE(script.state->callback);
        drainEvents();
        EXPECT_TRUE(posts.objects.empty());
    }
}

// The system's own source: where no network information backend loads, the
// creation fails as for an address; where one does, its first report comes
// on the main thread with the flags it reads.
TEST(ReachabilityTest, SystemSourceReportsOrFailsToCreate)
{
    std::optional<ReachabilityError> error;
    auto reachability = Reachability::reachabilityForInternetConnection(&error);
    if (!reachability) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, ReachabilityError::Kind::failedToCreateWithAddress);
        return;
    }
    NotificationCenter center;
    reachability->notificationCenter = &center;
    Posts posts(center, reachability.get());
    EXPECT_FALSE(reachability->startNotifier());
    ASSERT_TRUE(processEventsUntil([&] { return posts.objects.size() == 1; }));
    EXPECT_TRUE(posts.onMainThread.front());
    EXPECT_EQ(reachability->description().size(), 10);
}

// NetworkManager as the source: a NetworkManager that keeps its answers holds
// neither the making, the start nor the main thread, and its answer is
// reported when it comes. A burst of changes while it is slow is asked about
// once more, not once per change, and the last state is what is reported.
TEST(ReachabilityTest, NetworkManagerSourceNeverWaitsForAnswers)
{
    PrivateBus bus(nullptr);
    ASSERT_TRUE(bus.isRunning());
    StandInNetworkManager manager(bus.address());
    ASSERT_TRUE(manager.isRunning());
    manager.hold(true);
    const QDBusConnection client =
        QDBusConnection::connectToBus(QString::fromLatin1(bus.address()), QStringLiteral("reachability-nm"));
    auto reachability = std::make_unique<Reachability>(networkManagerReachabilitySource(client));
    NotificationCenter center;
    reachability->notificationCenter = &center;
    Posts posts(center, reachability.get());
    EXPECT_FALSE(reachability->startNotifier());
    ASSERT_TRUE(
        processEventsUntil([&] { return manager.questionsWaiting() > 0 && posts.objects.size() == 1; }));
    EXPECT_FALSE(reachability->isReachable());

    manager.hold(false);
    ASSERT_TRUE(processEventsUntil([&] { return reachability->isReachable(); }));
    EXPECT_EQ(posts.objects.size(), 2u);
    EXPECT_TRUE(posts.onMainThread.back());

    struct Step
    {
        uint state;
        uint connectivity;
        const char* description;
    };
    // State to flags: site only, local only, disconnected, and the internet
    // behind a portal.
    for (const Step& step : {Step{60, 4, "-R ------d"}, Step{50, 4, "-- -----l-"}, Step{20, 1, "-- -------"},
                             Step{70, 2, "-R --i----"}}) {
        manager.hold(true);
        const int asked = manager.questionsAsked();
        for (int i = 0; i < 20; ++i)
            manager.setState(i % 2 ? 20 : 70);
        manager.setConnectivity(step.connectivity);
        manager.setState(step.state);
        ASSERT_TRUE(processEventsUntil([&] { return manager.questionsWaiting() > 0; }));
        manager.hold(false);
        ASSERT_TRUE(processEventsUntil([&] { return reachability->description() == step.description; }))
            << step.description << " " << reachability->description().toStdString();
        drainEvents();
        // One question in flight, one more for what came meanwhile, each of
        // a property or two; 43 signals came.
        EXPECT_LE(manager.questionsAsked() - asked, 8) << step.description;
    }
}
