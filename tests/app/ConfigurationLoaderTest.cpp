/*
 * Exercises PAConfiguration::loadConf and writeConf through the AgentFixture: each test writes
 * property-list files under the fixture's root, loads them, and checks what the load leaves in the
 * shared apps, exclusions and rules lists, the preference globals, the controllers' libraries and
 * the notifications posted to m_center. Small builders make one record dictionary per kind, told
 * apart by PalisorClassName, and sampleRecords joins them into the seven-record file most tests
 * load first. Refusal tests can then check that this known model, its preferences and its posts
 * stay untouched. Encoded files put a keyed archive of the same records inside a one-element
 * wrapper array, and preferencesArchive and archiveOf build archives by hand to reach shapes the
 * archiver does not write.
 */
#include "app/MainInterface.h"
#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PAConfigurationRecords.h"
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/KeyedArchive.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "ruleeditors/PAExclusionController.h"
#include "ruleeditors/PAManagedRecordsController.h"
#include "setup/PAUpdateController.h"
#include "support/CapturedLog.h"
#include "support/EventLoop.h"
#include "support/HostileInputs.h"
#include "support/SharedStateReset.h"
#include "support/widgets/AgentFixture.h"

#include <QDateTime>
#include <QDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Builds one app record in the form the loader reads. appBinaries is always a single entry, the
// name followed by a slash, which is the form the Foundation fixture's "Safari.app/" also has.
// `state` is stored without any check, so tests can write states outside the accepted range.
// Passing `bundle` false marks command-line tools such as curl.
QVariantMap appRecord(const QString& name, const QString& path, qint64 state, const QStringList& matches = {},
                      bool bundle = true)
{
    // appMatches is stored as a QStringList variant. The write-back tests compare it only after a
    // binary round trip, where it reads back as a plain list.
    return QVariantMap{
        {"PalisorClassName", QStringLiteral("PAApplication")},
        {"appName", name},
        {"appPath", path},
        {"appBinaries", QVariantList{name + QStringLiteral("/")}},
        {"appIsBundle", bundle},
        {"appIsBlockedOrAllowed", state},
        {"appMatches", QVariant(matches)},
    };
}

// An exclusion record for `path`. ignored and hardcoded are always false; the malformed-file test
// replaces ignored with a string to get a value of the wrong type.
QVariantMap folderRecord(const QString& path, qint64 rule)
{
    return QVariantMap{{"PalisorClassName", QStringLiteral("PAExclusion")},
                       {"path", path},
                       {"rule", rule},
                       {"ignored", false},
                       {"hardcoded", false}};
}

// A managed-records entry. `text` holds the record's own string, such as the network or the port
// number in sampleRecords, and `type` and `rule` are passed through as plain integers.
QVariantMap ruleRecord(const QString& text, qint64 type, qint64 rule)
{
    return QVariantMap{{"PalisorClassName", QStringLiteral("PAManagedRecords")},
                       {"record", text},
                       {"type", type},
                       {"rule", rule}};
}

// A preferences record with every key the writer writes.
QVariantMap fullPreferences()
{
    // Each value differs from the fallback a load uses when the key is absent (soundName Morse,
    // popSound false, isLocked false and so on), so a test can tell a key that was read from one
    // that was left out. quietMaxTime 120 and autoupdate true are the two values the agent does
    // not take back from the file.
    return QVariantMap{
        {"PalisorClassName", QStringLiteral("PAPreferences")},
        {"notificationDefaultChoice", 2},
        {"notificationDefaultTime", 30},
        {"reverseIPAddressInAppsPopover", false},
        {"enableNotifications", true},
        {"notificationsTimeOut", 90.0},
        {"quietTime", 15.0},
        {"quietMaxTime", 120.0},
        {"quietButtonState", 1},
        {"notificationWindowHeight2", 220.0},
        {"presetName", QStringLiteral("Office")},
        {"presetDescription", QStringLiteral("At the office")},
        {"presetLocationID", QStringLiteral("loc-1")},
        {"presetLocationName", QStringLiteral("Office")},
        {"displayAlertWhenSwitchingLocationAwarenessPreset", false},
        {"windowStyle", QStringLiteral("mini")},
        {"xoffset", 10.0},
        {"yoffset", 20.0},
        {"prefsBlockRoot", false},
        {"connectionsTTL", 45.0},
        {"activateLogging", true},
        {"autoupdate", true},
        {"popSound", true},
        {"soundName", QStringLiteral("Glass")},
        {"passAppWhenNotificationExpires", false},
        {"passOrBlockTemp", false},
        {"automaticXPC", true},
        {"loggaSuFile", true},
        {"isLocked", true},
    };
}

// Wraps archive bytes in the one-element array that the loader treats as an encoded file. No
// PalisorVersion is added, and loads through this wrapper still succeed, so that key is not
// required.
QVariant wrappedArchive(const QVariant& archive)
{
    return QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PalisorConfiguration")},
                                    {"PalisorConfiguration", archive}}};
}

// A property-list UID, the reference type a keyed archive uses to point at an entry of $objects by
// its index.
QVariant uid(quint64 value)
{
    return QVariant::fromValue(PlistUid{value});
}

// A hand-made archive of one preferences record whose "x" holds the array
// at UID 6; `levels` are the arrays from UID 6 on, each given the UIDs it
// holds. Its last UID is a string, then come the two class records.
QByteArray preferencesArchive(const std::vector<QVariantList>& levels)
{
    // With n levels, the levels sit at UIDs 6 to 5 + n, the leaf string at 6 + n, and the NSArray
    // and NSDictionary class records right after it. For example, three levels put the leaf at 9,
    // NSArray at 10 and NSDictionary at 11.
    const quint64 leaf = 6 + levels.size();
    const quint64 arrayClass = leaf + 1;
    // Copies the fields and adds the $class reference that every archived container carries.
    const auto record = [](const QVariantMap& fields, quint64 classUid) {
        QVariantMap r = fields;
        r.insert(QStringLiteral("$class"), uid(classUid));
        return r;
    };
    // UID 0 is the $null placeholder and UID 1 is the root array holding the dictionary at 2. The
    // dictionary's keys (3, 4) map PalisorClassName to PAPreferences and x to the first level at
    // 6. Its class is arrayClass + 1, the NSDictionary record appended last.
    QVariantList objects{
        QStringLiteral("$null"),
        record({{"NS.objects", QVariantList{uid(2)}}}, arrayClass),
        record({{"NS.keys", QVariantList{uid(3), uid(4)}}, {"NS.objects", QVariantList{uid(5), uid(6)}}},
               arrayClass + 1),
        QStringLiteral("PalisorClassName"),
        QStringLiteral("x"),
        QStringLiteral("PAPreferences"),
    };
    // Levels are appended in order, so level i lands at UID 6 + i. Its refs must name later UIDs
    // to form a chain or a fan-out that ends at the leaf.
    for (const QVariantList& refs : levels)
        objects.append(record({{"NS.objects", refs}}, arrayClass));
    // The leaf is the one string that every chain finally reaches.
    objects.append(QStringLiteral("leaf"));
    objects.append(QVariantMap{{"$classname", QStringLiteral("NSArray")}});
    objects.append(QVariantMap{{"$classname", QStringLiteral("NSDictionary")}});
    // Written as a binary plist with the archiver's header keys, and with $top's root pointing at
    // UID 1.
    return PropertyList::toData(QVariantMap{{"$archiver", QStringLiteral("NSKeyedArchiver")},
                                            {"$version", 100000},
                                            {"$top", QVariantMap{{"root", uid(1)}}},
                                            {"$objects", objects}},
                                PropertyList::Format::Binary);
}

