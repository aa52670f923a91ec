/*
 * Tests how the Tolvane controller turns port texts and property-list records into TLService
 * objects, reads the service library from a file under the fixture's root, and takes
 * "updateServices" broadcasts into the shared tolvaneServices list. Broadcasts come from a
 * recording center or from a private D-Bus, where the controller also posts address lists to the
 * sibling program. The sibling counts as running only when a process of this user runs under an
 * expected path. Broadcast libraries are built on a two-worker pool and handed over on the main
 * thread in arrival order, so several cases wait on both the pool and the event loop.
 */
#include "daemonlink/PATolvaneController.h"

#include "core/SharedState.h"
#include "daemonlink/TLService.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DBusDistributedNotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "support/EventLoop.h"
#include "support/HostileInputs.h"
#include "support/PrivateBus.h"
#include "support/RecordingDistributedCenter.h"
#include "support/RootAndHomeFixture.h"
#include "support/SharedStateReset.h"
#include "support/SleepingChildren.h"
#include "support/ThreadGate.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

using Services = std::vector<std::shared_ptr<TLService>>;

// Builds one library record as the sibling writes it: class name TLService, the given name and
// ports, a description of the name plus " traffic", the "genericapp" image and the pass and block
// group lists.
QVariantMap serviceRecord(const QString& name, const QString& ports, const QVariantList& pass = {},
                          const QVariantList& block = {})
{
    return {{QStringLiteral("tolvaneClassName"), QStringLiteral("TLService")},
            {QStringLiteral("serviceName"), name},
            {QStringLiteral("servicePorts"), ports},
            {QStringLiteral("serviceDescription"), name + QStringLiteral(" traffic")},
            {QStringLiteral("serviceImage"), QStringLiteral("genericapp")},
            {QStringLiteral("serviceOutGroups"), pass},
            {QStringLiteral("serviceOutGroupsBlock"), block}};
}

QStringList namesOf(const Services& services)
{
    QStringList names;
    for (const auto& service : services)
        names << service->serviceName();
    return names;
}

// A service with only ports set, for membership checks.
TLService withPorts(const QStringList& ports)
{
    return TLService(QStringLiteral("s"), QString(), ports, QIcon(), QIcon());
}

// The same picture: Resources::image() hands out one icon per name.
bool sameImage(const QIcon& a, const QIcon& b)
{
    // A null icon is refused, so two missing images never count as the same picture.
    return !a.isNull() && a.cacheKey() == b.cacheKey();
}

} // namespace

// Commas and runs of blanks split entries, and every range joint ("-", "<>", "><", "::" or ":")
// becomes a single colon; the result is one space-separated text.
TEST(PATolvaneServices, PortsTextsBecomeEntries)
{
    const struct
    {
        const char* text;
        QStringList entries;
    } cases[] = {
        {"80,443", {"80", "443"}},
        {"20, 21", {"20", "21"}},
        {"80 443", {"80", "443"}},
        {"  80    443  ", {"80", "443"}},
        {"1000:2000", {"1000:2000"}},
        {"6000-6010", {"6000:6010"}},
        {"6000 <> 6010", {"6000:6010"}},
        {"6000<>6010", {"6000:6010"}},
        {"6000 >< 6010", {"6000:6010"}},
        {"6000><6010", {"6000:6010"}},
        {"6000::6010", {"6000:6010"}},
        // A range written with blanks around its joint stays one range.
        {"6000 - 6010", {"6000:6010"}},
        {"6000 -6010", {"6000:6010"}},
        {"6000 : 6010", {"6000:6010"}},
        {"22, 6000 - 6010,8080", {"22", "6000:6010", "8080"}},
    };
    for (const auto& [text, entries] : cases) {
        SCOPED_TRACE(text);
        const QString normalized = PATolvaneController::normalizedPorts(QLatin1String(text));
        // Splitting on blanks while skipping empty parts undoes the normalized text's separators,
        // whatever padding it keeps.
        EXPECT_EQ(normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts), entries);
    }
}

