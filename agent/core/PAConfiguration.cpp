#include "core/PAConfiguration.h"

#include "core/AgentLog.h"
#include "core/PAApplication.h"
#include "core/PACommandQueue.h"
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "core/PAPreferenceTable.h"
#include "core/PARuleLists.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "platform/BinaryPlistBuilder.h"
#include "platform/CommandRunner.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/FileChooser.h"
#include "platform/FreedMemory.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/ThreadQueue.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <grp.h>
#include <map>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Commands run with administrator rights wait for the user's password: they
// run one at a time on a thread of their own, never on a pool other work
// waits on, nor on the main thread.
ThreadQueue& administratorCommandsQueue()
{
    static ThreadQueue queue(QStringLiteral("administratorCommands"));
    return queue;
}

constexpr int kDeliverToAllSessions =
    DistributedNotificationCenter::DeliverImmediately | DistributedNotificationCenter::PostToAllSessions;

// The records are decoded on the loader's thread, so their texts sit in that
// thread's heap between what the decoding made and let go. A text an app
// kept from there would pin a page of freed memory per app (about 18 MB with
// ten thousand apps); a copy made here does not. The packed binaries and
// matches are copied (detached) for the same reason.
QString ownCopy(const QString& text)
{
    return QString(text.constData(), text.size());
}

// Whether each path exists, looked at by several threads: a load of thousands
// of apps otherwise waits on as many file-system calls one after another.
std::vector<char> existingPaths(const std::vector<QString>& paths)
{
    std::vector<char> exists(paths.size(), 0);
    auto look = [&paths, &exists](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            exists[i] = !paths[i].isEmpty() && QFileInfo::exists(paths[i]);
    };
    constexpr size_t pathsWorthAThread = 512;
    const size_t workers = std::clamp<size_t>(
        std::min<size_t>(std::thread::hardware_concurrency(), paths.size() / pathsWorthAThread), 1, 8);
    const size_t share = (paths.size() + workers - 1) / workers;
    std::vector<std::thread> helpers;
    for (size_t begin = share; begin < paths.size(); begin += share)
        helpers.emplace_back(look, begin, std::min(paths.size(), begin + share));
    look(0, std::min(paths.size(), share));
    for (std::thread& helper : helpers)
        helper.join();
    return exists;
}

// Text a file chose, as the log or an alert shows it: shortened, and with
// nothing that could forge a line or a terminal sequence.
QString shownText(const QString& text, qsizetype limit)
{
    QString shown = text.size() > limit ? text.left(limit) + QStringLiteral("...") : text;
    for (QChar& character : shown)
        if (!character.isPrint())
            character = QLatin1Char('?');
    return shown;
}