// Every call to load writes the same /etc/palisor.conf under the fixture root, so each load
// replaces the previous file on disk. The model that earlier loads built stays in shared state
// until a load succeeds.
class ConfigurationLoaderTest : public AgentFixture
{
protected:
    // Returns loadConf's own result. `binary` selects the binary plist form over XML for the
    // written file.
    bool load(const QVariant& content, bool binary = false)
    {
        const QString path = rootPath(QStringLiteral("/etc/palisor.conf"));
        writePlist(path, content, binary);
        return configuration().loadConf(path);
    }

    // The fixed order is preferences, then the exclusion /opt/b before /opt/a, two rules, Mail.app
    // in state 4 with two matches, and the non-bundle curl in state 0. Tests expect the loaded
    // lists to keep exactly this order rather than a sorted one.
    QVariantList sampleRecords()
    {
        return QVariantList{
            fullPreferences(),
            folderRecord(QStringLiteral("/opt/b"), 1),
            folderRecord(QStringLiteral("/opt/a"), 0),
            ruleRecord(QStringLiteral("10.0.0.0/8"), 1, 1),
            ruleRecord(QStringLiteral("53"), 2, 0),
            appRecord(QStringLiteral("Mail.app"), QStringLiteral("/Applications/Mail.app"), 4,
                      {QStringLiteral("@1.2.3.4"), QStringLiteral("#80")}),
            appRecord(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), 0, {QStringLiteral("@443")},
                      false),
        };
    }

    // Collects the names in vector order, so a load that reorders apps fails the list comparisons.
    static QStringList names(const std::vector<std::shared_ptr<PAApplication>>& apps)
    {
        QStringList result;
        for (const auto& app : apps)
            result << app->appName();
        return result;
    }
};

// Loads the sample once as a plain XML array and once as a binary file whose single wrapper holds
// a keyed archive of the same records. Both passes must produce the same model and the same posts.
TEST_F(ConfigurationLoaderTest, PlainAndEncodedFilesRebuildTheWholeModel)
{
    for (const bool encoded : {false, true}) {
        SCOPED_TRACE(encoded ? "encoded" : "plain");
        // Clears the first pass's lists and preferences, so the encoded pass is checked against an
        // empty start and not against leftovers.
        resetSharedState();
        const QVariantList records = sampleRecords();
        // Only the encoded pass adds PalisorVersion, and it is written binary through load's
        // second argument.
        const QVariant content = encoded ? QVariant(QVariantList{QVariantMap{
                                               {"PalisorClassName", QStringLiteral("PalisorConfiguration")},
                                               {"PalisorConfiguration", KeyedArchive::archive(records)},
                                               {"PalisorVersion", QStringLiteral("1.0.0")}}})
                                         : QVariant(records);
        ASSERT_TRUE(load(content, encoded));

        EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Mail.app", "curl"}));
        EXPECT_EQ(names(controller().appsLibrary), names(sharedAppsLibrary));
        // Pointer equality: the controller must hold the very objects in sharedAppsLibrary, so a
        // state change made through either list shows in both.
        EXPECT_EQ(sharedAppsLibrary.at(0), controller().appsLibrary.at(0)) << "the same app objects";
        const auto& mail = *sharedAppsLibrary.at(0);
        EXPECT_EQ(mail.appIsBlockedOrAllowed(), 4);
        // The stored state 4 reads back unchanged, and the test expects that state to give
        // appIsYellow.
        EXPECT_TRUE(mail.appIsYellow());
        EXPECT_EQ(mail.appLocalizedName(), "Mail") << "a missing bundle shows its name without .app";
        const auto& curl = *sharedAppsLibrary.at(1);
        EXPECT_EQ(curl.appMatches(), QStringList{"@443"}) << "state 0 keeps the stored matches";

        // Exclusions keep file order, so /opt/b is first even though it sorts after /opt/a.
        ASSERT_EQ(exclusionsList.size(), 2u);
        EXPECT_EQ(exclusionsList.at(0)->path(), "/opt/b");
        EXPECT_EQ(m_interface->exclusionController()->exlusionsLibrary.size(), 2u);
        ASSERT_EQ(recordsList.size(), 2u);
        // The rules controller's library must compare equal to recordsList, element by element.
        EXPECT_EQ(recordsList, m_interface->recordsController()->recordsLibrary);
        EXPECT_EQ(recordsList.at(1)->type(), 2);

        EXPECT_TRUE(enableNotifications);
        EXPECT_EQ(notificationDefaultTime, 30);
        EXPECT_DOUBLE_EQ(notificationsTimeOut, 90.0);
        EXPECT_DOUBLE_EQ(quietMaxTime, 60.0) << "quietMaxTime is written, never read back";
        EXPECT_EQ(windowStyle, "mini");
        EXPECT_EQ(presetLocationID, "loc-1");
        EXPECT_TRUE(isLocked);
        EXPECT_FALSE(autoupdate) << "autoupdate comes from the user defaults only";

        // Published after the load, with the root and XPC options.
        EXPECT_EQ(m_center->postedNames(),
                  (QStringList{"loadKext", "newAppListReceived", "rootPermissions", "xpcOption"}));
        // Clears the recorded posts so the next pass's posted-names check starts from empty.
        m_center->clear();
    }
}

// At launch the rule set goes to the daemon only behind the work already
// waiting (the daemon's first requests), and it is the lists as they are
// when it goes.
TEST_F(ConfigurationLoaderTest, ALaunchLoadPublishesBehindTheWaitingWork)
{
    // Calls loadConf directly here, because load() cannot pass the Publish option.
    const QString path = rootPath(QStringLiteral("/etc/palisor.conf"));
    writePlist(path, sampleRecords(), false);
    // With BehindWaitingWork, only loadKext is posted during the call; the other three
    // notifications are posted later from the main queue.
    ASSERT_TRUE(configuration().loadConf(path, PAConfiguration::Publish::BehindWaitingWork));
    EXPECT_EQ(m_center->postedNames(), QStringList{"loadKext"});
    bool waitingWorkRanFirst = false;
    // This block is queued after loadConf returns, yet the test expects it to run before
    // newAppListReceived is posted. Its change of curl to state 1 must then show in the posted
    // AppList, so the list is taken when it is sent, not when the file is read.
    MainQueue::async([&] {
        waitingWorkRanFirst = !m_center->postedNames().contains(QStringLiteral("newAppListReceived"));
        sharedAppsLibrary.at(1)->setAppIsBlockedOrAllowed(1);
    });
    drainEvents();
    EXPECT_TRUE(waitingWorkRanFirst);
    EXPECT_EQ(m_center->postedNames(),
              (QStringList{"loadKext", "newAppListReceived", "rootPermissions", "xpcOption"}));
    // Post 1 is newAppListReceived. Its AppList holds one map per app, in library order.
    const QVariantList apps = m_center->posts().at(1).userInfo.value(QStringLiteral("AppList")).toList();
    ASSERT_EQ(apps.size(), 2);
    // Index 1 is curl, which the queued block set to state 1 after the load had read it as state
    // 0.
    EXPECT_EQ(apps.at(1).toMap().value(QStringLiteral("appIsBlockedOrAllowed")).toLongLong(), 1);
}

