/*
 * Tests for the configuration writer: `writeConf(path, encode, send)` and `sendConf()`. A fixture
 * fills the shared app, exclusion and record lists, the editor controllers and the preference
 * globals. The tests then read back what was written or posted: the plain property list, the
 * encoded wrapper, the daemon post, and the rule set posted as raw bytes. The last tests use a
 * private bus to check that a configuration over `kMaxUserInfoBytes` is refused or reported, with
 * alerts and log lines counted.
 */
#include "app/MainInterface.h"
#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/DBusDistributedNotificationCenter.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"
#include "ruleeditors/PAManagedRecordsController.h"
#include "support/CapturedLog.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"
#include "support/widgets/AgentFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Builds on `AgentFixture`, which supplies the controller, configuration, notification center,
// alerts and temporary root paths used below.
class ConfigurationWriterTest : public AgentFixture
{
protected:
    // Adds an app to both `sharedAppsLibrary` and the apps library controller, so the writer and
    // the editors see the same object. `state` becomes the app's rule, and `state == 1` is passed
    // as the fourth constructor flag.
    std::shared_ptr<PAApplication> addApp(const QString& name, qint64 state, const QStringList& matches = {},
                                          bool timed = false)
    {
        auto app = std::make_shared<PAApplication>(name, QStringList{name + QStringLiteral(".app/")}, true,
                                                   state == 1, QStringLiteral("/Applications/") + name);
        app->setRule(state);
        app->setAppMatches(matches);
        app->setAppHasTimer(timed);
        sharedAppsLibrary.push_back(app);
        controller().appsLibraryController->addObject(app);
        return app;
    }

    // A model with one of everything the writer treats apart.
    void buildModel()
    {
        // Rule 4 with two match strings; the plain file must keep both entries in `appMatches`.
        addApp(QStringLiteral("Mail.app"), 4,
               {QStringLiteral("@10.0.0.0/8"), QStringLiteral("#_range1:1024")});
        // A timed app, left out of the plain file but still sent in the rule set.
        addApp(QStringLiteral("Timed.app"), 0, {}, true);
        // Rule 1, so the flag `state == 1` is true here and false for the other two apps.
        addApp(QStringLiteral("Blocked.app"), 1);
        // The two true flags make this a built-in exclusion: the file test leaves it out, while
        // the rule set sends it.
        exclusionsList.push_back(
            std::make_shared<PAExclusion>(QStringLiteral("/usr/bin/whois"), 0, true, true));
        exclusionsList.push_back(std::make_shared<PAExclusion>(QStringLiteral("/opt/tools"), 1, true, false));
        exclusionsList.push_back(
            std::make_shared<PAExclusion>(QStringLiteral("/Applications"), 0, false, false));
        // Five records, one per type used (0, 1, 16, 2, 3), with alternating rules.
        for (const auto& [text, type, rule] :
             std::initializer_list<std::tuple<const char*, int, int>>{{"10.1.2.3", 0, 1},
                                                                      {"192.168.0.0/16", 1, 0},
                                                                      {"fe80::/10", 16, 1},
                                                                      {"443", 2, 0},
                                                                      {"1000:2000", 3, 1}}) {
            // Each record goes into both `recordsList` and the editor controller. The rule-set
            // test relies on the two holding the same five until it adds one to the editor only.
            auto record = std::make_shared<PAManagedRecords>(QLatin1String(text), type, rule);
            recordsList.push_back(record);
            m_interface->recordsController()->recordsLibraryController->addObject(record);
        }
        // Preference globals whose types are checked after a round trip: double, string and bool,
        // with the version copied into the encoded wrapper.
        notificationsTimeOut = 45.0;
        quietMaxTime = 120.0;
        soundName = QStringLiteral("Glass");
        enableNotifications = true;
        configurationVersion = QStringLiteral("1.0.0");
    }

    // Maps each entry to its class-name key. A non-map entry or a missing key gives an empty
    // string, so an unexpected shape shows up as a mismatch.
    static QStringList kinds(const QVariantList& array)
    {
        QStringList result;
        for (const QVariant& record : array)
            result << record.toMap().value(QStringLiteral("PalisorClassName")).toString();
        return result;
    }
};

