#pragma once

#include <QtGlobal>

#include <functional>

// Counts the changes of what a saved-rule answer reads: the managed apps'
// names, paths, binaries, states, matches, quiet periods and temporary rules,
// the list itself, and the settings. An answer decided off the main thread
// from a copy taken at one count goes out only while the count still holds,
// and a change waits for such an answer to be sent: once a change has
// returned, no answer decided before it reaches the daemon.
namespace PARuleEpoch {

quint64 current();
// After each change, on the thread that made it.
void changed();
// What changed() calls next, outside the count's lock: the composition root
// has the copy taken again. Set once, before any change.
void setFollower(void (*follower)());
// Runs `send` and returns true when the count is still `epoch`; no change
// completes meanwhile. False, and nothing run, when it moved on.
bool sendIfCurrent(quint64 epoch, const std::function<void()>& send);

// A copy taken from a configuration read but not yet loaded carries this
// count. It holds while that load runs, whatever the load itself changes
// (the main thread is then in the load, and decides nothing else), and
// never again once the load has ended.
constexpr quint64 kDuringLoad = ~quint64(0);
// Main thread: the load of a configuration copied already begins; ends.
void beginLoad();
void endLoad();

} // namespace PARuleEpoch