TEST_F(ConfigurationLoaderTest, WriteThenLoadKeepsEveryRecordOrderAndType)
{
    // The file that load() wrote stays at /etc/palisor.conf and serves as the reference for both
    // passes.
    ASSERT_TRUE(load(sampleRecords()));
    for (const bool encoded : {false, true}) {
        SCOPED_TRACE(encoded ? "encoded" : "plain");
        const QString path = rootPath(encoded ? QStringLiteral("/x.enc") : QStringLiteral("/x.plain"));
        // Writes the loaded model either plain or encoded to its own file, then reloads from that
        // file.
        ASSERT_TRUE(configuration().writeConf(path, encoded, false));
        const auto before = PropertyList::readFile(rootPath(QStringLiteral("/etc/palisor.conf")));
        ASSERT_TRUE(configuration().loadConf(path));
        const QString again = rootPath(QStringLiteral("/again"));
        // The reloaded model is always written plain, so both passes are compared in the same
        // form.
        ASSERT_TRUE(configuration().writeConf(again, false, false));
        const QVariantList rewritten = PropertyList::readFile(again)->toList();
        // The preferences record carries quietMaxTime and autoupdate as the
        // running agent has them; everything else must come back unchanged.
        QVariantList original = before->toList();
        // In both lists the preferences record comes first, so takeFirst separates it; the
        // remaining six records must match in order and value.
        QVariantMap preferences = original.takeFirst().toMap();
        QVariantList rest = rewritten;
        QVariantMap rewrittenPreferences = rest.takeFirst().toMap();
        for (const char* key : {"quietMaxTime", "autoupdate"}) {
            preferences.remove(key);
            rewrittenPreferences.remove(key);
        }
        EXPECT_EQ(rewrittenPreferences, preferences);
        EXPECT_EQ(rest, original);
    }
}

// A path with no file fails without touching the lists or the preferences, and posts nothing.
TEST_F(ConfigurationLoaderTest, AMissingFileChangesNothing)
{
    ASSERT_TRUE(load(sampleRecords()));
    m_center->clear();
    // Unlike the malformed cases, a missing file is not expected to leave a reason either (see the
    // end of the next test).
    EXPECT_FALSE(configuration().loadConf(rootPath(QStringLiteral("/nothing/here"))));
    EXPECT_EQ(sharedAppsLibrary.size(), 2u);
    EXPECT_TRUE(enableNotifications);
    EXPECT_TRUE(m_center->posts().isEmpty());
}

// What the user is told of an unreadable file: the loader's reason, on a line
// of its own under the path, shortened and with nothing of the file's own
// that could pass for markup on the first line or break the text.
TEST_F(ConfigurationLoaderTest, AnUnreadFileIsToldWithItsReasonShortenedOnALineOfItsOwn)
{
    const QString path = rootPath(QStringLiteral("/etc/palisor.conf"));
    // The class name carries markup, an escape character and 1000 x's, so the alert's sanitising
    // and its shortening can both be seen in one line.
    const QString className = QStringLiteral("<b>Bold</b>\x1b[2J") + QString(1000, QLatin1Char('x'));
    // A hand-made archive whose root array names a class record with that class name; the loader
    // refuses it as malformed.
    const QByteArray archive = PropertyList::toData(
        QVariantMap{{"$archiver", QStringLiteral("NSKeyedArchiver")},
                    {"$version", 100000},
                    {"$top", QVariantMap{{"root", uid(1)}}},
                    {"$objects", QVariantList{QStringLiteral("$null"),
                                              QVariantMap{{"NS.objects", QVariantList{}}, {"$class", uid(2)}},
                                              QVariantMap{{"$classname", className}}}}},
        PropertyList::Format::Binary);
    ASSERT_FALSE(load(wrappedArchive(archive), true));
    // loadFailure keeps the whole reason, long class name included; only the alert text is
    // shortened.
    EXPECT_TRUE(configuration().loadFailure().contains(className)) << "the log keeps the whole reason";

    // Raises the alert for the failed load, shown on the configuration's window.
    configuration().tellUnreadConfiguration(path);
    ASSERT_EQ(m_alerts->shown().size(), 1);
    EXPECT_EQ(m_alerts->shownOn().at(0).data(), configuration().window.data());
    const QStringList lines = m_alerts->shown().at(0).informativeText.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QStringLiteral("Palisor could not read %1:").arg(path));
    // The escape character comes out as '?', while the <b> tags remain as literal characters. The
    // whole text must still not count as rich text, as checked below.
    EXPECT_TRUE(lines.at(1).startsWith(
        QStringLiteral("The wrapper's archive is malformed (class \"<b>Bold</b>?[2Jxxx")))
        << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("xxx...")));
    // The cut falls inside the run of x's and ends in three dots; with those dots the reason line
    // is at most 303 characters.
    EXPECT_LE(lines.at(1).size(), 303);
    EXPECT_FALSE(Qt::mightBeRichText(m_alerts->shown().at(0).informativeText));

    // A file that loads, or none at all, leaves no reason behind.
    ASSERT_TRUE(load(sampleRecords()));
    // A successful load clears the previous reason.
    EXPECT_TRUE(configuration().loadFailure().isEmpty());
    // An empty array is malformed and leaves a reason. A missing file then clears it again, so
    // loadFailure only ever describes the most recent load.
    ASSERT_FALSE(load(QVariantList{}));
    EXPECT_FALSE(configuration().loadFailure().isEmpty());
    EXPECT_FALSE(configuration().loadConf(rootPath(QStringLiteral("/nothing/here"))));
    EXPECT_TRUE(configuration().loadFailure().isEmpty());
}

TEST_F(ConfigurationLoaderTest, WrapperCountDecidesHowTheFileIsRead)
{
    const QVariantMap wrapper{{"PalisorClassName", QStringLiteral("PalisorConfiguration")},
                              {"PalisorConfiguration", KeyedArchive::archive(sampleRecords())}};
    // Wrappers at indexes 0 and 2 with preferences between them: two wrappers make the file a
    // plain array. Both wrappers are kept as unread records, so no apps load, but the preferences
    // do.
    ASSERT_TRUE(load(QVariantList{wrapper, fullPreferences(), wrapper}));
    EXPECT_TRUE(sharedAppsLibrary.empty()) << "two wrappers are a plain array, the wrappers not ours to read";
    EXPECT_EQ(windowStyle, "mini");
    ASSERT_EQ(unreadRecords.size(), 2u);
    // Unread records keep their index in the file; the second wrapper was at index 2.
    EXPECT_EQ(unreadRecords.at(1).index, 2);
}

// A reading started ahead (at launch, while the windows are built) loads as
// the load's own reading would, its failures included, and is taken once,
// by a load of its own path only.
TEST_F(ConfigurationLoaderTest, AReadingStartedAheadLoadsAsItsOwnWouldOnce)
{
    const QString path = rootPath(QStringLiteral("/etc/palisor.conf"));
    writePlist(path, sampleRecords(), true);
    // Starts reading the file ahead of time; the loadConf of the same path below takes that
    // reading instead of reading again.
    PAConfiguration::prefetchConf(path);
    ASSERT_TRUE(configuration().loadConf(path));
    EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Mail.app", "curl"}));

    // Taken: the next load reads the file as it is now.
    writePlist(path, QVariantList{fullPreferences()}, true);
    // The earlier reading was used up, so this load reads the rewritten one-record file and the
    // apps list empties.
    ASSERT_TRUE(configuration().loadConf(path));
    EXPECT_TRUE(sharedAppsLibrary.empty());

    // A reading of another file is not this one's.
    const QString other = rootPath(QStringLiteral("/other.conf"));
    writePlist(other, sampleRecords(), true);
    // A reading started for the other file is ignored by the load of `path`, which reads its own
    // file, and is then taken by the load of `other`.
    PAConfiguration::prefetchConf(other);
    ASSERT_TRUE(configuration().loadConf(path));
    EXPECT_TRUE(sharedAppsLibrary.empty());
    ASSERT_TRUE(configuration().loadConf(other));
    EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Mail.app", "curl"}));

    // A damaged file read ahead is refused with the same reason.
    writePlist(path, QVariantList{}, true);
    // An empty array is refused; its reason is kept for the comparison after the prefetched load.
    ASSERT_FALSE(configuration().loadConf(path));
    const QString reason = configuration().loadFailure();
    PAConfiguration::prefetchConf(path);
    ASSERT_FALSE(configuration().loadConf(path));
    // The reading done ahead fails with the same text as a direct read of the same bytes.
    EXPECT_EQ(configuration().loadFailure(), reason);
    // Both damaged loads were refused, so the model is still the one the load of `other` built.
    EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Mail.app", "curl"}));
}

