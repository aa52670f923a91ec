#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "core/SharedState.h"
#include "platform/NetworkLocations.h"
#include "platform/Reachability.h"
#include "setup/PALocationController.h"
#include "support/EventLoop.h"
#include "support/RootAndHomeFixture.h"
#include "support/ScriptedCommandRunner.h"
#include "support/ScriptedReachability.h"
#include "support/SharedStateReset.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

class LocationWatchTest : public RootAndHomeFixture
{
protected:
    void SetUp() override
    {
        RootAndHomeFixture::SetUp();
        resetSharedState();
        locationChangeArmed = false;
        m_runnerScope = std::make_unique<ScopedCommandRunner>(m_runner);
        Reachability::setSourceFactory(flags.factory());
    }
    void TearDown() override
    {
        m_interface.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Reachability::setSourceFactory({});
        locationChangeArmed = false;
        resetSharedState();
        m_runnerScope.reset();
        RootAndHomeFixture::TearDown();
    }

    void setCurrent(const QString& id)
    {
        const QVariantList sets{QVariantMap{{"Name", "Home"}, {"SetID", "A"}},
                                QVariantMap{{"Name", "Office"}, {"SetID", "B"}}};
        writePlist(FileNetworkLocations::defaultPath(), QVariantMap{{"Sets", sets}, {"CurrentSet", id}});
    }

    ScriptedReachability flags;
    ScriptedCommandRunner m_runner;
    std::unique_ptr<ScopedCommandRunner> m_runnerScope;
    std::unique_ptr<MainInterface> m_interface;
};

// The agent watches the location from its start, once the daemon's socket is
// open and before any window has been opened: the start-up location arms the
// watcher and a switch is posted.
TEST_F(LocationWatchTest, WatchingStartsWithTheAgent)
{
    // The agent reads the system's locations, which are the test's file only
    // where NetworkManager does not run.
    if (NetworkManagerLocations().isAvailable())
        GTEST_SKIP() << "this machine's NetworkManager lists the locations";
    setCurrent("A");
    QStringList posted;
    const auto token = appNotificationCenter().addObserver(
        QStringLiteral("locationID"), [&](const NotificationCenter::Notification& notification) {
            posted << notification.userInfo.value(QStringLiteral("locationID")).toString();
        });
    m_interface = std::make_unique<MainInterface>();
    // Nothing is asked of the network before the daemon's socket is open.
    drainEvents();
    EXPECT_FALSE(m_interface->locationController()->reachability());
    EXPECT_EQ(flags.state->sourcesMade, 0);
    emit m_interface->appDelegate()->started();
    ASSERT_TRUE(m_interface->locationController()->reachability());
    EXPECT_TRUE(m_interface->locationController()->reachability()->notifierRunning());
    ASSERT_TRUE(processEventsUntil([] { return locationChangeArmed; }));
    EXPECT_TRUE(posted.isEmpty());

    setCurrent("B");
    flags.change(ReachabilityFlag::reachable);
    ASSERT_TRUE(processEventsUntil([&] { return !posted.isEmpty(); }));
    EXPECT_EQ(posted, QStringList{"B"});
    appNotificationCenter().removeObserver(token);
}