QString currentUserName()
{
    if (const passwd* entry = getpwuid(getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(getuid());
}

QString currentGroupName()
{
    if (const group* entry = getgrgid(getgid()))
        return QString::fromLocal8Bit(entry->gr_name);
    return QString::number(getgid());
}

// A private folder for files that are then handed to an administrator run: a
// fixed name in /tmp could be planted by anyone.
QString makePrivateTemporaryFolder(const char* prefix)
{
    QByteArray pattern = QByteArray("/tmp/") + prefix + ".XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    return QString::fromLocal8Bit(pattern);
}

// What "writePalisorConfiguration" carries: the configuration the daemon
// saves. `leftOut` as for the wrapper.
QByteArray savedConfigurationData(const QVariantList& array, const QString& version,
                                  qsizetype* leftOut = nullptr)
{
    return PropertyList::toData(PAConfigurationRecords::wrapper(array, version, leftOut),
                                PropertyList::Format::Binary);
}

} // namespace

// The configuration to be saved, waiting for the pool to size it. Only the
// latest taken is sized, by one item at a time.
struct PAConfiguration::SavedSizeCheck
{
    struct Taken
    {
        PAConfigurationRecords::Configuration stored;
        QString version;
        quint64 check = 0;
    };
    std::mutex mutex;
    std::optional<Taken> next;
    bool sizing = false;
    // Its configuration object is gone: nothing more is sized.
    bool ended = false;
};

PAConfiguration::PAConfiguration(QObject* parent)
    : QObject(parent)
{
}

PAConfiguration::PAConfiguration(PAWorkQueues& workQueues, QObject* parent)
    : QObject(parent)
    , m_workQueues(&workQueues)
    , m_savedSizeCheck(std::make_shared<SavedSizeCheck>())
{
}

PAConfiguration::~PAConfiguration()
{
    if (!m_savedSizeCheck)
        return;
    std::optional<SavedSizeCheck::Taken> dropped;
    std::lock_guard lock(m_savedSizeCheck->mutex);
    m_savedSizeCheck->ended = true;
    dropped = std::exchange(m_savedSizeCheck->next, std::nullopt);
}

QString PAConfiguration::confPath()
{
    return Paths::system(QStringLiteral("/etc/palisor.conf"));
}

QString PAConfiguration::pathForLog()
{
    return QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/Library/Logs/palisor.log");
}

void PAConfiguration::awakeFromNib()
{
    appNotificationCenter().addObserver(QStringLiteral("loadCustomPreset"), this,
                                        [this](const NotificationCenter::Notification& notification) {
                                            loadCustomPreset(notification.userInfo);
                                        });
}

void PAConfiguration::loadCustomPreset(const QVariantMap& userInfo)
{
    m_lastCustomPresetLoad = PresetLoad::Failed;
    const auto turn = std::make_shared<PresetLoadTurn>();
    m_lastPresetLoadTurn = turn;
    const QVariant value = userInfo.value(QStringLiteral("presetPath"));
    if (value.typeId() != QMetaType::QString) {
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("loadCustomPreset without a preset path ignored");
        turn->loaded = false;
        return;
    }
    const QString path = value.toString();
    QPointer<PAConfiguration> self(this);
    auto load = [self, path, turn] {
        const bool loaded = self && self->loadPreset(path);
        if (self)
            self->m_lastCustomPresetLoad = loaded ? PresetLoad::Loaded : PresetLoad::Failed;
        turn->loaded = loaded;
        for (const auto& then : std::exchange(turn->then, {}))
            then(loaded);
    };
    // A preset switched while a connection alert holds the queue waits for
    // the answer instead of holding the main thread.
    if (PACommandQueue::runOrWait(std::move(load)) == CommandTurn::Queued)
        m_lastCustomPresetLoad = PresetLoad::Queued;
}

void PAConfiguration::afterLastCustomPresetLoad(std::function<void(bool loaded)> then)
{
    if (!then)
        return;
    if (!m_lastPresetLoadTurn) {
        then(false);
        return;
    }
    if (m_lastPresetLoadTurn->loaded)
        then(*m_lastPresetLoadTurn->loaded);
    else
        m_lastPresetLoadTurn->then.push_back(std::move(then));
}

bool PAConfiguration::loadPreset(const QString& path)
{
    return loadConf(path, Publish::AtOnce, BoundedRead::Links::Refuse);
}

// ---------------------------------------------------------------- user defaults

void PAConfiguration::readUserDefaults()
{
    PASettings::readUserDefaults(userDefaults());
}

// ---------------------------------------------------------------- loading

namespace {

// A configuration file read and decoded, not yet applied.
struct ReadConfiguration
{
    // First, so that it is freed after the records, on whichever thread.
    FreedMemory::ThreadHeapRelease heapRelease;
    bool exists = false;
    // Why the file could not be opened; "" when it could.
    QString openError;
    std::optional<PAConfigurationRecords::Configuration> configuration;
    // Why it did not decode.
    QString reason;
};

// Only a regular file within the property lists' bound is read: a preset
// comes from a folder every user can write to, and a FIFO or an endless file
// put there must neither hold the queue nor fill the memory.
ReadConfiguration readConfiguration(const QString& path,
                                    BoundedRead::Links links = BoundedRead::Links::Follow)
{
    ReadConfiguration read;
    read.exists = QFileInfo::exists(path);
    if (!read.exists)
        return read;
    std::optional<QByteArray> bytes =
        BoundedRead::whole(path, PropertyList::kLargestFile, &read.openError, links);
    if (!bytes) {
        if (read.openError.isEmpty())
            read.openError = QStringLiteral("not a readable file");
        return read;
    }
    read.openError.clear();
    read.configuration = PAConfigurationRecords::parseData(*bytes, &read.reason);
    return read;
}

struct PrefetchedConfiguration
{
    std::mutex mutex;
    QString path;
    std::future<ReadConfiguration> reading;
    // Set by the reading, before it ends, when its records decoded.
    std::atomic<bool> decoded{false};
};

PrefetchedConfiguration& prefetched()
{
    static PrefetchedConfiguration prefetch;
    return prefetch;
}

// A reading nobody took (an agent that quits before it loads) ends before
// the statics it uses go.
void endPrefetch()
{
    PrefetchedConfiguration& prefetch = prefetched();
    std::lock_guard lock(prefetch.mutex);
    if (prefetch.reading.valid())
        prefetch.reading.wait();
    prefetch.reading = {};
}

// The prefetched reading of `path`, taken once; nullopt when none was
// started for it.
std::optional<ReadConfiguration> takePrefetched(const QString& path)
{
    PrefetchedConfiguration& prefetch = prefetched();
    std::lock_guard lock(prefetch.mutex);
    if (!prefetch.reading.valid() || prefetch.path != path)
        return std::nullopt;
    return prefetch.reading.get();
}

} // namespace

void PAConfiguration::prefetchConf(const QString& path,
                                   std::function<void(const PAConfigurationRecords::Configuration&)> decoded)
{
    PrefetchedConfiguration& prefetch = prefetched();
    std::lock_guard lock(prefetch.mutex);
    if (prefetch.reading.valid())
        return;
    prefetch.path = path;
    prefetch.decoded = false;
    prefetch.reading = std::async(std::launch::async, [path, decoded = std::move(decoded), &prefetch] {
        ReadConfiguration read = readConfiguration(path);
        if (read.configuration) {
            if (decoded)
                decoded(*read.configuration);
            prefetch.decoded = true;
        }
        return read;
    });
    qAddPostRoutine(endPrefetch);
}

bool PAConfiguration::waitForPrefetch(const QString& path)
{
    PrefetchedConfiguration& prefetch = prefetched();
    std::lock_guard lock(prefetch.mutex);
    if (!prefetch.reading.valid() || prefetch.path != path)
        return false;
    prefetch.reading.wait();
    return prefetch.decoded;
}

bool PAConfiguration::loadConf(const QString& path, Publish publish, BoundedRead::Links links)
{
    m_loadFailure.clear();
    std::optional<ReadConfiguration> prefetchedRead = takePrefetched(path);
    const ReadConfiguration read =
        prefetchedRead ? std::move(*prefetchedRead) : readConfiguration(path, links);
    if (!read.exists)
        return false;
    if (!read.openError.isEmpty()) {
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("Configuration %1 cannot be read (%2); the current configuration is kept")
                   .arg(path, read.openError);
        m_loadFailure = read.openError;
        return false;
    }
    // Everything is checked before anything of the running model is replaced,
    // so a damaged file leaves the rules the user has.
    const std::optional<PAConfigurationRecords::Configuration>& configuration = read.configuration;
    if (!configuration) {
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("Configuration %1 is malformed (%2); the current configuration is kept")
                   .arg(path, read.reason);
        m_loadFailure = read.reason;
        return false;
    }
    // One line per kind: a newer writer's file may hold thousands of them.
    // The kind is the file's text, so it reaches the log shortened and with
    // nothing that could forge a line or a terminal sequence, and a file of
    // countless invented kinds cannot flood the log.
    std::map<QString, int> unreadKinds;
    for (const PAConfigurationRecords::UnreadRecord& unread : configuration->unread)
        ++unreadKinds[unread.record.value(QStringLiteral("PalisorClassName")).toString()];
    constexpr std::size_t kKindsLogged = 10;
    std::size_t logged = 0;
    for (const auto& [kind, count] : unreadKinds) {
        if (logged++ == kKindsLogged) {
            qCWarning(lcConfiguration).noquote()
                << QStringLiteral("Configuration %1 holds records of %2 more kinds this agent does not read; "
                                  "they are kept as they are and written back")
                       .arg(path)
                       .arg(unreadKinds.size() - kKindsLogged);
            break;
        }
        const QString shown = shownText(kind, 64);
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("Configuration %1 holds %2 record(s) of kind \"%3\", which this agent does not "
                              "read; they are kept as they are and written back")
                   .arg(path)
                   .arg(count)
                   .arg(shown);
    }
    m_apply(*configuration, publish);
    // The file's bytes and its decoded tree are gone by the next turn of the
    // event loop.
    FreedMemory::releaseSoon();
    return true;
}

void PAConfiguration::tellUnreadConfiguration(const QString& path)
{
    // The reason has a line of its own: the box reads a first line that looks
    // like markup as rich text, and a class name in the file could.
    QString reason = shownText(m_loadFailure, 300);
    if (!reason.isEmpty())
        reason[0] = reason.at(0).toUpper();
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    Alert alert;
    alert.messageText = QStringLiteral("The configuration could not be read");
    alert.informativeText =
        QStringLiteral("Palisor could not read %1:\n%2\n\nThe file is left as it is. The firewall keeps the "
                       "rules it has until you change a rule here. Until a configuration loads, notification "
                       "alerts stay on, so no new connection is passed without asking you.\n\nTo load a "
                       "configuration, choose Tools > Import Configuration...")
            .arg(path, reason);
    alert.icon = QStringLiteral("NSCaution");
    AlertPresenter::shared().beginSheet(alert, window, nullptr);
}

void PAConfiguration::m_apply(const PAConfigurationRecords::Configuration& configuration, Publish publish)
{
    emit loadStarted();
    enableNotifications = false;

    // Managed apps.
    std::vector<QString> paths;
    paths.reserve(configuration.apps.size());
    for (const PAConfigurationRecords::AppRecord& record : configuration.apps)
        paths.push_back(ownCopy(PAConfigurationRecords::loadedAppPath(record)));
    const std::vector<char> exists = existingPaths(paths);
    PARuleLists::Apps loadedApps;
    loadedApps.reserve(configuration.apps.size());
    for (size_t i = 0; i < configuration.apps.size(); ++i) {
        const PAConfigurationRecords::AppRecord& record = configuration.apps[i];
        const QString& path = paths[i];
        const QString appName = ownCopy(record.appName);
        auto app = std::make_shared<PAApplication>(appName, record.appBinaries.detached(), record.appIsBundle,
                                                   record.appIsBlockedOrAllowed == 1, path, exists[i] != 0);
        app->setAppIsBlockedOrAllowed(record.appIsBlockedOrAllowed);
        app->setRule(record.appIsBlockedOrAllowed);
        app->setAppLocalizedName(appName);
        app->setAppLocalizedNameCentered(appName);
        // After setRule(), which empties the matches of states 0 and 1.
        app->setPackedMatches(record.appMatches.detached());
        if (record.appIsBlockedOrAllowed == 4)
            app->setAppIsYellow(true);
        if (appName.endsWith(QLatin1String(".app"))) {
            QString name = appName.left(appName.size() - 4);
            // The record looked at its path when it was made.
            if (app->appExists()) {
                const std::optional<QString> displayName =
                    Workspace::bundleInfoString(path, QStringLiteral("CFBundleDisplayName"));
                if (displayName && !displayName->isEmpty())
                    name = *displayName;
            }
            app->setAppLocalizedName(name);
            app->setAppLocalizedNameCentered(name);
        }
        app->setAppIsBlockedOrAllowed(record.appIsBlockedOrAllowed);
        loadedApps.push_back(app);
    }
    ruleLists().replaceApps(std::move(loadedApps));

    for (const QVariantMap& preferences : configuration.preferences)
        m_applyPreferences(preferences);

    // Managed Folders.
    PARuleLists::Exclusions folders;
    folders.reserve(configuration.exclusions.size());
    for (const PAConfigurationRecords::ExclusionRecord& record : configuration.exclusions)
        folders.push_back(
            std::make_shared<PAExclusion>(record.path, record.rule, record.ignored, record.hardcoded));
    ruleLists().replaceExclusions(std::move(folders));

    // Global Rules.
    PARuleLists::Records rules;
    rules.reserve(configuration.records.size());
    for (const PAConfigurationRecords::ManagedRecord& record : configuration.records)
        rules.push_back(std::make_shared<PAManagedRecords>(record.record, record.type, record.rule));
    ruleLists().replaceRecords(std::move(rules));
    unreadRecords = configuration.unread;

    // The windows refresh, then the rules go to the daemon.
    emit configurationApplied();
    if (publish == Publish::AtOnce) {
        m_publish();
        return;
    }
    // What is sent is the lists as they are then, so a change meanwhile is
    // not lost.
    QPointer<PAConfiguration> self(this);
    MainQueue::asyncBehind([self] {
        if (self)
            self->m_publish();
    });
}

void PAConfiguration::m_publish()
{
    sendConf();
    emit configurationPublished();
    // The rule set's encoding is gone by the next turn too.
    FreedMemory::releaseSoon();
}

void PAConfiguration::m_applyPreferences(const QVariantMap& record)
{
    PASettings::applyRecord(record, [this] { m_askAutomaticXPC(); });
}

void PAConfiguration::m_askAutomaticXPC()
{
    emit automaticXPCQuestionWillOpen();
    automaticXPC = false;
    // One question at a time: a second old-style record while it is open adds
    // nothing the open question does not already ask.
    if (m_xpcQuestionOpen)
        return;
    m_xpcQuestionOpen = true;

    Alert alert;
    alert.messageText = QStringLiteral("Enable automatic XPC services management?");
    alert.icon = QStringLiteral("NSCaution");
    alert.buttons = {QStringLiteral("Enable"), QStringLiteral("Keep disabled")};
    alert.informativeText =
        QStringLiteral("You are about to activate an old Palisor configuration where 'Automatic XPC "
                       "Management' option is not "
                       "set.\nThis  feature simplifies firewall use and allows a more powerful set of rules. "
                       "Activating this option "
                       "removes all XPC services from current managed apps. XPC services connections will be "
                       "matched against their "
                       "responsible app accordingly, instead of being managed independently.\n\nDo you want "
                       "to enable automatic XPC "
                       "management?\nYou can also enable this feature later from Palisor Preferences. ");
    QPointer<PAConfiguration> self(this);
    AlertPresenter::shared().beginSheet(alert, window, [self](AlertResult result) {
        if (!self)
            return;
        self->m_xpcQuestionOpen = false;
        if (result.response != AlertFirstButtonReturn)
            return;
        automaticXPC = true;
        emit self->automaticXPCEnabled();
    });
}

// ---------------------------------------------------------------- writing and publishing

bool PAConfiguration::writeConf(const QString& path, bool encodeConf, bool sendDaemon)
{
    const QVariantList array = PAConfigurationRecords::recordArray();

    PASettings::writeColors(userDefaults());

    QString error;
    if (!encodeConf) {
        if (PropertyList::writeFile(path, array, PropertyList::Format::Xml, &error))
            return true;
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("Configuration could not be written to %1 (%2)").arg(path, error);
        return false;
    }
    if (sendDaemon) {
        const QString name = QStringLiteral("writePalisorConfiguration");
        const QByteArray bytes = savedConfigurationData(array, configurationVersion.value());
        if (!m_fitsOnBus(name, bytes.size()))
            return false;
        DistributedNotificationCenter::defaultCenter().postNotificationData(
            name, QStringLiteral("zz.palisor.writePalisorConfiguration"), bytes, kDeliverToAllSessions);
        return true;
    }
    const QVariantMap wrapper = PAConfigurationRecords::wrapper(array);
    if (PropertyList::writeFile(path, QVariantList{wrapper}, PropertyList::Format::Xml, &error))
        return true;
    qCWarning(lcConfiguration).noquote()
        << QStringLiteral("Configuration could not be written to %1 (%2)").arg(path, error);
    return false;
}

QByteArray PAConfiguration::confFileData(bool encodeConf)
{
    const QVariantList array = PAConfigurationRecords::recordArray();
    PASettings::writeColors(userDefaults());
    return encodeConf ? PropertyList::toData(QVariantList{PAConfigurationRecords::wrapper(array)})
                      : PropertyList::toData(array);
}

void PAConfiguration::sendConf()
{
    // Written straight from the lists into the bytes the bus carries, as
    // PropertyList::toData() would write the dictionary
    // {AppList, ExclusionList, RecordList}: each dictionary reserved first,
    // then each value before its key, keys in order. With thousands of apps a
    // value tree of it cost as much again as the writing.
    BinaryPlistBuilder plist;
    const auto dictionary =
        [&plist](std::initializer_list<std::pair<QString, std::function<uint32_t()>>> entries) {
            const uint32_t object = plist.reserve();
            std::vector<uint32_t> keys;
            std::vector<uint32_t> values;
            for (const auto& [key, value] : entries) {
                values.push_back(value());
                keys.push_back(plist.string(key));
            }
            plist.setDictionary(object, keys, values);
            return object;
        };

    const uint32_t top = dictionary({
        {QStringLiteral("AppList"),
         [&] {
             std::vector<uint32_t> apps;
             apps.reserve(sharedAppsLibrary.size());
             for (const auto& app : sharedAppsLibrary)
                 apps.push_back(dictionary({
                     {QStringLiteral("appBinaries"), [&] { return plist.strings(app->appBinaries()); }},
                     {QStringLiteral("appIsBlockedOrAllowed"),
                      [&] { return plist.integer(app->appIsBlockedOrAllowed()); }},
                     {QStringLiteral("appMatches"), [&] { return plist.strings(app->appMatches()); }},
                 }));
             return plist.array(apps);
         }},
        {QStringLiteral("ExclusionList"),
         [&] {
             std::vector<uint32_t> folders;
             for (const auto& folder : exclusionsList)
                 folders.push_back(dictionary({
                     {QStringLiteral("path"), [&] { return plist.string(folder->path()); }},
                     {QStringLiteral("rule"), [&] { return plist.integer(folder->rule()); }},
                 }));
             return plist.array(folders);
         }},
        {QStringLiteral("RecordList"),
         [&] {
             std::vector<uint32_t> rules;
             for (const auto& rule : recordsList)
                 rules.push_back(dictionary({
                     {QStringLiteral("record"), [&] { return plist.string(rule->record()); }},
                     {QStringLiteral("rule"), [&] { return plist.integer(rule->rule()); }},
                     {QStringLiteral("type"), [&] { return plist.integer(rule->type()); }},
                 }));
             return plist.array(rules);
         }},
    });
    const QString name = QStringLiteral("newAppListReceived");
    const QByteArray bytes = plist.finish(top);
    m_ruleSetTooLarge = !m_fitsOnBus(name, bytes.size());
    if (m_ruleSetTooLarge) {
        // The user was told; the configuration, which carries more, is sized
        // once the rule set fits again, and an answer on its way is stale.
        ++m_savedSizeTaken;
        return;
    }
    DistributedNotificationCenter::defaultCenter().postNotificationData(name, QStringLiteral("zz.tolvane"),
                                                                        bytes, kDeliverToAllSessions);
    m_checkSavedSize();
}

bool PAConfiguration::m_fitsOnBus(const QString& name, qsizetype bytes)
{
    if (DistributedNotificationCenter::userInfoFits(bytes))
        return true;
    qCWarning(lcConfiguration).noquote()
        << QStringLiteral("The configuration is too large to send (%1 bytes, at most %2 can travel): \"%3\" "
                          "was not posted, and the daemon keeps the configuration it has")
               .arg(bytes)
               .arg(DistributedNotificationCenter::kMaxUserInfoBytes)
               .arg(name);
    m_tellTooLarge(
        QStringLiteral("The firewall did not receive it and keeps the configuration it had. Remove "
                       "some apps or rules, then try again."));
    return false;
}

void PAConfiguration::m_tellTooLarge(const QString& consequence)
{
    // Only as a sheet on the main window: the request road never waits for it.
    if (!window)
        return;
    Alert alert;
    alert.messageText = QStringLiteral("The configuration is too large to send");
    alert.informativeText = consequence;
    alert.icon = QStringLiteral("NSCaution");
    AlertPresenter::shared().beginSheet(alert, window, nullptr);
}

void PAConfiguration::savedConfigurationChanged()
{
    if (!m_workQueues || !QCoreApplication::instance() || m_savedChangeQueued.exchange(true))
        return;
    // Behind what is queued already: a burst of changes (requests recording
    // apps one after another) is taken once, not once each.
    QPointer<PAConfiguration> self(this);
    MainQueue::asyncBehind([self] {
        if (self)
            self->m_checkSavedSizeWhenFree();
    });
}

void PAConfiguration::m_checkSavedSizeWhenFree()
{
    // Requests that record new apps wait for the main thread one after
    // another: taking every app between two of them would make a burst's
    // answers slower the more apps are saved. The user is told a moment
    // later instead; changes meanwhile are taken with this one.
    if (m_requestsWaiting && m_requestsWaiting()) {
        if (!m_sizingWaitingSince.isValid())
            m_sizingWaitingSince.start();
        if (m_sizingWaitingSince.elapsed() < kLongestSizingWaitMs) {
            constexpr int kLookAgainMs = 20;
            QTimer::singleShot(kLookAgainMs, this, [this] { m_checkSavedSizeWhenFree(); });
            return;
        }
    }
    m_sizingWaitingSince.invalidate();
    m_savedChangeQueued = false;
    m_checkSavedSize(true);
}

void PAConfiguration::m_checkSavedSize(bool afterSizing)
{
    if (!m_workQueues)
        return;
    if (afterSizing) {
        // Taking the configuration costs the main thread a moment per app:
        // while the pool sizes one, later changes are taken once it is done.
        std::lock_guard lock(m_savedSizeCheck->mutex);
        if (m_savedSizeCheck->sizing) {
            m_savedSizeWanted = true;
            return;
        }
    }
    m_savedSizeWanted = false;
    // Taken here, where the lists live, at the cost of sharing their texts;
    // encoded on the pool, as large as at quit. What still waits there is
    // replaced: only the latest change counts, and a burst of changes is
    // sized once or twice, not once each.
    SavedSizeCheck::Taken taken{PAConfigurationRecords::stored(), configurationVersion.value(),
                                ++m_savedSizeTaken};
    const std::shared_ptr<SavedSizeCheck> check = m_savedSizeCheck;
    std::optional<SavedSizeCheck::Taken> replaced;
    {
        std::lock_guard lock(check->mutex);
        replaced = std::exchange(check->next, std::move(taken));
        if (check->sizing)
            return;
        check->sizing = true;
    }
    QPointer<PAConfiguration> self(this);
    m_workQueues->work().async([check, self] {
        for (;;) {
            std::optional<SavedSizeCheck::Taken> taken;
            {
                std::lock_guard lock(check->mutex);
                if (check->ended || !check->next) {
                    check->sizing = false;
                    if (!check->ended)
                        MainQueue::async([self] {
                            if (self)
                                self->m_savedSizingEnded();
                        });
                    return;
                }
                taken = std::exchange(check->next, std::nullopt);
            }
            // Records left out are logged when the configuration is sent, not
            // at every change.
            qsizetype leftOut = 0;
            const qsizetype bytes = savedConfigurationData(PAConfigurationRecords::recordArray(taken->stored),
                                                           taken->version, &leftOut)
                                        .size();
            MainQueue::async([self, at = taken->check, bytes] {
                if (self)
                    self->m_savedSizeKnown(at, bytes);
            });
            // The encoding of a large configuration leaves tens of MB freed
            // in this thread's heap.
            taken.reset();
            if (bytes > DistributedNotificationCenter::kMaxUserInfoBytes / 8)
                FreedMemory::release();
        }
    });
}

void PAConfiguration::m_savedSizingEnded()
{
    if (m_savedSizeWanted)
        savedConfigurationChanged();
}

void PAConfiguration::m_savedSizeKnown(quint64 check, qsizetype bytes)
{
    // A later change is being sized.
    if (check != m_savedSizeTaken)
        return;
    if (DistributedNotificationCenter::userInfoFits(bytes)) {
        m_toldSavedTooLarge = false;
        return;
    }
    // Told already that the rules could not even be sent.
    if (m_toldSavedTooLarge || m_ruleSetTooLarge)
        return;
    m_toldSavedTooLarge = true;
    qCWarning(lcConfiguration).noquote()
        << QStringLiteral("The configuration to be saved is too large to send (%1 bytes, at most %2 can "
                          "travel): \"writePalisorConfiguration\" would not be posted, and the changes "
                          "would not be saved")
               .arg(bytes)
               .arg(DistributedNotificationCenter::kMaxUserInfoBytes);
    m_tellTooLarge(QStringLiteral("The firewall received the new rules, but cannot save them: the "
                                  "configuration it keeps is too large to send, so the changes would be lost "
                                  "when Palisor Agent quits. Remove some apps or rules."));
}

// ---------------------------------------------------------------- import and export

void PAConfiguration::m_tellAlertIsOpen()
{
    PACommandQueue::tellAlertIsOpen(window);
}

void PAConfiguration::importConf(const QString& path, bool /*decodeConf*/)
{
    QPointer<PAConfiguration> self(this);
    if (PACommandQueue::run([self, path] {
            if (self)
                self->loadConf(path);
        }) == CommandTurn::AlertOpen)
        m_tellAlertIsOpen();
}

void PAConfiguration::exportConf(const QString& path, bool encodeConf, bool sendDaemon, bool exitAgent)
{
    if (exitAgent) {
        writeConf(path, encodeConf, sendDaemon);
        return;
    }
    QPointer<PAConfiguration> self(this);
    if (PACommandQueue::run([self, path, encodeConf, sendDaemon] {
            if (self)
                self->writeConf(path, encodeConf, sendDaemon);
        }) == CommandTurn::AlertOpen)
        m_tellAlertIsOpen();
}

void PAConfiguration::m_import()
{
    // Requests being decided only delay the import; an alert waits for the
    // user.
    if (isNotifyWindowOpen) {
        m_tellAlertIsOpen();
        return;
    }
    QPointer<PAConfiguration> self(this);
    FileChooser::shared().beginChooseFileToOpen(QStringLiteral("Import Palisor configuration from file"),
                                                window, [self](const QString& path) {
                                                    if (self && !path.isEmpty())
                                                        self->importConf(path, false);
                                                });
}

void PAConfiguration::importConfFromFile()
{
    m_import();
}

void PAConfiguration::importEncodedConfFromFile()
{
    m_import();
}

void PAConfiguration::m_export(bool encodeConf)
{
    if (isNotifyWindowOpen) {
        m_tellAlertIsOpen();
        return;
    }
    // The panel is answered before the write is queued: while a queue item
    // runs no other starts, and a panel left open would hold up the daemon's
    // connection requests behind it. The write still follows every earlier
    // change.
    QPointer<PAConfiguration> self(this);
    FileChooser::shared().beginChooseFileToSave(QStringLiteral("Export Palisor configuration to file"),
                                                window, [self, encodeConf](const QString& path) {
                                                    if (!self || path.isEmpty())
                                                        return;
                                                    if (PACommandQueue::run([self, path, encodeConf] {
                                                            if (self)
                                                                self->writeConf(path, encodeConf, false);
                                                        }) == CommandTurn::AlertOpen)
                                                        self->m_tellAlertIsOpen();
                                                });
}

void PAConfiguration::exportConfToFile()
{
    m_export(false);
}

void PAConfiguration::exportEncodedConfToFile()
{
    m_export(true);
}

// ---------------------------------------------------------------- log rotation

namespace {

// The rotation file is root's and small; looking for our entry reads no
// more than this.
constexpr qint64 kMostRotationBytes = 1024 * 1024;

// `lines` of the rotation file without our own entry, which begins with the
// line `header`, when that entry makes new logs that other users may read
// or that anyone but the user may write into; none when it has no such
// entry.
std::optional<QStringList> withoutOpenRotationEntry(const QStringList& lines, const QString& header)
{
    // An earlier version's entry for our log made each new log with mode
    // 0666, for any local user to write into and read. Such a block, ours by
    // its first line, goes whole, so that the entry written in its place is
    // the only one for the log and no directive of the old one is left over.
    const qsizetype first = lines.indexOf(header);
    if (first < 0)
        return std::nullopt;
    bool open = false;
    for (qsizetype i = first + 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line == QLatin1String("}")) {
            if (!open)
                return std::nullopt;
            QStringList kept = lines;
            kept.remove(first, i - first + 1);
            return kept;
        }
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool octal = false;
        if (fields.size() >= 2 && fields.at(0) == QLatin1String("create"))
            open = (fields.at(1).toUInt(&octal, 8) & 0027u) != 0 && octal;
    }
    return std::nullopt;
}

} // namespace