// An encoded file's archive is read where it lies (in the file's bytes, or
// in the parsed XML), and a plain XML file from the same parse: what the load
// keeps, a data value of a kind the agent does not read included, stays as it
// was once those bytes and that parse are gone.
TEST_F(ConfigurationLoaderTest, AnEncodedFileKeepsNothingOfItsBytes)
{
    QVariantList records = sampleRecords();
    // Adds a record of a kind the agent does not read, holding a data value, so the test can check
    // that unread records also survive the buffer being cleared.
    records.append(
        QVariantMap{{"PalisorClassName", QStringLiteral("SomethingNew")}, {"d", QByteArray("data")}});
    const QVariantMap wrapper{{"PalisorClassName", QStringLiteral("PalisorConfiguration")},
                              {"PalisorConfiguration", KeyedArchive::archive(records)}};
    const struct
    {
        const char* name;
        QVariantList file;
        PropertyList::Format format;
    } cases[] = {
        {"binary, encoded", QVariantList{wrapper}, PropertyList::Format::Binary},
        {"XML, encoded", QVariantList{wrapper}, PropertyList::Format::Xml},
        {"XML, plain", records, PropertyList::Format::Xml},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = PropertyList::toData(c.file, c.format);
        // Parses straight from bytes, without touching shared state, so the result can be examined
        // after the buffer is wiped.
        const auto configuration = PAConfigurationRecords::parseData(bytes);
        ASSERT_TRUE(configuration.has_value());
        // Zeroing, clearing and squeezing the buffer means a value still tied to those bytes would
        // no longer hold the original text. The checks below expect intact names and data.
        bytes.fill('\0');
        bytes.clear();
        bytes.squeeze();
        ASSERT_FALSE(configuration->apps.empty());
        EXPECT_FALSE(configuration->apps.front().appName.isEmpty());
        ASSERT_EQ(configuration->unread.size(), 1u);
        EXPECT_EQ(configuration->unread.front().record.value("d").toByteArray(), QByteArray("data"));
        // The failure message names a view into the parse: the kept data value is expected to have
        // storage of its own.
        EXPECT_EQ(configuration->unread.front().record.value("d").toByteArray().data_ptr()->isMutable(), true)
            << "a view into the parse";
    }
}

TEST_F(ConfigurationLoaderTest, BundleAppsComeBackWithTheirBundlePathAndDisplayName)
{
    const QString bundle = rootPath(QStringLiteral("/Applications/Notes.app"));
    // Only Notes.app gets an Info.plist, and the display name in it is the one the app should
    // show.
    writePlist(bundle + QStringLiteral("/Contents/Info.plist"),
               QVariantMap{{"CFBundleDisplayName", QStringLiteral("My Notes")}});
    ASSERT_TRUE(load(QVariantList{
        appRecord(QStringLiteral("Mail.app"), QStringLiteral("/Applications/Mail.app/Contents/MacOS/Mail"),
                  0),
        appRecord(QStringLiteral("B"), QStringLiteral("/Applications/A.app/Contents/B.app/x"), 0),
        appRecord(QStringLiteral("tool"), QStringLiteral("//usr//bin/tool"), 0),
        appRecord(QStringLiteral("plain"), QStringLiteral("/usr/bin/plain"), 0, {}, false),
        appRecord(QStringLiteral("Notes.app"), bundle, 1),
        appRecord(QStringLiteral("Other.app"), QStringLiteral("/Applications/Other.app"), 4),
    }));
    ASSERT_EQ(sharedAppsLibrary.size(), 6u);
    // A path inside a bundle is cut back to the bundle, so Mail's binary path becomes
    // /Applications/Mail.app.
    EXPECT_EQ(sharedAppsLibrary.at(0)->appPath(), "/Applications/Mail.app");
    // With one bundle nested in another, the outer one is kept: A.app, not B.app.
    EXPECT_EQ(sharedAppsLibrary.at(1)->appPath(), "/Applications/A.app");
    // Doubled slashes collapse into single ones.
    EXPECT_EQ(sharedAppsLibrary.at(2)->appPath(), "/usr/bin/tool");
    // A non-bundle path stays as it was stored.
    EXPECT_EQ(sharedAppsLibrary.at(3)->appPath(), "/usr/bin/plain");
    EXPECT_EQ(sharedAppsLibrary.at(4)->appLocalizedName(), "My Notes");
    EXPECT_EQ(sharedAppsLibrary.at(4)->appLocalizedNameCentered(), "My Notes");
    // State 1 is expected to give appIsBlocked.
    EXPECT_TRUE(sharedAppsLibrary.at(4)->appIsBlocked());
    // Other.app has no bundle on disk, so its name is shown without .app, as with Mail.app in the
    // first test.
    EXPECT_EQ(sharedAppsLibrary.at(5)->appLocalizedName(), "Other");
}

// A large load looks at its paths together, several at a time: each app must
// still get its own answer, in the file's order.
TEST_F(ConfigurationLoaderTest, EveryAppOfALargeLoadKnowsWhetherItsPathExists)
{
    // Every seventh app (0, 7, 14 and so on up to 1995) gets an Info.plist, which is 286 bundles
    // out of 2000. The rest have no file on disk.
    constexpr int count = 2000;
    QVariantList records;
    for (int i = 0; i < count; ++i) {
        const QString bundle = rootPath(QStringLiteral("/Applications/App %1.app").arg(i));
        if (i % 7 == 0)
            writePlist(bundle + QStringLiteral("/Contents/Info.plist"),
                       QVariantMap{{"CFBundleDisplayName", QStringLiteral("Shown %1").arg(i)}});
        records << appRecord(QStringLiteral("App %1.app").arg(i), bundle, 0);
    }
    // Loaded from a binary file, the same form as the launch-time configuration in the other
    // tests.
    ASSERT_TRUE(load(records, true));
    ASSERT_EQ(sharedAppsLibrary.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        const PAApplication& app = *sharedAppsLibrary.at(size_t(i));
        SCOPED_TRACE(i);
        // Indexes 0 and 1995 exist while 1 and 1999 do not, so answers that shifted or swapped
        // between apps would fail here.
        EXPECT_EQ(app.appExists(), i % 7 == 0);
        EXPECT_EQ(app.appLocalizedName(),
                  i % 7 == 0 ? QStringLiteral("Shown %1").arg(i) : QStringLiteral("App %1").arg(i));
    }
}