// Ranges include both ends (6000 and 6010 are in, 6011 is not), leading zeros are read as a
// number, and a sign, a name, an open end, a third part or a number too long for the type never
// matches. A bad entry does not hide a good one after it, and no entries contain nothing.
TEST(PATolvaneServices, APortIsInAServiceByOneOfItsEntries)
{
    const struct
    {
        QStringList ports;
        qint64 port;
        bool contained;
    } cases[] = {
        {{"6000:6010"}, 6005, true},  {{"6000:6010"}, 6000, true},
        {{"6000:6010"}, 6010, true},  {{"6000:6010"}, 6011, false},
        {{"6000:6010"}, 5999, false}, {{"80", "443"}, 443, true},
        {{"80", "443"}, 8080, false}, {{"1000:2000"}, 1500, true},
        {{"0080"}, 80, true},         {{""}, 0, false},
        {{"+80"}, 80, false},         {{"http"}, 80, false},
        {{":80"}, 80, false},         {{"80:"}, 80, false},
        {{"70:90:100"}, 80, false},   {{"99999999999999999999"}, 80, false},
        {{"x", "80"}, 80, true},      {{}, 80, false},
    };
    for (const auto& [ports, port, contained] : cases) {
        SCOPED_TRACE(ports.join(QLatin1Char('|')).toStdString() + " " + std::to_string(port));
        EXPECT_EQ(PATolvaneController::serviceContainsPort(withPorts(ports), port), contained);
    }
}

// The TLGroup record is skipped, so six services remain, in record order.
TEST(PATolvaneServices, RecordsBecomeServicesWithTitlesAndStatus)
{
    const QVariantList records{
        serviceRecord(QStringLiteral("web browsing"), QStringLiteral("80,443"), {QStringLiteral("Everyone")}),
        QVariantMap{{QStringLiteral("tolvaneClassName"), QStringLiteral("TLGroup")},
                    {QStringLiteral("serviceName"), QStringLiteral("a group")}},
        serviceRecord(QStringLiteral("MAIL sending"), QStringLiteral("25 587"),
                      {QStringLiteral("Office"), QStringLiteral("Everyone")}),
        serviceRecord(QStringLiteral("x11"), QStringLiteral("6000 - 6010"), {}, {QStringLiteral("Everyone")}),
        serviceRecord(QStringLiteral("ntp"), QStringLiteral("123")),
        serviceRecord(QStringLiteral("mixed"), QStringLiteral("1"), {QStringLiteral("Everyone")},
                      {QStringLiteral("Guests")}),
        serviceRecord(QStringLiteral("numbered groups"), QStringLiteral("2"), {42LL}),
    };
    const Services services = PATolvaneController::getServices(records);
    ASSERT_EQ(namesOf(services),
              (QStringList{"web browsing", "MAIL sending", "x11", "ntp", "mixed", "numbered groups"}));

    // Titles capitalize each word and lowercase the rest: "MAIL sending" becomes "Mail Sending".
    EXPECT_EQ(services[0]->serviceTitle(), "Web Browsing");
    EXPECT_EQ(services[1]->serviceTitle(), "Mail Sending");
    EXPECT_EQ(services[0]->servicePorts(), (QStringList{"80", "443"}));
    EXPECT_EQ(services[2]->servicePorts(), QStringList{"6000:6010"});
    EXPECT_EQ(services[0]->serviceDescription(), "web browsing traffic");
    EXPECT_TRUE(sameImage(services[0]->serviceImage(), Resources::image(QStringLiteral("genericapp"))));

    // "Everyone" only among passed groups gives passedup, only among blocked gives blockedup;
    // another group beside it, groups on both sides, or a numbered group gives yellowup; no groups
    // at all leaves the service unmanaged and without status image.
    const struct
    {
        bool managed;
        const char* status;
    } expected[] = {{true, "passedup"}, {true, "yellowup"}, {true, "blockedup"},
                    {false, nullptr},   {true, "yellowup"}, {true, "yellowup"}};
    for (size_t i = 0; i < services.size(); ++i) {
        SCOPED_TRACE(services[i]->serviceName().toStdString());
        EXPECT_EQ(services[i]->serviceIsManaged(), expected[i].managed);
        if (expected[i].status)
            EXPECT_TRUE(sameImage(services[i]->serviceOutboundStatusImage(),
                                  Resources::image(QLatin1String(expected[i].status))));
        else
            EXPECT_TRUE(services[i]->serviceOutboundStatusImage().isNull());
    }
}