QString PAConfiguration::rotationConfigurationPath()
{
    return Paths::system(QStringLiteral("/etc/logrotate.d/palisor"));
}

QString PAConfiguration::logRotationEntry() const
{
    // Rotate past 10000 kB, keep 20 archives, compress them with bzip2. The
    // log names every program the user runs and where it connects: a new log
    // is the user's alone (0600), never one that any local user could write
    // into or read. logrotate runs as root and refuses to rotate in a folder
    // the user owns unless told whose files they are.
    QString path = pathForLog();
    path.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("\"%1\" {\n"
                          "    su %2 %3\n"
                          "    size 10000k\n"
                          "    rotate 20\n"
                          "    create 0600\n"
                          "    compress\n"
                          "    compresscmd /bin/bzip2\n"
                          "    uncompresscmd /bin/bunzip2\n"
                          "    compressext .bz2\n"
                          "    missingok\n"
                          "    notifempty\n"
                          "}\n")
        .arg(path, currentUserName(), currentGroupName());
}

bool PAConfiguration::checkRotationSettings()
{
    QFile file(rotationConfigurationPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.read(kMostRotationBytes)).split(QLatin1Char('\n'));
    // An entry that leaves new logs open to every local user is one to
    // replace: the update is offered again.
    if (withoutOpenRotationEntry(lines, logRotationEntry().section(QLatin1Char('\n'), 0, 0)))
        return false;
    const QString log = pathForLog();
    return std::any_of(lines.begin(), lines.end(),
                       [&log](const QString& line) { return line.contains(log); });
}