// Order is preferences, exclusions, records, then apps. With 2 exclusions and 5 records, records
// sit at indices 3 to 7 and apps at 8 and 9, so the timed app and the built-in exclusion are
// absent.
TEST_F(ConfigurationWriterTest, PlainFileHoldsEveryKindInOrderWithTypesAndLeavesOutBuiltInsAndTimedApps)
{
    buildModel();
    const QString path = rootPath(QStringLiteral("/plain"));
    ASSERT_TRUE(configuration().writeConf(path, false, false));

    const QByteArray bytes = readText(path);
    EXPECT_TRUE(bytes.startsWith("<?xml")) << "plain files are XML property lists";
    const auto read = PropertyList::fromData(bytes);
    ASSERT_TRUE(read.has_value());
    const QVariantList array = read->toList();
    EXPECT_EQ(kinds(array), (QStringList{"PAPreferences", "PAExclusion", "PAExclusion", "PAManagedRecords",
                                         "PAManagedRecords", "PAManagedRecords", "PAManagedRecords",
                                         "PAManagedRecords", "PAApplication", "PAApplication"}));

    const QVariantMap preferences = array.at(0).toMap();
    // 29 keys, including defaults such as `notificationWindowHeight2` that `buildModel` never
    // sets.
    EXPECT_EQ(preferences.size(), 29);
    // Types must survive the round trip: doubles stay `Double`, integers `LongLong` and flags
    // `Bool`.
    EXPECT_EQ(preferences.value("notificationsTimeOut").typeId(), QMetaType::Double);
    EXPECT_EQ(preferences.value("notificationDefaultTime").typeId(), QMetaType::LongLong);
    EXPECT_EQ(preferences.value("enableNotifications").typeId(), QMetaType::Bool);
    EXPECT_EQ(preferences.value("notificationWindowHeight2").toDouble(), 175.0);
    EXPECT_EQ(preferences.value("soundName").toString(), "Glass");

    EXPECT_EQ(array.at(1).toMap().value("path").toString(), "/opt/tools");
    EXPECT_EQ(array.at(1).toMap().value("hardcoded").typeId(), QMetaType::Bool);
    // Index 5 is the third record (3 + 2), the one with type 16.
    EXPECT_EQ(array.at(5).toMap().value("record").toString(), "fe80::/10");
    EXPECT_EQ(array.at(5).toMap().value("type").toLongLong(), 16);
    const QVariantMap mail = array.at(8).toMap();
    EXPECT_EQ(mail.value("appName").toString(), "Mail.app");
    EXPECT_EQ(mail.value("appIsBlockedOrAllowed").typeId(), QMetaType::LongLong);
    EXPECT_EQ(mail.value("appMatches").toList().size(), 2);
    EXPECT_EQ(array.at(9).toMap().value("appName").toString(), "Blocked.app");
}

TEST_F(ConfigurationWriterTest, EmptyModelWritesOnlyThePreferences)
{
    // Only a built-in exclusion exists, so nothing but the preferences entry may appear.
    exclusionsList.push_back(std::make_shared<PAExclusion>(QStringLiteral("/usr/bin/whois"), 0, true, true));
    const QString path = rootPath(QStringLiteral("/empty"));
    ASSERT_TRUE(configuration().writeConf(path, false, false));
    const auto read = PropertyList::readFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(kinds(read->toList()), QStringList{"PAPreferences"});
}

// Encoding wraps everything in a single map whose payload is a keyed archive of the same 10
// entries the plain file holds.
TEST_F(ConfigurationWriterTest, EncodedFileIsOneWrapperHoldingAKeyedArchive)
{
    buildModel();
    const QString path = rootPath(QStringLiteral("/encoded"));
    ASSERT_TRUE(configuration().writeConf(path, true, false));
    const auto read = PropertyList::readFile(path);
    ASSERT_TRUE(read.has_value());
    const QVariantList file = read->toList();
    ASSERT_EQ(file.size(), 1);
    const QVariantMap wrapper = file.at(0).toMap();
    EXPECT_EQ(wrapper.value("PalisorClassName").toString(), "PalisorConfiguration");
    EXPECT_EQ(wrapper.value("PalisorVersion").toString(), "1.0.0");
    const auto archived = PropertyList::fromData(wrapper.value("PalisorConfiguration").toByteArray());
    ASSERT_TRUE(archived.has_value());
    // The payload is first parsed as a plain property list to check the archiver key, then
    // unarchived for the entry count.
    EXPECT_EQ(archived->toMap().value("$archiver").toString(), "NSKeyedArchiver");
    const auto records = KeyedArchive::unarchive(wrapper.value("PalisorConfiguration").toByteArray());
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(records->toList().size(), 10);
    // With `send` false, nothing is posted.
    EXPECT_TRUE(postsNamed(QStringLiteral("writePalisorConfiguration")).isEmpty());
}