// Made by tests/fixtures/make_foundation_configuration.py in the shape the
// desktop Foundation archiver writes: mutable classes, strings as objects,
// shared UIDs, a binary outer plist.
TEST_F(ConfigurationLoaderTest, LoadsAFoundationArchive)
{
    // Sheets are held rather than answered, so shown() counts any alert the load raises.
    m_alerts->setHoldSheets(true);
    ASSERT_TRUE(configuration().loadConf(
        QStringLiteral(PALISOR_TEST_SOURCE_DIR "/fixtures/foundation-encoded.conf")));
    EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Safari.app", "curl"}));
    const auto& safari = *sharedAppsLibrary.at(0);
    // State 3 is expected to give appGreenShadow.
    EXPECT_EQ(safari.appIsBlockedOrAllowed(), 3);
    EXPECT_TRUE(safari.appGreenShadow());
    EXPECT_EQ(safari.appMatches(), (QStringList{"@17.0.0.0/8", "@443"}));
    EXPECT_EQ(safari.appBinaries(), QStringList{"Safari.app/"});
    // curl's expected appIsYellow is set by the fixture file's own state for curl.
    EXPECT_TRUE(sharedAppsLibrary.at(1)->appIsYellow());
    ASSERT_EQ(exclusionsList.size(), 1u);
    EXPECT_EQ(exclusionsList.at(0)->path(), "/Applications/Utilities");
    ASSERT_EQ(recordsList.size(), 1u);
    EXPECT_EQ(recordsList.at(0)->record(), "17.0.0.0/8");
    EXPECT_TRUE(enableNotifications);
    EXPECT_DOUBLE_EQ(notificationsTimeOut, 75.0);
    EXPECT_EQ(notificationDefaultTime, 15);
    EXPECT_EQ(soundName, "Tink");
    EXPECT_EQ(m_alerts->shown().size(), 0) << "automaticXPC is set in this file";
}

// A newer or damaged writer's records are not the agent's to read, nor to
// drop: each goes back at its index, the rest of the file as it was.
TEST_F(ConfigurationLoaderTest, OtherKindsAreKeptAndWrittenBackInPlace)
{
    // Only the lower-case a differs from PAApplication, so the record is neither read as an app
    // nor dropped.
    const QVariantMap misspelt{{"PalisorClassName", QStringLiteral("PAapplication")},
                               {"appName", QStringLiteral("Lost.app")},
                               {"appMatches", QVariantList{QStringLiteral("@443")}}};
    // An unknown kind with a nested map, a real number and data, all of which must come back
    // exactly as read.
    const QVariantMap newer{{"PalisorClassName", QStringLiteral("SomethingNew")},
                            {"x", 1LL},
                            {"nested", QVariantMap{{"y", QVariantList{2.5, QByteArray("d")}}}}};
    QVariantList records = sampleRecords();
    // After the inserts the ten records are: newer at 0, preferences at 1, folders at 2 and 3,
    // misspelt at 4, rules at 5 and 6, the two apps at 7 and 8, and misspelt at 9.
    records.insert(0, newer);
    records.insert(4, misspelt);
    records.append(misspelt);
    // As the file holds them (a list of strings is a list), without the two
    // preferences the running agent writes its own way.
    const auto withoutRunningPreferences = [](const QVariantList& records) {
        // A binary round trip turns each string list into a plain list, matching what reading the
        // written file gives.
        QVariantList array =
            PropertyList::fromData(PropertyList::toData(records, PropertyList::Format::Binary))->toList();
        for (QVariant& record : array) {
            QVariantMap map = record.toMap();
            if (map.value("PalisorClassName") != QStringLiteral("PAPreferences"))
                continue;
            // The running agent writes these two keys its own way, so they are left out of both
            // sides.
            map.remove("quietMaxTime");
            map.remove("autoupdate");
            record = map;
        }
        return array;
    };
    const QString out = rootPath(QStringLiteral("/out"));
    for (const bool encoded : {false, true}) {
        SCOPED_TRACE(encoded ? "encoded" : "plain");
        CapturedLog log;
        ASSERT_TRUE(load(encoded ? wrappedArchive(KeyedArchive::archive(records)) : QVariant(records)));
        EXPECT_EQ(sharedAppsLibrary.size(), 2u);
        // The two misspelt records are counted in a single log line.
        EXPECT_EQ(log.count(QStringLiteral("2 record(s) of kind \"PAapplication\", which this agent does not "
                                           "read")),
                  1);
        EXPECT_EQ(log.count(QStringLiteral("1 record(s) of kind \"SomethingNew\"")), 1);

        // The plain write must give back all ten records in the order they were read.
        ASSERT_TRUE(configuration().writeConf(out, false, false));
        EXPECT_EQ(withoutRunningPreferences(PropertyList::readFile(out)->toList()),
                  withoutRunningPreferences(records));
        // The encoded write holds the same records inside the archive of its wrapper.
        ASSERT_TRUE(configuration().writeConf(out, true, false));
        const QVariantMap wrapper = PropertyList::readFile(out)->toList().at(0).toMap();
        EXPECT_EQ(withoutRunningPreferences(
                      KeyedArchive::unarchive(wrapper.value("PalisorConfiguration").toByteArray())->toList()),
                  withoutRunningPreferences(records));
    }

    // Fewer records than when read: an index past the end is the end.
    ruleLists().replaceApps({});
    // The five known records (preferences, two folders, two rules) plus the three unread ones make
    // eight. Unread indexes 0 and 4 go in place, and index 9 is past the end, so that record
    // becomes the last.
    ASSERT_TRUE(configuration().writeConf(out, false, false));
    QStringList kinds;
    for (const QVariant& record : PropertyList::readFile(out)->toList())
        kinds << record.toMap().value("PalisorClassName").toString();
    EXPECT_EQ(kinds, (QStringList{"SomethingNew", "PAPreferences", "PAExclusion", "PAExclusion",
                                  "PAapplication", "PAManagedRecords", "PAManagedRecords", "PAapplication"}));

    // A plain file's date cannot go into an archive: that record alone stays
    // out of the encoded form.
    QVariantList dated{fullPreferences(), QVariantMap{{"PalisorClassName", QStringLiteral("Dated")},
                                                      {"when", QDateTime::fromSecsSinceEpoch(0, Qt::UTC)}}};
    // A date is a plist type that has no form in the archive, so only the Dated record is dropped
    // from the encoded write.
    ASSERT_TRUE(load(dated));
    CapturedLog log;
    ASSERT_TRUE(configuration().writeConf(out, true, false));
    const QVariantMap wrapper = PropertyList::readFile(out)->toList().at(0).toMap();
    const QVariantList archived =
        KeyedArchive::unarchive(wrapper.value("PalisorConfiguration").toByteArray())->toList();
    // Only the preferences record survives, and a single log line reports the record that was left
    // out.
    ASSERT_EQ(archived.size(), 1);
    EXPECT_EQ(archived.at(0).toMap().value("PalisorClassName"), "PAPreferences");
    EXPECT_EQ(log.count(QStringLiteral("left out of the encoded configuration")), 1);
}