// A record is dropped when it is no map, lacks the class name, has a non-text name or ports, or
// has an empty name or ports with no entry left after separators are removed.
TEST(PATolvaneServices, RecordsThatAreNoServicesAreSkipped)
{
    QVariantMap untyped = serviceRecord(QStringLiteral("untyped"), QStringLiteral("1"));
    untyped.remove(QStringLiteral("tolvaneClassName"));
    QVariantMap numberName = serviceRecord(QStringLiteral("n"), QStringLiteral("1"));
    numberName.insert(QStringLiteral("serviceName"), 7LL);
    QVariantMap listPorts = serviceRecord(QStringLiteral("list ports"), QString());
    listPorts.insert(QStringLiteral("servicePorts"), QVariantList{80LL});
    // Kept because its name and ports are valid; its description of the wrong type becomes empty
    // text, an image name that is a path yields no icon, and groups given as text instead of a
    // list leave it unmanaged.
    QVariantMap oddValues = serviceRecord(QStringLiteral("odd values"), QStringLiteral("53"));
    oddValues.insert(QStringLiteral("serviceDescription"), QVariantList{});
    oddValues.insert(QStringLiteral("serviceImage"), QStringLiteral("../../../etc/passwd"));
    oddValues.insert(QStringLiteral("serviceOutGroups"), QStringLiteral("Everyone"));

    const QVariantList records{
        QStringLiteral("not a record"),
        untyped,
        numberName,
        listPorts,
        serviceRecord(QString(), QStringLiteral("80")),
        serviceRecord(QStringLiteral("no ports"), QString()),
        serviceRecord(QStringLiteral("only separators"), QStringLiteral(" , ,")),
        oddValues,
    };
    const Services services = PATolvaneController::getServices(records);
    ASSERT_EQ(namesOf(services), QStringList{"odd values"});
    EXPECT_EQ(services[0]->serviceDescription(), QString());
    EXPECT_TRUE(services[0]->serviceImage().isNull());
    EXPECT_FALSE(services[0]->serviceIsManaged());
}

class PATolvaneControllerTest : public RootAndHomeFixture
{
protected:
    // The base sets up the root and home directories before shared state is reset; teardown undoes
    // them in reverse order.
    void SetUp() override
    {
        RootAndHomeFixture::SetUp();
        resetSharedState();
    }
    void TearDown() override
    {
        resetSharedState();
        RootAndHomeFixture::TearDown();
    }

    QString libraryPath() const { return rootPath(QLatin1String(PATolvaneController::kLibraryPath)); }

    // A broadcast library is built on the pool: waits until it is handed over.
    void waitForTaking()
    {
        // Waiting for the pool first lets every build finish; draining events then runs the
        // hand-over it queued to the main thread.
        m_work.waitForDone();
        drainEvents();
    }

    // Two workers, so the ordering case below can hold the whole pool with two blocked jobs.
    ConcurrentQueue m_work{QStringLiteral("services test work"), 2};
};

