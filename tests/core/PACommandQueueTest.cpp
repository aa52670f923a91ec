#include "core/PACommandQueue.h"

#include "core/SharedState.h"
#include "support/EventLoop.h"
#include "support/QueueFlood.h"

#include <gtest/gtest.h>

namespace {

// A command given while requests keep coming from the socket's thread runs
// after exactly those queued before it, whether nothing holds the queue and
// it runs at once, or a request among them holds the queue (waiting for the
// daemon to read its answers) and the command waits its turn behind it.
TEST(PACommandQueueTest, ACommandWaitsOnlyForWhatCameBeforeIt)
{
    struct Case
    {
        const char* name;
        int holdAt;
        CommandTurn turn;
    };
    const Case cases[] = {
        {"nothing holds the queue", -1, CommandTurn::Ran},
        {"a request before it holds the queue", 5, CommandTurn::Queued},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialQueue& queue = synchronizedQueue();
        QueueFlood flood(queue, 20, c.holdAt);
        EXPECT_EQ(PACommandQueue::run([&] { flood.recordCommand(); }), c.turn);
        const int total = flood.stop();
        if (c.holdAt >= 0)
            EXPECT_TRUE(queue.resume());
        ASSERT_TRUE(processEventsUntil([&] { return static_cast<int>(flood.ran().size()) == total + 1; }));
        EXPECT_EQ(flood.ran(), flood.inTurn(total));
        EXPECT_EQ(queue.pendingCount(), 0);
    }
}

} // namespace