// Kinds are the file's text: they reach the log without line breaks, and a
// file of many invented kinds gives a few lines, not one per kind.
TEST_F(ConfigurationLoaderTest, UnreadKindsAreLoggedSafelyAndBriefly)
{
    // The 25 kinds run from Kind00 to Kind24, and each one holds a line break.
    QVariantList records{fullPreferences()};
    for (int i = 0; i < 25; ++i)
        records.append(QVariantMap{
            {"PalisorClassName", QStringLiteral("Kind%1\nforged line").arg(i, 2, 10, QLatin1Char('0'))}});
    CapturedLog log;
    ASSERT_TRUE(load(records));
    // Ten lines name a kind each, and one summary line covers the other fifteen.
    EXPECT_EQ(log.count(QStringLiteral("which this agent does not read")), 10);
    // The line break inside a kind is written as '?', so no forged line reaches the log.
    EXPECT_EQ(log.count(QStringLiteral("\"Kind00?forged line\"")), 1);
    EXPECT_EQ(log.count(QStringLiteral("records of 15 more kinds")), 1);
    EXPECT_EQ(log.count(QStringLiteral("\nforged")), 0);
}

// Texts longer than a path can be would cost the apps index a node and a
// hash per character: such a file is refused before anything is built.
TEST_F(ConfigurationLoaderTest, OverlongTextsAndTooManyRecordsAreRefused)
{
    // Exactly kMaxTextLength characters is accepted and one more is refused, in every text field
    // the cases cover.
    constexpr qsizetype limit = PAConfigurationRecords::kMaxTextLength;
    const QString longest(limit, QLatin1Char('a'));
    const QString tooLong(limit + 1, QLatin1Char('a'));
    // Replaces one field of an otherwise valid app record.
    const auto withApp = [&](const char* key, const QVariant& value) {
        QVariantMap app = appRecord(QStringLiteral("x"), QStringLiteral("/x"), 0);
        app[key] = value;
        return app;
    };
    const std::vector<std::pair<const char*, QVariantMap>> cases = {
        {"appName", withApp("appName", tooLong)},
        {"appPath", withApp("appPath", tooLong)},
        {"appBinaries", withApp("appBinaries", QVariantList{QStringLiteral("x"), tooLong})},
        {"appMatches", withApp("appMatches", QVariantList{tooLong})},
        {"path", folderRecord(tooLong, 0)},
        {"record", ruleRecord(tooLong, 0, 0)},
    };
    // A model to keep: every refused case below must leave these two apps and post nothing.
    ASSERT_TRUE(load(sampleRecords()));
    for (const auto& [key, record] : cases) {
        for (const bool encoded : {false, true}) {
            SCOPED_TRACE(testing::Message() << key << (encoded ? " encoded" : " plain"));
            QVariantList records = sampleRecords();
            records.append(record);
            m_center->clear();
            CapturedLog log;
            EXPECT_FALSE(load(encoded ? wrappedArchive(KeyedArchive::archive(records)) : QVariant(records)));
            // The log names the field that was too long, once.
            EXPECT_EQ(log.count(QStringLiteral("\"%1\" is longer than a path can be").arg(key)), 1);
            EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Mail.app", "curl"}));
            EXPECT_TRUE(m_center->posts().isEmpty());
        }
    }

    // A name of 100 MB, which once held the agent for minutes.
    QVariantMap huge = appRecord(QStringLiteral("x"), QStringLiteral("/x"), 0);
    // One hundred million characters. Both the plain and the encoded file are written binary, and
    // both must be refused with one line naming appName.
    huge["appName"] = QString(100 * 1000 * 1000, QLatin1Char('n'));
    QVariantList records{fullPreferences(), huge};
    for (const bool encoded : {false, true}) {
        SCOPED_TRACE(encoded ? "encoded" : "plain");
        CapturedLog log;
        EXPECT_FALSE(
            load(encoded ? wrappedArchive(KeyedArchive::archive(records)) : QVariant(records), true));
        EXPECT_EQ(log.count(QStringLiteral("\"appName\" is longer than a path can be")), 1);
        EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Mail.app", "curl"}));
    }

    // As long as a path can be is still a path.
    records = sampleRecords();
    // The longest allowed text goes into the name, the path, the matches and the binaries, and
    // must still load.
    QVariantMap longestApp = appRecord(longest, longest, 0, {longest});
    longestApp["appBinaries"] = QVariantList{longest};
    records.append(longestApp);
    ASSERT_TRUE(load(wrappedArchive(KeyedArchive::archive(records)), true));
    EXPECT_EQ(sharedAppsLibrary.back()->appName(), longest);

    // One record past the ceiling, every element the same preferences record:
    // a few megabytes that pass the archive's own bounds.
    const auto archiveOf = [](quint64 count) {
        const QVariantList objects{
            QStringLiteral("$null"),
            QVariantMap{{"NS.objects", QVariantList(qsizetype(count), uid(2))}, {"$class", uid(5)}},
            QVariantMap{
                {"NS.keys", QVariantList{uid(3)}}, {"NS.objects", QVariantList{uid(4)}}, {"$class", uid(6)}},
            QStringLiteral("PalisorClassName"),
            QStringLiteral("PAPreferences"),
            QVariantMap{{"$classname", QStringLiteral("NSArray")}},
            QVariantMap{{"$classname", QStringLiteral("NSDictionary")}},
        };
        return PropertyList::toData(QVariantMap{{"$archiver", QStringLiteral("NSKeyedArchiver")},
                                                {"$version", 100000},
                                                {"$top", QVariantMap{{"root", uid(1)}}},
                                                {"$objects", objects}},
                                    PropertyList::Format::Binary);
    };
    CapturedLog log;
    // kMaxRecords + 1 elements is one over the limit, and the log line gives both counts.
    EXPECT_FALSE(load(wrappedArchive(archiveOf(PAConfigurationRecords::kMaxRecords + 1)), true));
    EXPECT_EQ(log.count(QStringLiteral("more than the 1000000 a configuration may hold")), 1)
        << log.messages().join('\n').toStdString();
    // The same shape with three elements loads.
    EXPECT_TRUE(load(wrappedArchive(archiveOf(3)), true));

    QString reason;
    // The limit itself passes; one over fails and fills the optional reason with the text the log
    // line carries.
    EXPECT_TRUE(PAConfigurationRecords::checkRecordCount(PAConfigurationRecords::kMaxRecords));
    EXPECT_FALSE(PAConfigurationRecords::checkRecordCount(PAConfigurationRecords::kMaxRecords + 1, &reason));
    EXPECT_EQ(reason,
              QStringLiteral("it holds 1000001 records, more than the 1000000 a configuration may hold"));
}