TEST_F(ConfigurationWriterTest, SendingToTheDaemonPostsTheWrapperAndWritesNoFile)
{
    buildModel();
    const QString path = rootPath(QStringLiteral("/_"));
    // Encoded and sent: the wrapper is posted with options 3, and the path is never created.
    ASSERT_TRUE(configuration().writeConf(path, true, true));
    EXPECT_FALSE(QFile::exists(path));
    const auto posts = postsNamed(QStringLiteral("writePalisorConfiguration"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.at(0).object, "zz.palisor.writePalisorConfiguration");
    EXPECT_EQ(posts.at(0).options, 3);
    EXPECT_EQ(posts.at(0).userInfo.value("PalisorClassName").toString(), "PalisorConfiguration");
    EXPECT_EQ(posts.at(0).userInfo.value("PalisorConfiguration").typeId(), QMetaType::QByteArray);

    // Without encoding, sending means nothing: the plain array is written.
    m_center->clear();
    ASSERT_TRUE(configuration().writeConf(path, false, true));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(m_center->posts().isEmpty());
}

TEST_F(ConfigurationWriterTest, WritingTwiceGivesEqualArraysAndStoresTheLabelColours)
{
    buildModel();
    // `labelColor2` is set before writing; the write stores it in user defaults as four RGBA
    // doubles.
    labelColor2() = QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1.0f);
    const QString first = rootPath(QStringLiteral("/a")), second = rootPath(QStringLiteral("/b"));
    ASSERT_TRUE(configuration().writeConf(first, false, false));
    ASSERT_TRUE(configuration().writeConf(second, false, false));
    // Two writes of an unchanged model must give equal arrays, so nothing in the output varies
    // between calls.
    EXPECT_EQ(PropertyList::readFile(first), PropertyList::readFile(second));
    const QVariantList stored = userDefaults().objectForKey(QStringLiteral("color2")).toList();
    ASSERT_EQ(stored.size(), 4);
    const double expected[] = {0.25, 0.5, 0.75, 1.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stored.at(i).typeId(), QMetaType::Double);
        // Component values pass through single-precision floats, hence the 1e-4 tolerance.
        EXPECT_NEAR(stored.at(i).toDouble(), expected[i], 1e-4);
    }
    // The ask colour follows the theme until the user picks one of their own.
    EXPECT_FALSE(userDefaults().contains(QStringLiteral("color4b")));
    // Only after `labelColor4` is set does the next write store the `color4b` key.
    labelColor4() = QColor(Qt::darkCyan);
    ASSERT_TRUE(configuration().writeConf(second, false, false));
    EXPECT_TRUE(userDefaults().contains(QStringLiteral("color4b")));
}

TEST_F(ConfigurationWriterTest, AnUnwritablePathIsReportedAsNotWritten)
{
    buildModel();
    // A regular file stands where a directory is needed, so creating `/blocker/conf` fails and
    // `writeConf` must return false.
    writeText(rootPath(QStringLiteral("/blocker")), "a file, not a folder");
    EXPECT_FALSE(configuration().writeConf(rootPath(QStringLiteral("/blocker/conf")), false, false));
}

