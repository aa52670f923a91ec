#include "platform/NetworkLocations.h"

#include "support/PrivateBus.h"
#include "support/RootAndHomeFixture.h"
#include "support/StandInNetworkManager.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace {

QStringList described(const std::optional<QList<NetworkSet>>& sets)
{
    QStringList out;
    for (const NetworkSet& set : sets.value_or(QList<NetworkSet>{}))
        out << set.name + QLatin1Char('=') + set.setID;
    return out;
}

QDBusConnection connect(const PrivateBus& bus, const char* name)
{
    return QDBusConnection::connectToBus(QString::fromLatin1(bus.address()), QString::fromLatin1(name));
}

} // namespace

// Profiles come in NetworkManager's order, twins by name included; one
// without a name or a UUID is left out. The current one is the primary
// connection's profile, under the name its settings give now.
TEST(NetworkLocationsTest, NetworkManagerProfilesAndThePrimaryOne)
{
    PrivateBus bus(nullptr);
    ASSERT_TRUE(bus.isRunning());
    StandInNetworkManager manager(bus.address());
    ASSERT_TRUE(manager.isRunning());
    manager.setProfiles(
        {{"Office", "uuid-b"}, {"Home", "uuid-a"}, {"", "uuid-x"}, {"Home", "uuid-c"}, {"Cafe", ""}});
    NetworkManagerLocations locations(connect(bus, "locations-profiles"));
    EXPECT_TRUE(locations.isAvailable());

    EXPECT_EQ(described(locations.copyAll()), (QStringList{"Office=uuid-b", "Home=uuid-a", "Home=uuid-c"}));
    EXPECT_FALSE(locations.copyCurrent());
    EXPECT_FALSE(locations.currentSetID());

    manager.setPrimary("uuid-a");
    EXPECT_EQ(locations.currentSetID(), "uuid-a");
    ASSERT_TRUE(locations.copyCurrent());
    EXPECT_EQ(locations.copyCurrent()->setID, "uuid-a");
    EXPECT_EQ(locations.copyCurrent()->name, "Home");

    manager.setProfiles({{"Office", "uuid-b"}, {"At home", "uuid-a"}});
    EXPECT_EQ(locations.copyCurrent()->name, "At home");
    EXPECT_EQ(locations.copyCurrent()->setID, "uuid-a");

    // A primary connection whose profile cannot be described is no location.
    manager.setProfiles({{"", "uuid-a"}});
    EXPECT_FALSE(locations.copyCurrent());
    // Its ID is still the one in force, so a switch is not missed.
    EXPECT_EQ(locations.currentSetID(), "uuid-a");
}

TEST(NetworkLocationsTest, WithoutNetworkManagerNothingIsRead)
{
    PrivateBus bus(nullptr);
    ASSERT_TRUE(bus.isRunning());
    NetworkManagerLocations locations(connect(bus, "locations-alone"));
    EXPECT_FALSE(locations.isAvailable());
    EXPECT_FALSE(locations.copyAll());
    EXPECT_FALSE(locations.copyCurrent());
    EXPECT_FALSE(locations.currentSetID());
}

class FileNetworkLocationsTest : public RootAndHomeFixture
{
};

// The store at its usual place under the root, read afresh at each call.
TEST_F(FileNetworkLocationsTest, SetsInOrderAndTheCurrentOne)
{
    const QString path = rootPath("/etc/palisor/network-locations.plist");
    EXPECT_EQ(FileNetworkLocations::defaultPath(), path);
    FileNetworkLocations locations;
    EXPECT_FALSE(locations.copyAll());
    EXPECT_FALSE(locations.copyCurrent());

    const QVariantList sets{
        QVariantMap{{"Name", "Office"}, {"SetID", "B"}},
        QVariantMap{{"Name", "Home"}, {"SetID", "A"}},
        QVariantMap{{"Name", "No ID"}},
        QVariantMap{{"Name", 5}, {"SetID", "N"}},
        QString("not a set"),
        QVariantMap{{"Name", "Home"}, {"SetID", "C"}},
    };
    writePlist(path, QVariantMap{{"Sets", sets}, {"CurrentSet", "A"}});
    EXPECT_EQ(described(locations.copyAll()), (QStringList{"Office=B", "Home=A", "Home=C"}));
    ASSERT_TRUE(locations.copyCurrent());
    EXPECT_EQ(locations.copyCurrent()->setID, "A");
    EXPECT_EQ(locations.currentSetID(), "A");

    writePlist(path, QVariantMap{{"Sets", sets}, {"CurrentSet", "C"}}, true);
    EXPECT_EQ(locations.copyCurrent()->setID, "C");
    // A current ID naming no set, or none at all, is no current location.
    writePlist(path, QVariantMap{{"Sets", sets}, {"CurrentSet", "Z"}});
    EXPECT_FALSE(locations.copyCurrent());
    writePlist(path, QVariantMap{{"Sets", sets}});
    EXPECT_FALSE(locations.copyCurrent());
    writeText(path, "<plist><dict><key>Sets</key>");
    EXPECT_FALSE(locations.copyAll());
    writePlist(path, QVariantList{});
    EXPECT_FALSE(locations.copyAll());
}