// Each of these is refused before anything is replaced: the previous model,
// preferences and alert switch stay.
TEST_F(ConfigurationLoaderTest, MalformedFilesKeepThePreviousModel)
{
    // Each of these records breaks one rule: a missing key, a string where a list belongs, a
    // string where a Bool belongs, or a rule without its type.
    QVariantMap noName = appRecord(QStringLiteral("x"), QStringLiteral("/x"), 0);
    noName.remove("appName");
    QVariantMap wrongType = appRecord(QStringLiteral("x"), QStringLiteral("/x"), 0);
    wrongType["appMatches"] = QStringLiteral("@1.2.3.4");
    QVariantMap badFolder = folderRecord(QStringLiteral("/x"), 0);
    badFolder["ignored"] = QStringLiteral("yes");
    QVariantMap badRule = ruleRecord(QStringLiteral("1.2.3.4"), 0, 0);
    badRule.remove("type");
    const auto wrapped = [](const QVariant& data) {
        return QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PalisorConfiguration")},
                                        {"PalisorConfiguration", data}}};
    };

    // A file whose only record is of a kind the agent does not read is refused, because nothing in
    // it is read.
    QVariantList onlyUnread{QVariantMap{{"PalisorClassName", QStringLiteral("PAapplication")}}};
    // One flipped letter in the wrapper's class.
    QVariantMap flipped{{"PalisorClassName", QStringLiteral("PalisorConfiguratioo")},
                        {"PalisorConfiguration", KeyedArchive::archive(sampleRecords())},
                        {"PalisorVersion", QStringLiteral("1.0.0")}};
    const QVariantMap wrapper{{"PalisorClassName", QStringLiteral("PalisorConfiguration")},
                              {"PalisorConfiguration", KeyedArchive::archive(sampleRecords())}};
    // Plain-file, wrapper and archive cases together; every one of them must be refused with one
    // line containing "is malformed".
    const std::vector<std::pair<const char*, QVariant>> cases = {
        {"flipped wrapper class", QVariantList{flipped}},
        {"wrapper without data",
         QVariantList{QVariantMap{{"PalisorClassName", wrapper.value("PalisorClassName")}}}},
        {"two wrappers and nothing else", QVariantList{wrapper, wrapper}},
        {"no record at all", QVariantList{}},
        {"only unread kinds", onlyUnread},
        {"archive of only unread kinds", wrapped(KeyedArchive::archive(onlyUnread))},
        {"not an array", QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")}}},
        {"element not a dictionary", QVariantList{fullPreferences(), QStringLiteral("text")}},
        {"no class name", QVariantList{QVariantMap{{"path", QStringLiteral("/x")}}}},
        {"class name not a string", QVariantList{QVariantMap{{"PalisorClassName", 7}}}},
        {"app without a key", QVariantList{noName}},
        {"app value of another type", QVariantList{wrongType}},
        {"folder value of another type", QVariantList{badFolder}},
        {"rule without a key", QVariantList{badRule}},
        {"wrapper data not data", wrapped(QStringLiteral("abc"))},
        {"wrapper data not an archive", wrapped(QByteArray("not an archive"))},
        {"archive of no array", wrapped(KeyedArchive::archive(QVariantMap{{"a", 1}}))},
        {"archive of bad records", wrapped(KeyedArchive::archive(QVariantList{noName}))},
    };

    // The model that every refused case must leave in place, down to the preferences and the empty
    // post list.
    ASSERT_TRUE(load(sampleRecords()));
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        m_center->clear();
        CapturedLog log;
        EXPECT_FALSE(load(content));
        EXPECT_EQ(log.count(QStringLiteral("is malformed")), 1);
        EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Mail.app", "curl"}));
        EXPECT_EQ(controller().appsLibrary.size(), 2u);
        EXPECT_EQ(exclusionsList.size(), 2u);
        EXPECT_EQ(recordsList.size(), 2u);
        EXPECT_TRUE(enableNotifications);
        EXPECT_EQ(windowStyle, "mini");
        EXPECT_TRUE(m_center->posts().isEmpty());
    }

    // Not a property list at all.
    writeText(rootPath(QStringLiteral("/etc/palisor.conf")), "garbage \x01\x02");
    // Bytes that are no property list at all are refused as well, and the two apps stay.
    EXPECT_FALSE(configuration().loadConf(rootPath(QStringLiteral("/etc/palisor.conf"))));
    EXPECT_EQ(sharedAppsLibrary.size(), 2u);
}

// Files a local user can plant in a shared folder: few bytes for billions of
// values, or nesting past any reader's depth. Each is refused quickly, in
// little memory, before anything is replaced, with one line saying why.
TEST_F(ConfigurationLoaderTest, HostileFilesAreRefusedAndKeepThePreviousModel)
{
    // An archive bomb placed inside a valid wrapper; it is written binary and as XML below.
    const QVariantList wrappedBomb{QVariantMap{{"PalisorClassName", QStringLiteral("PalisorConfiguration")},
                                               {"PalisorConfiguration", HostileInputs::keyedArchiveBomb()}}};
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"binary bomb", HostileInputs::binaryBomb()},
        {"keyed-archive bomb", PropertyList::toData(wrappedBomb, PropertyList::Format::Binary)},
        {"keyed-archive bomb in XML", PropertyList::toData(wrappedBomb, PropertyList::Format::Xml)},
        {"100,000 nested binary arrays", HostileInputs::nestedBinaryArrays(100000)},
        {"1,000,000 nested XML arrays", HostileInputs::nestedXmlArrays(1000000)},
    };

    ASSERT_TRUE(load(sampleRecords()));
    const QString path = rootPath(QStringLiteral("/etc/palisor.conf"));
    // Peak memory before the cases, so the growth they cause can be compared with kMemoryAllowance
    // at the end.
    const qint64 before = HostileInputs::peakResidentBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_center->clear();
        writeText(path, c.bytes);
        CapturedLog log;
        EXPECT_FALSE(configuration().loadConf(path));
        EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Mail.app", "curl"}));
        EXPECT_EQ(controller().appsLibrary.size(), 2u);
        EXPECT_EQ(exclusionsList.size(), 2u);
        EXPECT_EQ(windowStyle, "mini");
        EXPECT_TRUE(m_center->posts().isEmpty());
        // Exactly one line saying why: it mentions either the value count or the nesting depth.
        EXPECT_EQ(log.count(QStringLiteral("values")) + log.count(QStringLiteral("levels deep")), 1)
            << log.messages().join(QLatin1Char('\n')).toStdString();
    }
    // The peak may grow by less than the allowance across all five refused files together.
    EXPECT_LT(HostileInputs::peakResidentBytes() - before, HostileInputs::kMemoryAllowance);
}

// A state outside 0-4 has no meaning anywhere in the agent: such a file is
// damaged, refused as a whole before anything is replaced.
TEST_F(ConfigurationLoaderTest, AppStatesOutsideTheKnownOnesAreRefused)
{
    ASSERT_TRUE(load(sampleRecords()));
    // Both neighbours of the range and the largest qint64 are checked, plain and encoded.
    for (const qint64 state : {qint64(-1), qint64(5), std::numeric_limits<qint64>::max()}) {
        for (const bool encoded : {false, true}) {
            SCOPED_TRACE(testing::Message() << state << (encoded ? " encoded" : " plain"));
            QVariantList records = sampleRecords();
            records.append(appRecord(QStringLiteral("x"), QStringLiteral("/x"), state));
            m_center->clear();
            CapturedLog log;
            EXPECT_FALSE(load(encoded ? wrappedArchive(KeyedArchive::archive(records)) : QVariant(records)));
            // One line names the field; the whole file is refused, sample apps included, rather
            // than just the bad record.
            EXPECT_EQ(log.count(QStringLiteral("\"appIsBlockedOrAllowed\" is out of range")), 1);
            EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Mail.app", "curl"}));
            EXPECT_EQ(controller().appsLibrary.size(), 2u);
            EXPECT_TRUE(m_center->posts().isEmpty());
        }
    }
}