void PAConfiguration::updateLogRotationSettings(QObject* sheetWindow)
{
    // One update at a time: a second click while the first waits for the
    // administrator's password would install the entry twice.
    if (m_rotationUpdateRunning || checkRotationSettings())
        return;

    QString text;
    QFile existing(rotationConfigurationPath());
    if (existing.open(QIODevice::ReadOnly)) {
        const QString log = pathForLog();
        // Read whole: what is written back replaces the file.
        QStringList lines = QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'));
        if (std::optional<QStringList> kept =
                withoutOpenRotationEntry(lines, logRotationEntry().section(QLatin1Char('\n'), 0, 0)))
            lines = std::move(*kept);
        for (const QString& line : std::as_const(lines))
            if (!line.isEmpty() && !line.contains(log))
                text += line + QLatin1Char('\n');
    }
    text += logRotationEntry();

    QPointer<PAConfiguration> self(this);
    QPointer<QObject> sheet = sheetWindow ? sheetWindow : window.data();
    const QString folder = makePrivateTemporaryFolder("palisor-logrotate");
    auto finish = [self, sheet, folder] {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        if (!self)
            return;
        self->m_rotationUpdateRunning = false;
        const bool changed = self->checkRotationSettings();
        emit self->logRotationChecked(changed);
        Alert alert;
        if (changed) {
            alert.messageText =
                QStringLiteral("Logs rotation configuration successfully modified. Settings will "
                               "take effect at next system reboot");
        } else {
            alert.messageText = QStringLiteral("Logs rotation configuration was not modified");
            alert.icon = QStringLiteral("NSCaution");
        }
        AlertPresenter::shared().beginSheet(alert, sheet, nullptr);
    };
    m_rotationUpdateRunning = true;
    const QString staged = folder + QStringLiteral("/palisor");
    QFile file(staged);
    if (folder.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
        finish();
        return;
    }
    file.close();
    // The administrator's password may take the user a while: the agent
    // keeps answering the daemon and can quit meanwhile.
    CommandRunner* runner = &CommandRunner::shared();
    administratorCommandsQueue().async([runner, staged, finish] {
        runner->runAsAdministrator(QStringLiteral("/usr/bin/install"),
                                   {QStringLiteral("-D"), QStringLiteral("-m"), QStringLiteral("644"), staged,
                                    rotationConfigurationPath()});
        MainQueue::async(finish);
    });
}

