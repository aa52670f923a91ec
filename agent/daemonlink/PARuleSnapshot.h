#pragma once

#include "core/PAConfigurationRecords.h"
#include "core/PackedStrings.h"
#include "platform/ProcessInfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class PAAppsIndex;
struct DaemonRequest;

// What a saved-rule answer reads, copied on the main thread at one count of
// PARuleEpoch, so that the socket's thread can answer from it while the
// apps themselves go on changing. Never changed once made.
class PARuleSnapshot
{
public:
    // One app's fields, in list order, beside the index they were taken with.
    struct App
    {
        QString path;
        PackedStrings binaries;
        PackedStrings matches;
        qint64 state = 0;
        // In a quiet period or under a temporary rule: answers that involve
        // it are the main thread's.
        bool mainThreadOnly = false;
    };

    // Copies what the answers read now; main thread.
    static std::shared_ptr<const PARuleSnapshot> take();
    // What the answers will read once `configuration` has loaded, made from
    // its records before any app is (on any thread): its count is
    // PARuleEpoch::kDuringLoad.
    static std::shared_ptr<const PARuleSnapshot>
    ofRecords(const PAConfigurationRecords::Configuration& configuration);

    // The answers the saved rules give to `text` from a process named
    // `process`, when they are all there is to do: whole-app states and
    // state-4 matches of a verified path, alerts on, no XPC service to
    // replace, no quiet period or temporary rule involved, nothing changed.
    // nullopt when the request is for the main thread.
    std::optional<QStringList> answers(const QString& text, const DaemonRequest& request,
                                       const ProcessInfo::Name& process) const;

    bool alertsOn() const { return m_alertsOn; }
    bool judgesServicesByHost() const { return m_automaticXPC; }
    // An app of exactly this path is managed. False also when only the main
    // thread can tell (a bundle's app is found by its binaries).
    bool surelyManages(const QString& path) const;

    quint64 epoch() const { return m_epoch; }

private:
    quint64 m_epoch = 0;
    bool m_alertsOn = false;
    bool m_automaticXPC = false;
    std::shared_ptr<const PAAppsIndex> m_index;
    std::vector<App> m_apps;
};

// The snapshot the socket's thread answers from: the main thread publishes,
// any thread takes the latest.
namespace PARuleSnapshots {

std::shared_ptr<const PARuleSnapshot> latest();
// Main thread: a snapshot of now becomes the latest. It ends a load begun by
// publishPrepared().
void publish();
// Any thread: a snapshot of the configuration at `path`, read ahead, to
// answer from while it loads.
void prepare(const QString& path, std::shared_ptr<const PARuleSnapshot> snapshot);
// Main thread, just before `path` loads: the snapshot prepared for it becomes
// the latest and the load begins (PARuleEpoch::beginLoad). False, and
// nothing changed, when none was prepared for `path`.
bool publishPrepared(const QString& path);
// Starts reading the configuration at `path` ahead (PAConfiguration::
// prefetchConf), and has its snapshot prepared on the same thread.
void readAhead(const QString& path);
// Any thread: the main thread publishes on its next turn (once, however
// often this is asked meanwhile).
void publishSoon();

} // namespace PARuleSnapshots