TEST_F(ConfigurationWriterTest, RuleSetCarriesExactlyTheThreeListsFromTheEditors)
{
    buildModel();
    // A Global Rule added in the editor but not yet copied into recordsList.
    m_interface->recordsController()->recordsLibraryController->addObject(
        std::make_shared<PAManagedRecords>(QStringLiteral("8.8.8.8"), 0, 1));
    configuration().sendConf();

    const auto posts = postsNamed(QStringLiteral("newAppListReceived"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.at(0).object, "zz.tolvane");
    // `QVariantMap` keys come back sorted, which makes the key-list comparisons exact.
    EXPECT_EQ(posts.at(0).options, 3);
    const QVariantMap info = posts.at(0).userInfo;
    EXPECT_EQ(info.keys(), (QStringList{"AppList", "ExclusionList", "RecordList"}));

    const QVariantList apps = info.value("AppList").toList();
    ASSERT_EQ(apps.size(), 3) << "an app under a temporary rule is sent";
    // Each app carries just these three keys; name and path are not part of the rule set.
    EXPECT_EQ(apps.at(0).toMap().keys(), (QStringList{"appBinaries", "appIsBlockedOrAllowed", "appMatches"}));
    EXPECT_EQ(apps.at(0).toMap().value("appIsBlockedOrAllowed").toLongLong(), 4);

    const QVariantList folders = info.value("ExclusionList").toList();
    ASSERT_EQ(folders.size(), 3) << "the built-in folder is sent";
    // Folders carry only `path` and `rule`, and the built-in `/usr/bin/whois` comes first.
    EXPECT_EQ(folders.at(0).toMap(),
              (QVariantMap{{"path", QStringLiteral("/usr/bin/whois")}, {"rule", 0LL}}));

    const QVariantList rules = info.value("RecordList").toList();
    ASSERT_EQ(rules.size(), 6);
    EXPECT_EQ(rules.at(5).toMap(),
              (QVariantMap{{"record", QStringLiteral("8.8.8.8")}, {"rule", 1LL}, {"type", 0LL}}));

    // A second send must carry an equal payload.
    configuration().sendConf();
    EXPECT_EQ(postsNamed(QStringLiteral("newAppListReceived")).at(1).userInfo, info);
}

// The rule set is written without a value tree: the bus must still carry the
// very bytes the dictionary of the three lists is written as, shared strings
// and numbers included.
TEST_F(ConfigurationWriterTest, RuleSetBytesAreThoseOfItsDictionary)
{
    // Fails if the rule set goes out as a map, and keeps the raw bytes when it goes out as data.
    class BytesCenter : public DistributedNotificationCenter
    {
    public:
        void postNotificationName(const QString&, const QString&, const QVariantMap&, int) override
        {
            ADD_FAILURE() << "the rule set is posted as bytes";
        }
        void postNotificationData(const QString&, const QString&, const QByteArray& userInfo, int) override
        {
            posted.append(userInfo);
        }
        ObserverToken addObserver(const QString&, const QString&, Handler) override { return 0; }
        void removeObserver(ObserverToken) override {}
        QList<QByteArray> posted;
    };

    // The empty pass runs first, then the full model. The full pass adds an app reusing Mail's
    // match list, so repeated strings appear in the expected bytes.
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty" : "full");
        if (!empty) {
            buildModel();
            addApp(QStringLiteral("Mail copy.app"), 4, sharedAppsLibrary.front()->appMatches());
        }
        QVariantList apps;
        for (const auto& app : sharedAppsLibrary)
            apps.append(QVariantMap{{"appBinaries", QVariant(app->appBinaries())},
                                    {"appIsBlockedOrAllowed", app->appIsBlockedOrAllowed()},
                                    {"appMatches", QVariant(app->appMatches())}});
        QVariantList folders;
        for (const auto& folder : exclusionsList)
            folders.append(QVariantMap{{"path", folder->path()}, {"rule", folder->rule()}});
        QVariantList rules;
        for (const auto& rule : recordsList)
            rules.append(
                QVariantMap{{"record", rule->record()}, {"rule", rule->rule()}, {"type", rule->type()}});
        // Reference bytes: the three lists as a binary property list, built in the same key order
        // the writer is expected to use.
        const QByteArray expected = PropertyList::toData(
            QVariantMap{{"AppList", apps}, {"ExclusionList", folders}, {"RecordList", rules}},
            PropertyList::Format::Binary);

        BytesCenter center;
        // Swaps in the local center only around `sendConf`. The fixture's center is restored
        // before any assertion, so a failing `ASSERT` cannot leave the default pointing at a
        // destroyed local.
        DistributedNotificationCenter::setDefaultCenter(&center);
        configuration().sendConf();
        DistributedNotificationCenter::setDefaultCenter(&m_center.center());
        ASSERT_EQ(center.posted.size(), 1);
        EXPECT_EQ(center.posted.at(0), expected);
    }
}