// The library is taken only from a top-level array: a missing file, a dictionary or truncated XML
// all give no services, while XML and binary forms read alike.
TEST_F(PATolvaneControllerTest, TheLibraryFileIsReadFromTheRootAndOnlyWhenItIsOne)
{
    EXPECT_TRUE(PATolvaneController::loadAllServicesFromTolvanePlist().empty()) << "no file";

    const QVariantList records{serviceRecord(QStringLiteral("web"), QStringLiteral("80,443")),
                               serviceRecord(QStringLiteral("ssh"), QStringLiteral("22"))};
    for (const bool binary : {false, true}) {
        writePlist(libraryPath(), records, binary);
        EXPECT_EQ(namesOf(PATolvaneController::loadAllServicesFromTolvanePlist()),
                  (QStringList{"web", "ssh"}));
    }
    writePlist(libraryPath(), QVariantMap{{QStringLiteral("services"), records}});
    EXPECT_TRUE(PATolvaneController::loadAllServicesFromTolvanePlist().empty()) << "a dictionary";
    writeText(libraryPath(), "<plist><array><dict>");
    EXPECT_TRUE(PATolvaneController::loadAllServicesFromTolvanePlist().empty()) << "a broken file";

    // Another program writes the file: a bomb of shared arrays is refused
    // without building it.
    writeText(libraryPath(), HostileInputs::binaryBomb());
    // Peak resident memory is measured around the load, so a bomb that got built would show as
    // growth above the allowance.
    const qint64 before = HostileInputs::peakResidentBytes();
    EXPECT_TRUE(PATolvaneController::loadAllServicesFromTolvanePlist().empty());
    EXPECT_LT(HostileInputs::peakResidentBytes() - before, HostileInputs::kMemoryAllowance);
}

// Each kind of file or non-file that can be planted at the path must give no services and return,
// except a regular file, which gives "web".
TEST_F(PATolvaneControllerTest, WhatElseCanLieAtTheLibraryPathIsNeverWaitedOnOrReadPastItsBound)
{
    const QByteArray library = PropertyList::toData(
        QVariantList{serviceRecord(QStringLiteral("web"), QStringLiteral("80"))}, PropertyList::Format::Xml);
    for (const HostileInputs::PlantedKind& planted : HostileInputs::plantedKinds()) {
        // Root reads a file that no one else may.
        if (planted.kind == HostileInputs::FileKind::Unreadable ||
            planted.kind == HostileInputs::FileKind::OverLongLine)
            continue;
        SCOPED_TRACE(planted.name);
        // Removing both a file and a directory clears whatever the previous kind left, so each
        // kind is planted on an empty path.
        QFile::remove(libraryPath());
        QDir(libraryPath()).removeRecursively();
        ASSERT_TRUE(HostileInputs::plantFile(libraryPath(), planted.kind, library,
                                             PATolvaneController::kLargestLibrary, 1 << 20));
        const bool regular = planted.kind == HostileInputs::FileKind::Regular;
        EXPECT_EQ(namesOf(PATolvaneController::loadAllServicesFromTolvanePlist()),
                  regular ? QStringList{"web"} : QStringList{});
    }
}

// With the interaction switch off and no alert open, the controller still loads the file on wake
// and still takes broadcasts.
TEST_F(PATolvaneControllerTest, ABroadcastLibraryIsTakenWhenItComesAlertOrNot)
{
    writePlist(libraryPath(), QVariantList{serviceRecord(QStringLiteral("web"), QStringLiteral("80"))});
    ScopedRecordingDistributedCenter center;
    // The switch is off and no alert is open: the library is read and the
    // broadcasts are listened for all the same.
    enableTolvaneInteraction = false;
    isNotifyWindowOpen = false;
    auto controller = std::make_unique<PATolvaneController>(m_work);
    controller->awakeFromNib();
    EXPECT_EQ(namesOf(tolvaneServices), QStringList{"web"});

    const QVariantList update{serviceRecord(QStringLiteral("ssh"), QStringLiteral("22")),
                              serviceRecord(QStringLiteral("dns"), QStringLiteral("53"))};
    // A broadcast from the object "zz.tolvane.palisor" with a list under "services" replaces the
    // list once its build is handed over.
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"),
                                 {{QStringLiteral("services"), update}});
    waitForTaking();
    EXPECT_EQ(namesOf(tolvaneServices), (QStringList{"ssh", "dns"}));

    // Another sender's object, or no list of services: nothing changes.
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.other"),
                                 {{QStringLiteral("services"), QVariantList{}}});
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"));
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"),
                                 {{QStringLiteral("services"), QStringLiteral("ssh")}});
    waitForTaking();
    EXPECT_EQ(namesOf(tolvaneServices), (QStringList{"ssh", "dns"}));
    // An empty library is a library.
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"),
                                 {{QStringLiteral("services"), QVariantList{}}});
    waitForTaking();
    EXPECT_TRUE(tolvaneServices.empty());

    // Waking again does not listen twice; the controller's end stops it.
    controller->initTolvaneInteraction();
    controller.reset();
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"),
                                 {{QStringLiteral("services"), update}});
    waitForTaking();
    // The broadcast after destruction is not taken, so the list remains the file's "web".
    EXPECT_EQ(namesOf(tolvaneServices), QStringList{"web"});
}

