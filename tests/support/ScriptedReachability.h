#pragma once

#include "platform/Reachability.h"

#include <memory>
#include <optional>

// Flags that the test sets, in place of the system's network information.
// Each source made shares this state, so the test changes the flags under a
// Reachability that owns its source.
class ScriptedReachability
{
public:
    struct State
    {
        // None: the flags cannot be read.
        std::optional<ReachabilityFlags> flags = ReachabilityFlags(0);
        ReachabilitySource::Callback callback;
        bool delivering = false;
        bool refuseCallback = false;
        bool refuseDelivery = false;
        int sourcesMade = 0;
    };

    ScriptedReachability();

    std::unique_ptr<ReachabilitySource> makeSource() const;
    // A factory for Reachability::setSourceFactory(); none for no source at all.
    ReachabilitySourceFactory factory(bool makesSources = true) const;
    // Sets the flags and, while delivery is on, reports them as the system would.
    void change(std::optional<ReachabilityFlags> flags);

    const std::shared_ptr<State> state;
};
