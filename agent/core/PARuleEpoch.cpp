/*
 * Holds the count in an atomic so current() needs no lock, while changed(), sendIfCurrent() and
 * the load flag share one mutex, so an increment waits for a send already running.
 */
#include "core/PARuleEpoch.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex g_mutex;
std::atomic<quint64> g_epoch{0};
std::atomic<void (*)()> g_follower{nullptr};
bool g_loading = false;

} // namespace

quint64 PARuleEpoch::current()
{
    return g_epoch.load();
}

void PARuleEpoch::changed()
{
    {
        std::lock_guard lock(g_mutex);
        ++g_epoch;
    }
    if (void (*follower)() = g_follower.load())
        follower();
}

void PARuleEpoch::setFollower(void (*follower)())
{
    g_follower = follower;
}

bool PARuleEpoch::sendIfCurrent(quint64 epoch, const std::function<void()>& send)
{
    std::lock_guard lock(g_mutex);
    // A kDuringLoad copy passes only inside a load; any other must match: taken at 5, refused
    // after a change makes it 6.
    if (epoch == kDuringLoad ? !g_loading : g_epoch.load() != epoch)
        return false;
    if (send)
        send();
    return true;
}

void PARuleEpoch::beginLoad()
{
    std::lock_guard lock(g_mutex);
    g_loading = true;
}

void PARuleEpoch::endLoad()
{
    std::lock_guard lock(g_mutex);
    g_loading = false;
}