// About a kilobyte must not make the loader build billions of values
// (each level shares its next one nine times over) nor recurse without end.
TEST_F(ConfigurationLoaderTest, ArchivesPastTheReadBoundsAreRefused)
{
    // Fourteen levels, each pointing nine times at the next, would expand to 9^14, about 2.3 ×
    // 10^13 leaves, if shared entries were expanded.
    std::vector<QVariantList> shared;
    for (quint64 level = 0; level < 14; ++level)
        shared.push_back(QVariantList(9, uid(7 + level)));
    // A chain of 600 single-element arrays, each level holding only the next one.
    std::vector<QVariantList> deep;
    for (quint64 level = 0; level < 600; ++level)
        deep.push_back(QVariantList{uid(7 + level)});

    const struct
    {
        const char* name;
        QByteArray archive;
        const char* reason;
    } cases[] = {
        {"shared", preferencesArchive(shared), "too many values"},
        {"deep", preferencesArchive(deep), "nested too deeply"},
    };
    ASSERT_TRUE(load(sampleRecords()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.archive.isEmpty());
        m_center->clear();
        CapturedLog log;
        // Each case is refused with a log line giving its own reason.
        EXPECT_FALSE(load(wrappedArchive(c.archive), true));
        EXPECT_EQ(log.count(QString::fromLatin1(c.reason)), 1) << log.messages().join('\n').toStdString();
        EXPECT_EQ(names(sharedAppsLibrary), (QStringList{"Mail.app", "curl"}));
        EXPECT_EQ(windowStyle, "mini");
        EXPECT_TRUE(m_center->posts().isEmpty());
    }

    // Within the bounds the same shapes load.
    shared.resize(3);
    shared.back() = QVariantList(9, uid(9));
    deep.resize(400);
    // With 400 levels the leaf sits at UID 6 + 400 = 406, so the last level must point there.
    deep.back() = QVariantList{uid(406)};
    EXPECT_TRUE(load(wrappedArchive(preferencesArchive(shared)), true));
    EXPECT_TRUE(load(wrappedArchive(preferencesArchive(deep)), true));
}

TEST_F(ConfigurationLoaderTest, AbsentPreferenceKeysKeepOrFallBackAsDesigned)
{
    // Loads the full preferences first so the checks can tell kept values from fallbacks.
    ASSERT_TRUE(load(sampleRecords()));
    m_center->clear();
    // Holding sheets keeps the XPC question open, so it can be seen below.
    m_alerts->setHoldSheets(true);
    ASSERT_TRUE(load(QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")},
                                              {"quietMaxTime", 300.0},
                                              {"notificationsTimeOut", 30}}}));
    // Of the keys this file leaves out, windowStyle and presetName keep the previous value, while
    // the ones checked after them take a fixed fallback.
    EXPECT_FALSE(enableNotifications) << "alerts are off after any load without the key";
    EXPECT_DOUBLE_EQ(notificationsTimeOut, 30.0) << "an integer where a real belongs is that real";
    EXPECT_EQ(windowStyle, "mini") << "unchanged";
    EXPECT_EQ(presetName, "Office") << "unchanged";
    EXPECT_EQ(soundName, "Morse");
    EXPECT_FALSE(popSound);
    EXPECT_FALSE(loggaSuFile);
    EXPECT_FALSE(isLocked);
    EXPECT_TRUE(passAppWhenNotificationExpires);
    EXPECT_TRUE(passOrBlockTemp);
    // The file's 300 is not taken; quietMaxTime stays 60, as in the first test.
    EXPECT_DOUBLE_EQ(quietMaxTime, 60.0);
    EXPECT_FALSE(automaticXPC);
    // automaticXPC is absent, so it falls back to false; the question is opened and xpcOption is
    // posted with false.
    EXPECT_TRUE(configuration().isAutomaticXPCQuestionOpen());
    const auto xpc = postsNamed(QStringLiteral("xpcOption"));
    ASSERT_EQ(xpc.size(), 1);
    EXPECT_EQ(xpc.at(0).userInfo.value("automaticXPC"), QVariant(false));

    // A value of another type counts as absent.
    ASSERT_TRUE(load(QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")},
                                              {"automaticXPC", true},
                                              {"soundName", 5},
                                              {"popSound", 1}}}));
    // A number where a string belongs counts as absent, so soundName falls back to Morse again.
    EXPECT_EQ(soundName, "Morse");
    EXPECT_TRUE(popSound) << "the integer 1 is the Bool true in stored forms";
}

TEST_F(ConfigurationLoaderTest, AutomaticXPCQuestion)
{
    // The preferences record has no automaticXPC, and one app path contains an .xpc bundle.
    const QVariantList old{
        QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")}},
        appRecord(QStringLiteral("svc"), QStringLiteral("/S/x.xpc/Contents/MacOS/svc"), 0, {}, false),
        appRecord(QStringLiteral("Mail.app"), QStringLiteral("/Applications/Mail.app"), 0)};
    m_alerts->setHoldSheets(true);
    ASSERT_TRUE(load(old));
    // Loading without the key raises the question as a sheet, which stays pending while sheets are
    // held.
    ASSERT_EQ(m_alerts->shown().size(), 1);
    const Alert& alert = m_alerts->shown().at(0);
    EXPECT_EQ(alert.messageText, "Enable automatic XPC services management?");
    EXPECT_EQ(alert.buttons, (QStringList{"Enable", "Keep disabled"}));
    EXPECT_TRUE(alert.informativeText.contains("This  feature simplifies"));
    EXPECT_TRUE(alert.informativeText.endsWith("Palisor Preferences. "));

    m_center->clear();
    // Choosing "Keep disabled" leaves automaticXPC false and posts nothing.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));
    EXPECT_FALSE(automaticXPC);
    EXPECT_TRUE(m_center->posts().isEmpty());

    // Reloading the same file asks again; this time the first button enables the feature.
    ASSERT_TRUE(load(old));
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_TRUE(automaticXPC);
    // Enabling removes the XPC service from the controller's list at once.
    EXPECT_EQ(names(controller().appsLibrary), QStringList{"Mail.app"}) << "XPC services are removed";
    // The xpcOption post and the new shared list arrive only after the queued work runs.
    drainEvents();
    const auto xpc = postsNamed(QStringLiteral("xpcOption"));
    ASSERT_FALSE(xpc.isEmpty());
    EXPECT_EQ(xpc.last().userInfo.value("automaticXPC"), QVariant(true));
    EXPECT_EQ(names(sharedAppsLibrary), QStringList{"Mail.app"}) << "published without the services";
}

TEST_F(ConfigurationLoaderTest, AutomaticUpdateTimerIsReplacedNeverDoubled)
{
    // Set directly, because a load does not take autoupdate from the file.
    autoupdate = true;
    ASSERT_TRUE(load(sampleRecords()));
    ASSERT_TRUE(load(sampleRecords()));
    // Two loads with autoupdate on leave one timer, while each load starts a check of its own.
    EXPECT_EQ(m_clock->activeTimerCount(), 1);
    EXPECT_EQ(m_interface->updateController()->checksStarted(), 2);
    // Advancing the fake clock by 43200 fires that single timer once, giving a third check.
    m_clock->advance(43200);
    EXPECT_EQ(m_interface->updateController()->checksStarted(), 3);

    autoupdate = false;
    // With autoupdate off, the load removes the timer.
    ASSERT_TRUE(load(sampleRecords()));
    EXPECT_EQ(m_clock->activeTimerCount(), 0);
}

TEST_F(ConfigurationLoaderTest, HiddenSystemBinariesStayHiddenAfterALoad)
{
    // Set before the load, to check that the load keeps the hidden state.
    hideSystemBinaries = true;
    ASSERT_TRUE(load(QVariantList{
        appRecord(QStringLiteral("ls"), QStringLiteral("/usr/sbin/ls"), 0, {}, false),
        appRecord(QStringLiteral("Mail.app"), QStringLiteral("/Applications/Mail.app"), 0),
    }));
    EXPECT_EQ(controller().appsLibrary.size(), 2u);
    // The ls record under /usr/sbin stays in appsLibrary but not in the arranged objects, leaving
    // only Mail.app.
    ASSERT_EQ(controller().appsLibraryController->arrangedObjects().size(), 1u);
    EXPECT_EQ(controller().appsLibraryController->arrangedObjects().at(0)->appName(), "Mail.app");
}

} // namespace
