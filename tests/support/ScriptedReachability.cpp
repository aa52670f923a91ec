/*
 * Every source made by makeSource or factory shares one State with its ScriptedReachability. A
 * test's change() therefore reaches whichever callback is registered, if delivery is on, and the
 * refuse flags make setCallback or setDelivery fail. sourcesMade counts the sources handed out.
 */
#include "support/ScriptedReachability.h"

namespace {

class ScriptedSource : public ReachabilitySource
{
public:
    explicit ScriptedSource(std::shared_ptr<ScriptedReachability::State> state)
        : m_state(std::move(state))
    {
    }

    std::optional<ReachabilityFlags> flags() const override { return m_state->flags; }

    bool setCallback(Callback callback) override
    {
        // Refusal applies only when setting a callback; clearing with an empty one always
        // succeeds.
        if (callback && m_state->refuseCallback)
            return false;
        m_state->callback = std::move(callback);
        return true;
    }

    bool setDelivery(bool on) override
    {
        // Turning delivery off always succeeds.
        if (on && m_state->refuseDelivery)
            return false;
        m_state->delivering = on;
        return true;
    }

private:
    std::shared_ptr<ScriptedReachability::State> m_state;
};

} // namespace

ScriptedReachability::ScriptedReachability()
    : state(std::make_shared<State>())
{
}

std::unique_ptr<ReachabilitySource> ScriptedReachability::makeSource() const
{
    ++state->sourcesMade;
    return std::make_unique<ScriptedSource>(state);
}

ReachabilitySourceFactory ScriptedReachability::factory(bool makesSources) const
{
    // The State is captured by shared_ptr, so the factory stays usable after this object is gone.
    // With makesSources false it returns null and counts nothing.
    return [state = state, makesSources](const ReachabilityTarget&) -> std::unique_ptr<ReachabilitySource> {
        if (!makesSources)
            return nullptr;
        ++state->sourcesMade;
        return std::make_unique<ScriptedSource>(state);
    };
}

void ScriptedReachability::change(std::optional<ReachabilityFlags> flags)
{
    state->flags = flags;
    // The flags are stored even when nothing is delivered, and no flags are delivered as 0.
    if (state->delivering && state->callback)
        state->callback(flags.value_or(0));
}