// Copies of sleep run under lookalike paths, as another user, and under the expected path; only
// the last, while it runs, makes checkTolvane true.
TEST_F(PATolvaneControllerTest, TheSiblingRunsOnlyUnderItsExactName)
{
    EXPECT_FALSE(PATolvaneController::checkTolvane());
    {
        SleepingChildren lookalikes;
        lookalikes.run(
            SleepingChildren::copyOfSleep(rootPath("/Applications/Tolvane 2.app/Contents/MacOS/Tolvane 2")));
        lookalikes.run(SleepingChildren::copyOfSleep(rootPath("/usr/bin/tolvane")));
        lookalikes.run(SleepingChildren::copyOfSleep(rootPath("/usr/bin/TolvaneHelper")));
        EXPECT_FALSE(PATolvaneController::checkTolvane());
    }
    // Running a copy as nobody needs root, so that check is made only when the test runs as root.
    if (geteuid() == 0) {
        SleepingChildren otherUsers;
        ASSERT_GT(otherUsers.runAsNobody(SleepingChildren::copyOfSleep(
                      rootPath("/Applications/Tolvane.app/Contents/MacOS/Tolvane"))),
                  0);
        EXPECT_FALSE(PATolvaneController::checkTolvane()) << "another user's sibling";
    }
    {
        SleepingChildren sibling;
        sibling.run(
            SleepingChildren::copyOfSleep(rootPath("/Applications/Tolvane.app/Contents/MacOS/Tolvane")));
        EXPECT_TRUE(PATolvaneController::checkTolvane());
    }
    EXPECT_FALSE(PATolvaneController::checkTolvane()) << "once it has ended";
}

// The sibling hears the agent on the bus, and the agent hears the sibling's
// library there.
TEST_F(PATolvaneControllerTest, OnABusAddressesReachTheSiblingAndItsLibraryComesBack)
{
    // Two centers share a private bus: the agent's is made the default so the controller posts
    // through it, and the scope guard clears that default however the case ends.
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    DBusDistributedNotificationCenter agentCenter;
    DistributedNotificationCenter::setDefaultCenter(&agentCenter);
    const auto restore = qScopeGuard([] { DistributedNotificationCenter::setDefaultCenter(nullptr); });
    DBusDistributedNotificationCenter sibling;
    QList<DistributedNotificationCenter::Notification> heard;
    for (const char* name : {"PblacklistIPs", "PaddToGroup"})
        sibling.addObserver(QLatin1String(name), QString(),
                            [&](const DistributedNotificationCenter::Notification& n) { heard << n; });
    // Flushing sends the sibling's observer registrations to the bus before anything is posted.
    sibling.flush();

    // With no sibling process, sendAddresses reports failure and posts nothing, which the single
    // heard notification below confirms.
    EXPECT_FALSE(PATolvaneController::sendAddresses(QStringLiteral("PblacklistIPs"), {"10.1.2.3"}));
    SleepingChildren running;
    running.run(SleepingChildren::copyOfSleep(rootPath("/opt/tolvane/Tolvane")));
    // With a copy running under "/opt/tolvane/Tolvane", the post goes out under object
    // "zz.tolvane" with the addresses as a list in userInfo.
    EXPECT_TRUE(PATolvaneController::sendAddresses(QStringLiteral("PaddToGroup"), {"10.1.2.3", "10.9.9.9"}));
    agentCenter.flush();
    ASSERT_TRUE(processEventsUntil([&] { return !heard.isEmpty(); }));
    drainEvents();
    ASSERT_EQ(heard.size(), 1) << "nothing was posted while the sibling was not running";
    EXPECT_EQ(heard[0].name, "PaddToGroup");
    EXPECT_EQ(heard[0].object, "zz.tolvane");
    EXPECT_EQ(heard[0].userInfo,
              (QVariantMap{{QStringLiteral("addresses"), QVariantList{"10.1.2.3", "10.9.9.9"}}}));

    PATolvaneController controller(m_work);
    // Waking registers the controller's observer; the flush lets that registration reach the bus
    // before the sibling posts.
    controller.awakeFromNib();
    agentCenter.flush();
    sibling.postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"),
                                 {{QStringLiteral("services"),
                                   QVariantList{serviceRecord(QStringLiteral("ssh"), QStringLiteral("22"))}}},
                                 DistributedNotificationCenter::DeliverImmediately |
                                     DistributedNotificationCenter::PostToAllSessions);
    EXPECT_TRUE(processEventsUntil([] { return tolvaneServices.size() == 1; }));
    EXPECT_EQ(namesOf(tolvaneServices), QStringList{"ssh"});
}