void PAConfiguration::updateLogsRotationSettings(QObject* sheetWindow)
{
    updateLogRotationSettings(sheetWindow);
}

// ---------------------------------------------------------------- uninstall and runners

void PAConfiguration::uninstall(QObject* sheetWindow)
{
    Alert alert;
    alert.messageText = QStringLiteral("Are you sure?");
    alert.icon = QStringLiteral("NSCaution");
    alert.buttons = {QStringLiteral("Uninstall Palisor"), QStringLiteral("Cancel")};
    alert.informativeText = QStringLiteral(
        "The uninstall procedure will quit all your running applications and restart your Mac. To continue "
        "uninstalling Palisor click 'Uninstall Palisor' otherwise click 'Cancel'.\n\nPLEASE NOTE\n\nDuring "
        "this "
        "process your Mac will be unresponsive and will display a spinning ball or a black screen. Please "
        "wait one "
        "minute for the uninstall procedure to complete, your Mac will restart automatically.");
    QPointer<PAConfiguration> self(this);
    AlertPresenter::shared().beginSheet(alert, sheetWindow ? sheetWindow : window.data(),
                                        [self](AlertResult result) {
                                            if (self && result.response == AlertFirstButtonReturn)
                                                self->launchUninstaller();
                                        });
}

void PAConfiguration::launchUninstaller()
{
    // The login helper would start the agent again: stop its service (where
    // the session has systemd) and end it.
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (!systemctl.isEmpty())
        CommandRunner::shared().run(systemctl, {QStringLiteral("--user"), QStringLiteral("stop"),
                                                QStringLiteral("zz.tolvane.PalisorHelper.service")});
    for (const RunningApplication& helper :
         Workspace::runningApplicationsWithBundleIdentifier(QStringLiteral("zz.tolvane.Palisor-Helper")))
        Workspace::terminate(helper.pid);

    const QString resource = Resources::pathForResource(QStringLiteral("palisoruninstaller"));
    if (resource.isEmpty()) {
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("The uninstaller is missing from the application's resources");
        return;
    }
    const QString folder = makePrivateTemporaryFolder("palisor-uninstall");
    if (folder.isEmpty()) {
        qCWarning(lcConfiguration).noquote() << QStringLiteral("No temporary folder for the uninstaller");
        return;
    }
    const QString uninstaller = folder + QStringLiteral("/palisoruninstaller");
    if (!QFile::copy(resource, uninstaller)) {
        QDir(folder).removeRecursively();
        return;
    }
    QFile::setPermissions(uninstaller,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Off the main thread, as the rotation update: the password dialog
    // never holds the daemon's requests.
    CommandRunner* runner = &CommandRunner::shared();
    const QString root = Paths::root();
    administratorCommandsQueue().async([runner, uninstaller, folder, root] {
        QStringList arguments;
        if (installedByPackageManager(*runner, root))
            arguments << QStringLiteral("--purge-package");
        runner->runAsAdministrator(uninstaller, arguments);
        MainQueue::async([folder] { QDir(folder).removeRecursively(); });
    });
}

bool PAConfiguration::installedByPackageManager(CommandRunner& runner, const QString& root)
{
    if (!root.isEmpty())
        return false;
    // dpkg fails for a package it never heard of; one it knows but removed
    // entirely is "not-installed". Any other state ("installed", a half-done
    // install, conffiles left by a remove) leaves files in dpkg's lists.
    const QString status =
        runner.runChecked(QStringLiteral("/usr/bin/dpkg-query"),
                          {QStringLiteral("--show"), QStringLiteral("--showformat=${db:Status-Status}"),
                           QStringLiteral("palisor")});
    const QString state = status.trimmed();
    return status != QLatin1String("ERROR") && !state.isEmpty() && state != QLatin1String("not-installed");
}

QString PAConfiguration::doScript(const QString& command)
{
    return CommandRunner::shared().doShellScript(command, false);
}

QString PAConfiguration::doScriptWithAdmin(const QString& command)
{
    return CommandRunner::shared().doShellScript(command, true);
}