TEST_F(ConfigurationWriterTest, EmptyRuleSetStillGoesOut)
{
    // Nothing is built, yet the post must still carry all three keys, each as an empty list.
    configuration().sendConf();
    const auto posts = postsNamed(QStringLiteral("newAppListReceived"));
    ASSERT_EQ(posts.size(), 1);
    for (const char* key : {"AppList", "ExclusionList", "RecordList"}) {
        EXPECT_EQ(posts.at(0).userInfo.value(key).typeId(), QMetaType::QVariantList);
        EXPECT_TRUE(posts.at(0).userInfo.value(key).toList().isEmpty());
    }
}

TEST_F(ConfigurationWriterTest, RuleSetReachesTheDaemonOverARealBus)
{
    // A private bus and two real D-Bus centers, one posting as the agent and one listening as the
    // daemon.
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    DBusDistributedNotificationCenter agentSide;
    DBusDistributedNotificationCenter daemonSide;
    QList<DistributedNotificationCenter::Notification> heard;
    // The observer filters on both the name and the object that `sendConf` uses.
    daemonSide.addObserver(QStringLiteral("newAppListReceived"), QStringLiteral("zz.tolvane"),
                           [&](const DistributedNotificationCenter::Notification& n) { heard << n; });
    DistributedNotificationCenter::setDefaultCenter(&agentSide);

    buildModel();
    configuration().sendConf();
    // Delivery is asynchronous, so events are pumped until the daemon side has heard the post.
    const bool arrived = processEventsUntil([&] { return !heard.isEmpty(); });
    // Restored before the assertion for the same reason as in the bytes test.
    DistributedNotificationCenter::setDefaultCenter(&m_center.center());
    ASSERT_TRUE(arrived);
    const QVariantMap info = heard.at(0).userInfo;
    EXPECT_EQ(info.keys(), (QStringList{"AppList", "ExclusionList", "RecordList"}));
    EXPECT_EQ(info.value("AppList").toList().at(0).toMap().value("appMatches").toList(),
              (QVariantList{QStringLiteral("@10.0.0.0/8"), QStringLiteral("#_range1:1024")}));
    // Five records here: no editor-only record is added in this test.
    EXPECT_EQ(info.value("RecordList").toList().size(), 5);
}

// Past what the bus carries, libdbus once aborted the agent at exit and
// nothing was sent. Neither post goes out now: the log and the user are told,
// and the daemon keeps the configuration it stored.
TEST_F(ConfigurationWriterTest, AConfigurationTooLargeForTheBusIsRefusedAndTheStoredOneKept)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    DBusDistributedNotificationCenter agentSide;
    DBusDistributedNotificationCenter daemonSide;
    const QString stored = rootPath(QStringLiteral("/etc/palisor.conf"));
    writeText(stored, "the stored configuration");
    // Stands in for the daemon, which writes what it receives.
    QStringList heard;
    // Empty name and object so every post reaches the observer. Any post other than the marker
    // overwrites the stored file, so a leak would show in its content.
    daemonSide.addObserver(QString(), QString(), [&](const DistributedNotificationCenter::Notification& n) {
        heard << n.name;
        if (n.name != QStringLiteral("marker"))
            writeText(stored, "replaced");
    });
    DistributedNotificationCenter::setDefaultCenter(&agentSide);

    // Both posts carry the binaries; one text just past the limit.
    auto app = std::make_shared<PAApplication>(
        QStringLiteral("Big.app"),
        QStringList{QString(DistributedNotificationCenter::kMaxUserInfoBytes, QLatin1Char('b'))}, true, false,
        QStringLiteral("/Applications/Big.app"));
    sharedAppsLibrary.push_back(app);
    CapturedLog log;
    // Encoded and sent, so the attempt is the daemon post; the refusal makes `writeConf` return
    // false.
    const bool written = configuration().writeConf(rootPath(QStringLiteral("/_")), true, true);
    configuration().sendConf();
    // The marker is posted and flushed last, from the same center. Once it arrives, any earlier
    // post from that connection would have arrived before it, so `heard` containing only the
    // marker shows that neither post went out.
    agentSide.postNotificationName(QStringLiteral("marker"), QStringLiteral("test"));
    agentSide.flush();
    const bool markerArrived = processEventsUntil([&] { return heard.contains(QStringLiteral("marker")); });
    DistributedNotificationCenter::setDefaultCenter(&m_center.center());
    // Cleared before the assertions, so an early `ASSERT` return cannot leave the oversized app in
    // the shared list.
    sharedAppsLibrary.clear();

    EXPECT_FALSE(written);
    ASSERT_TRUE(markerArrived);
    EXPECT_EQ(heard, QStringList{"marker"});
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "the stored configuration");
    // Each refused post is logged exactly once, and one alert is shown per refusal.
    for (const char* name : {"writePalisorConfiguration", "newAppListReceived"})
        EXPECT_EQ(log.count(QStringLiteral("\"%1\" was not posted").arg(QLatin1String(name))), 1) << name;
    ASSERT_EQ(m_alerts->shown().size(), 2);
    EXPECT_EQ(m_alerts->shown().at(0).messageText, "The configuration is too large to send");
    EXPECT_EQ(
        m_alerts->shown().at(0).informativeText,
        "The firewall did not receive it and keeps the configuration it had. Remove some apps or rules, "
        "then try again.");
}

