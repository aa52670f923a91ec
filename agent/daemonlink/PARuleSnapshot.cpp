#include "daemonlink/PARuleSnapshot.h"

#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PAPreferenceTable.h"
#include "core/PARuleEpoch.h"
#include "core/SharedState.h"
#include "daemonlink/DaemonRequest.h"
#include "daemonlink/PAAppsIndex.h"
#include "daemonlink/PASavedRuleDecision.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

// The index holds the apps, and an app is an object of the main thread: the
// socket's thread may let go of the last snapshot that holds one, but the
// snapshot goes on the main thread.
void destroyOnMainThread(const PARuleSnapshot* snapshot)
{
    // Without the application (at exit) there is no main thread to go to.
    if (MainQueue::isMainThread() || !QCoreApplication::instance())
        delete snapshot;
    else
        MainQueue::async([snapshot] { delete snapshot; });
}

} // namespace

std::shared_ptr<const PARuleSnapshot> PARuleSnapshot::take()
{
    std::shared_ptr<PARuleSnapshot> snapshot(new PARuleSnapshot, destroyOnMainThread);
    // Counted before anything is copied: a change made while copying leaves
    // the snapshot stale, never wrong.
    snapshot->m_epoch = PARuleEpoch::current();
    snapshot->m_alertsOn = enableNotifications;
    snapshot->m_automaticXPC = automaticXPC;
    snapshot->m_index = PAAppsIndex::currentShared();
    // Alerts off, the answers read no app (every request passes, and only
    // the index tells a new app): the copy would cost a moment per app at
    // every app recorded.
    if (!snapshot->m_alertsOn)
        return snapshot;
    const PAAppsIndex& index = *snapshot->m_index;
    snapshot->m_apps.reserve(static_cast<size_t>(index.size()));
    for (int position = 0; position < index.size(); ++position) {
        const std::shared_ptr<PAApplication>& app = index.app(position);
        App& copy = snapshot->m_apps.emplace_back();
        // The index never names a missing app.
        if (!app)
            continue;
        copy.path = app->appPath();
        copy.binaries = app->packedBinaries();
        copy.matches = app->packedMatches();
        copy.state = app->appIsBlockedOrAllowed();
        copy.mainThreadOnly = app->appIsQuietPass() || app->appIsQuietBlock() || app->appHasTimer() ||
                              app->savedRule().has_value();
    }
    return snapshot;
}

std::shared_ptr<const PARuleSnapshot>
PARuleSnapshot::ofRecords(const PAConfigurationRecords::Configuration& configuration)
{
    // Nothing of it is an app of the main thread's: it may go anywhere.
    auto snapshot = std::make_shared<PARuleSnapshot>();
    snapshot->m_epoch = PARuleEpoch::kDuringLoad;
    // As the load leaves the settings: alerts off unless a record turns them
    // on; the service's handling as the records have it, and on when they
    // leave it alone (the safer guess: its requests go to the main thread).
    snapshot->m_alertsOn =
        PASettings::boolAfterRecords("enableNotifications", false, configuration.preferences);
    snapshot->m_automaticXPC = PASettings::boolAfterRecords("automaticXPC", true, configuration.preferences);
    std::vector<QString> names;
    std::vector<QString> paths;
    names.reserve(configuration.apps.size());
    paths.reserve(configuration.apps.size());
    snapshot->m_apps.reserve(configuration.apps.size());
    for (const PAConfigurationRecords::AppRecord& record : configuration.apps) {
        App& app = snapshot->m_apps.emplace_back();
        app.path = PAConfigurationRecords::loadedAppPath(record);
        app.binaries = record.appBinaries;
        app.matches = record.appMatches;
        app.state = record.appIsBlockedOrAllowed;
        names.push_back(record.appName);
        paths.push_back(app.path);
    }
    snapshot->m_index = std::make_shared<const PAAppsIndex>(names, paths);
    return snapshot;
}

bool PARuleSnapshot::surelyManages(const QString& path) const
{
    return !path.contains(QLatin1String(".app/Contents/")) && m_index->firstWithPath(path) >= 0;
}

std::optional<QStringList> PARuleSnapshot::answers(const QString& text, const DaemonRequest& request,
                                                   const ProcessInfo::Name& process) const
{
    // Alerts off record new apps; a name the process may have made up, or a
    // gone process, is for the user or the main thread's own answer.
    if (!m_alertsOn || !process.verified || process.path == QLatin1String("error"))
        return std::nullopt;
    const QStringList& fields = request.fields;
    // The service's host is looked up on the main thread.
    if (m_automaticXPC && fields.at(6) != QLatin1String("0") &&
        process.path.contains(QLatin1String(".xpc/Contents/")))
        return std::nullopt;

    const PASavedRuleQuery query(text, process.path, fields.at(1), fields.at(2));
    QStringList answers;
    for (const int position : m_index->appsNamedWithin(process.path)) {
        const App& app = m_apps[static_cast<size_t>(position)];
        if (app.mainThreadOnly)
            return std::nullopt;
        query.appendAnswers(app.state, app.path, app.binaries, app.matches, answers);
    }
    // No rule answers: a quiet period or the user decides.
    if (answers.isEmpty())
        return std::nullopt;
    return answers;
}

namespace {

std::mutex g_latestMutex;
std::shared_ptr<const PARuleSnapshot> g_latest;
// A snapshot of a configuration read ahead, and its path.
std::shared_ptr<const PARuleSnapshot> g_prepared;
QString g_preparedPath;
std::atomic<bool> g_publishQueued{false};

} // namespace

std::shared_ptr<const PARuleSnapshot> PARuleSnapshots::latest()
{
    std::lock_guard lock(g_latestMutex);
    return g_latest;
}

void PARuleSnapshots::publish()
{
    std::shared_ptr<const PARuleSnapshot> snapshot = PARuleSnapshot::take();
    // Whatever follows the load is answered from the apps themselves.
    PARuleEpoch::endLoad();
    std::lock_guard lock(g_latestMutex);
    g_latest = std::move(snapshot);
}

void PARuleSnapshots::prepare(const QString& path, std::shared_ptr<const PARuleSnapshot> snapshot)
{
    std::lock_guard lock(g_latestMutex);
    g_preparedPath = path;
    g_prepared = std::move(snapshot);
}

bool PARuleSnapshots::publishPrepared(const QString& path)
{
    std::lock_guard lock(g_latestMutex);
    if (!g_prepared || g_preparedPath != path)
        return false;
    PARuleEpoch::beginLoad();
    g_latest = std::exchange(g_prepared, nullptr);
    g_preparedPath.clear();
    return true;
}

void PARuleSnapshots::publishSoon()
{
    // Before the application is made, a queued publication would be dropped
    // and never asked for again.
    if (!QCoreApplication::instance() || g_publishQueued.exchange(true))
        return;
    MainQueue::async([] {
        g_publishQueued = false;
        publish();
    });
}

void PARuleSnapshots::readAhead(const QString& path)
{
    PAConfiguration::prefetchConf(path, [path](const PAConfigurationRecords::Configuration& records) {
        prepare(path, PARuleSnapshot::ofRecords(records));
    });
}