// A large library of our own user's is built away from the main thread and
// handed over in the order the broadcasts came: while the pool is busy the
// list stays as it was, and a library that a later one overtook never comes
// back over it.
TEST_F(PATolvaneControllerTest, BroadcastLibrariesAreBuiltOnThePoolAndTakenInOrder)
{
    ScopedRecordingDistributedCenter center;
    PATolvaneController controller(m_work);
    controller.awakeFromNib();
    QVariantList large;
    // Port text runs 1, 2, ... up to 20000 (i % 65535 + 1), so every record is valid and kept.
    for (int i = 0; i < 20000; ++i)
        large.append(serviceRecord(QStringLiteral("large %1").arg(i), QString::number(i % 65535 + 1),
                                   {QStringLiteral("Everyone")}));
    const QVariantList small{serviceRecord(QStringLiteral("ssh"), QStringLiteral("22"))};
    int updates = 0;
    // Counts hand-overs, to show that an overtaken library is never announced.
    QObject::connect(&controller, &PATolvaneController::servicesUpdated, [&] { ++updates; });

    // Both workers held: nothing of the broadcasts can be built but on the
    // main thread.
    ThreadGate gate;
    // Both workers are parked in the gate, and waitForWaiting(2) makes sure they are before
    // anything is posted.
    for (int i = 0; i < 2; ++i)
        m_work.async([&gate] { gate.pass(); });
    ASSERT_TRUE(gate.waitForWaiting(2));
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"),
                                 {{QStringLiteral("services"), large}});
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"),
                                 {{QStringLiteral("services"), small}});
    // Events run while the pool is blocked, so any service here would mean a library was built on
    // the main thread.
    drainEvents();
    EXPECT_TRUE(tolvaneServices.empty()) << "built on the main thread";
    gate.open();
    waitForTaking();
    EXPECT_EQ(namesOf(tolvaneServices), QStringList{"ssh"});
    // Only the small library may be announced; the large one, overtaken by it, is never handed
    // over.
    EXPECT_LE(updates, 1);

    // One after the other, each is taken, the last one stays.
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"),
                                 {{QStringLiteral("services"), large}});
    waitForTaking();
    // Taken alone, the large library arrives whole, in record order, with its image and the
    // passedup status that "Everyone" as its only passed group gives.
    ASSERT_EQ(tolvaneServices.size(), 20000u);
    EXPECT_EQ(tolvaneServices.front()->serviceName(), QStringLiteral("large 0"));
    EXPECT_TRUE(
        sameImage(tolvaneServices.front()->serviceImage(), Resources::image(QStringLiteral("genericapp"))));
    EXPECT_TRUE(sameImage(tolvaneServices.front()->serviceOutboundStatusImage(),
                          Resources::image(QStringLiteral("passedup"))));
    // Posted back to back, the large build may finish last, yet the small one, posted later, must
    // stay.
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"),
                                 {{QStringLiteral("services"), large}});
    center->postNotificationName(QStringLiteral("updateServices"), QStringLiteral("zz.tolvane.palisor"),
                                 {{QStringLiteral("services"), small}});
    waitForTaking();
    EXPECT_EQ(namesOf(tolvaneServices), QStringList{"ssh"});
}