// The configuration the daemon saves is about twice the rule set: rules that
// went out whole could not be saved, and only a log line at quit said so.
// The user is told when the rules change, once until the configuration fits
// again.
TEST_F(ConfigurationWriterTest, AConfigurationTooLargeToSaveIsToldWhenTheRulesChange)
{
    buildModel();
    const QString told = QStringLiteral(
        "The firewall received the new rules, but cannot save them: the configuration it keeps is too large "
        "to send, so the changes would be lost when Palisor Agent quits. Remove some apps or rules.");
    // Its path goes only into the saved configuration, not into the rule set.
    const auto big = std::make_shared<PAApplication>(
        QStringLiteral("Big.app"), QStringList{QStringLiteral("Big.app/")}, true, false,
        QStringLiteral("/Applications/") +
            QString(DistributedNotificationCenter::kMaxUserInfoBytes, QLatin1Char('p')));
    // One model change, then the total number of alerts expected after it.
    struct Step
    {
        const char* change;
        std::function<void()> make;
        int toldSoFar;
    };
    // Alerts are cumulative: 0 while it fits, 1 on first exceeding, still 1 while it stays too
    // large, still 1 once it fits again, and 2 when it exceeds again.
    const std::vector<Step> steps = {
        {"a configuration that fits", [] {}, 0},
        {"an app whose path the bus cannot carry", [&] { sharedAppsLibrary.push_back(big); }, 1},
        {"another change while it is still too large", [&] { addApp(QStringLiteral("Small.app"), 1); }, 1},
        {"the large app gone",
         [&] { sharedAppsLibrary.erase(std::find(sharedAppsLibrary.begin(), sharedAppsLibrary.end(), big)); },
         1},
        {"the large app back", [&] { sharedAppsLibrary.push_back(big); }, 2},
    };
    CapturedLog log;
    int published = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // Each step changes the model and sends once, so exactly one more rule-set post is
        // expected per step.
        step.make();
        configuration().sendConf();
        // Waits for work queued by `sendConf` to finish, then drains events, so alerts and log
        // lines produced after it returns are counted in this step.
        workQueues().work().waitForDone();
        drainEvents();
        EXPECT_EQ(postsNamed(QStringLiteral("newAppListReceived")).size(), ++published)
            << "the rules went out";
        // The save post is never sent in these steps; only a log line and the alert report the
        // problem.
        EXPECT_TRUE(postsNamed(QStringLiteral("writePalisorConfiguration")).isEmpty());
        int shown = 0;
        for (const Alert& alert : m_alerts->shown()) {
            EXPECT_EQ(alert.messageText, "The configuration is too large to send");
            EXPECT_EQ(alert.informativeText, told);
            ++shown;
        }
        EXPECT_EQ(shown, step.toldSoFar);
        // The log line is counted the same way as alerts, once per transition into too large.
        EXPECT_EQ(log.count(QStringLiteral("\"writePalisorConfiguration\" would not be posted")),
                  step.toldSoFar);
    }
    // The oversized app must not leak into later tests through the shared list.
    sharedAppsLibrary.clear();
}

} // namespace
