/*
 * Tests the work queues: SerialQueue runs items one at a time on the main thread in order, with
 * counted suspensions, marked items, turns and synchronous barriers; MainQueue runs work on the
 * main thread synchronously, after a delay or behind other items; ConcurrentQueue runs items at
 * the same time off the main thread; ThreadQueue runs them in order on one thread of its own.
 * SerialQueue and MainQueue items run only when the event loop turns, so the tests turn it with
 * processEventsUntil() and drainEvents() and record the order in which items ran.
 */
#include "platform/ConcurrentQueue.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"
#include "platform/ThreadQueue.h"
#include "support/EventLoop.h"
#include "support/QueueFlood.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records events under a mutex, because items may record from the main thread while the test reads
// from another.
class SerialQueueTest : public ::testing::Test
{
protected:
    void record(const std::string& event)
    {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    // Returns a copy, so a caller never reads the vector while an item appends to it.
    std::vector<std::string> recorded()
    {
        std::lock_guard lock(mutex);
        return events;
    }

    SerialQueue queue{QStringLiteral("test")};
    std::mutex mutex;
    std::vector<std::string> events;
};

TEST_F(SerialQueueTest, RunsItemsOnTheMainThreadInSubmissionOrder)
{
    std::atomic<int> offMain{0};
    // Queues from a worker thread; the items must still run on the main thread, in the order they
    // were queued.
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            queue.async([&, i] {
                if (!MainQueue::isMainThread())
                    ++offMain;
                record(std::to_string(i));
            });
    });
    worker.join();
    // The worker has finished queuing but the event loop has not turned, so nothing may have run
    // yet.
    EXPECT_TRUE(recorded().empty()) << "async must never run inline";

    ASSERT_TRUE(processEventsUntil([&] { return recorded().size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(recorded()[i], std::to_string(i));
    EXPECT_EQ(offMain, 0);
}

// Marked items run in their place among the others; only an unmarked item,
// waiting or running, or a suspension the marked ones do not hold, is other
// work.
TEST_F(SerialQueueTest, OtherWorkIsWhatIsNotMarked)
{
    // The argument is how many suspensions the marked items hold; those do not count as other
    // work.
    EXPECT_FALSE(queue.hasOtherWork(0));
    queue.asyncMarked([&] {
        record("marked");
        EXPECT_FALSE(queue.hasOtherWork(0)) << "a marked item runs";
    });
    EXPECT_FALSE(queue.hasOtherWork(0)) << "a marked item waits";
    ASSERT_TRUE(processEventsUntil([&] { return recorded().size() == 1; }));
    queue.asyncMarked([&] {
        record("request");
        // This suspension is held by a marked item, the one the argument 1 accounts for below.
        queue.suspend();
    });
    queue.async([&] {
        record("other");
        EXPECT_TRUE(queue.hasOtherWork(0)) << "an unmarked item runs";
    });
    EXPECT_TRUE(queue.hasOtherWork(0)) << "an unmarked item waits";
    // The unmarked item cannot run, since the marked item suspended the queue.
    drainEvents();
    EXPECT_EQ(recorded(), (std::vector<std::string>{"marked", "request"}));
    EXPECT_TRUE(queue.hasOtherWork(1)) << "held by the marked item, and the unmarked item waits";
    EXPECT_TRUE(queue.resume());
    ASSERT_TRUE(processEventsUntil([&] { return recorded().size() == 3; }));
    EXPECT_FALSE(queue.hasOtherWork(0));

    queue.suspend();
    // One suspension, which the argument says the marked items hold, is not other work; with 0 the
    // same suspension counts.
    EXPECT_FALSE(queue.hasOtherWork(1)) << "the one suspension the marked items hold";
    EXPECT_TRUE(queue.hasOtherWork(0));
    queue.suspend();
    EXPECT_TRUE(queue.hasOtherWork(1)) << "one more, of someone else";
    EXPECT_TRUE(queue.resume());
    EXPECT_TRUE(queue.resume());
    // An item run by syncBarrier() counts as other work while it runs.
    EXPECT_TRUE(queue.syncBarrier([&] { EXPECT_TRUE(queue.hasOtherWork(0)) << "a synchronous item runs"; }));
}

TEST_F(SerialQueueTest, SuspensionHoldsLaterItemsAndIsCounted)
{
    queue.async([&] {
        record("request");
        queue.suspend();
    });
    // Queued behind the item that suspends, so it must wait for the resume.
    queue.asyncBarrier([&] { record("quit"); });
    drainEvents();
    EXPECT_EQ(recorded(), std::vector<std::string>{"request"});
    EXPECT_TRUE(queue.isSuspended());

    queue.suspend();
    // Two suspensions are open, so one resume leaves the queue held.
    EXPECT_TRUE(queue.resume());
    drainEvents();
    EXPECT_EQ(recorded().size(), 1u) << "one resume of two suspensions must not release the queue";

    EXPECT_TRUE(queue.resume());
    ASSERT_TRUE(processEventsUntil([&] { return recorded().size() == 2; }));
    EXPECT_EQ(recorded()[1], "quit");
}

TEST_F(SerialQueueTest, ResumeSchedulesTheNextItemInsteadOfRunningIt)
{
    queue.suspend();
    queue.async([&] { record("next"); });
    // resume() reports true but only schedules the item; the next line runs first.
    EXPECT_TRUE(queue.resume());
    // What the resuming code does right after (clearing the alert flag, say)
    // happens before the next item starts.
    record("after resume");
    // The resumed item is still waiting, not run inside resume().
    EXPECT_EQ(queue.pendingCount(), 1);
    ASSERT_TRUE(processEventsUntil([&] { return recorded().size() == 2; }));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"after resume", "next"}));
}

TEST_F(SerialQueueTest, ResumeWithoutSuspendIsIgnored)
{
    // false tells the caller there was nothing to resume.
    EXPECT_FALSE(queue.resume());
    EXPECT_FALSE(queue.isSuspended());
    // The stray resume did not bank a credit: the next suspension holds.
    queue.suspend();
    queue.async([&] { record("held"); });
    drainEvents();
    EXPECT_TRUE(recorded().empty());
    EXPECT_TRUE(queue.resume());
    EXPECT_TRUE(processEventsUntil([&] { return recorded().size() == 1; }));
}

TEST_F(SerialQueueTest, SyncBarrierRunsPendingItemsThenItsOwnInline)
{
    queue.async([&] { record("publish"); });
    queue.async([&] { record("edit"); });
    // Runs the two waiting items and then its own, all before returning, so nothing is left
    // queued.
    EXPECT_TRUE(queue.syncBarrier([&] { record("load"); }));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"publish", "edit", "load"}));
    EXPECT_EQ(queue.pendingCount(), 0);
}

// Requests that keep coming from another thread faster than they are decided
// must not hold a command: it runs after the items queued before it, and
// those queued since wait behind it.
TEST_F(SerialQueueTest, SyncBarrierRunsOnlyTheItemsQueuedBeforeIt)
{
    QueueFlood flood(queue, 20);
    EXPECT_TRUE(queue.syncBarrier([&] { flood.recordCommand(); }));
    EXPECT_EQ(flood.ran(), flood.inTurn(20));
    // Items queued by the other thread during the barrier wait for a later turn of the loop.
    EXPECT_GE(queue.pendingCount(), QueueFlood::kLater) << "those queued since still wait";

    const int total = flood.stop();
    // The command adds one entry to what the flood ran, hence total + 1.
    ASSERT_TRUE(processEventsUntil([&] { return static_cast<int>(flood.ran().size()) == total + 1; }));
    EXPECT_EQ(flood.ran(), flood.inTurn(total));
}

// What syncBarrier() could not run keeps its place: after the items queued
// before its turn, before those queued after it, and after what was queued
// in the same turn before it.
TEST_F(SerialQueueTest, AnItemQueuedInTurnRunsBeforeTheItemsQueuedAfterIt)
{
    queue.suspend();
    // Turns are taken while suspended, so nothing runs and the order is set only by where each
    // item is put.
    const SerialQueue::Turn atStart = queue.turn();
    queue.async([&] { record("a"); });
    const SerialQueue::Turn afterA = queue.turn();
    queue.async([&] { record("b"); });
    // Placed after "a", which was queued before afterA was taken, and before "b", queued after it.
    queue.asyncInTurn(afterA, [&] { record("command"); });
    // A second item in the same turn goes after the first one.
    queue.asyncInTurn(afterA, [&] { record("second command"); });
    // The turn taken before "a" puts this item ahead of everything.
    queue.asyncInTurn(atStart, [&] { record("first"); });
    EXPECT_TRUE(queue.resume());
    ASSERT_TRUE(processEventsUntil([&] { return recorded().size() == 5; }));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"first", "a", "command", "second command", "b"}));
    EXPECT_FALSE(queue.hasOtherWork(0));

    // A turn whose items all ran puts the item first.
    queue.suspend();
    queue.async([&] { record("later"); });
    queue.asyncInTurn(afterA, [&] { record("in turn"); });
    EXPECT_TRUE(queue.resume());
    ASSERT_TRUE(processEventsUntil([&] { return recorded().size() == 7; }));
    EXPECT_EQ(recorded()[5], "in turn");
}

TEST_F(SerialQueueTest, SyncBarrierRefusesOnASuspendedQueue)
{
    queue.suspend();
    queue.async([&] { record("pending"); });
    // Refused without running anything, neither the waiting item nor its own.
    EXPECT_FALSE(queue.syncBarrier([&] { record("load"); }));
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(queue.pendingCount(), 1);
    queue.resume();
    EXPECT_TRUE(processEventsUntil([&] { return recorded().size() == 1; }));
}

TEST_F(SerialQueueTest, SyncBarrierStopsWhenAPendingItemSuspends)
{
    queue.async([&] {
        record("request");
        queue.suspend();
    });
    queue.async([&] { record("later"); });
    // The first item suspends the queue, so the barrier stops: "later" stays queued and "load"
    // never runs.
    EXPECT_FALSE(queue.syncBarrier([&] { record("load"); }));
    EXPECT_EQ(recorded(), std::vector<std::string>{"request"});
    EXPECT_EQ(queue.pendingCount(), 1);
    queue.resume();
    EXPECT_TRUE(processEventsUntil([&] { return recorded().size() == 2; }));
    EXPECT_EQ(recorded()[1], "later");
}

TEST_F(SerialQueueTest, SyncBarrierRefusesInsideARunningItem)
{
    bool inner = true;
    queue.async([&] {
        // A barrier from inside a running item is refused and its item never runs.
        inner = queue.syncBarrier([&] { record("nested"); });
        record("outer");
    });
    ASSERT_TRUE(processEventsUntil([&] { return !recorded().empty(); }));
    EXPECT_FALSE(inner);
    EXPECT_EQ(recorded(), std::vector<std::string>{"outer"});
}

TEST_F(SerialQueueTest, SyncBarrierFromAnotherThreadRunsOnTheMainThread)
{
    std::atomic<bool> done{false};
    std::atomic<bool> ranOnMain{false};
    bool result = false;
    std::thread worker([&] {
        // The worker blocks until the main thread's loop runs the item, which processEventsUntil()
        // below does.
        result = queue.syncBarrier([&] { ranOnMain = MainQueue::isMainThread(); });
        done = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(ranOnMain);
}

TEST_F(SerialQueueTest, NestedEventLoopInsideAnItemStartsNoOtherItem)
{
    queue.async([&] {
        record("modal opens");
        // Work queued while the item runs (a window posting a publication)...
        queue.async([&] { record("second"); });
        // ...must wait through a modal dialog's nested loop, which turns the
        // event loop where queued drains are delivered.
        QEventLoop loop;
        // The nested loop runs for 100 ms while the item is still running.
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        record("modal closes");
    });
    ASSERT_TRUE(processEventsUntil([&] { return recorded().size() == 3; }));
    // The second item waits for the first to finish, nested loop included.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"modal opens", "modal closes", "second"}));
}

TEST_F(SerialQueueTest, AThrowingItemDoesNotStopTheQueue)
{
    // The queue must go on to the next item after an item throws.
    queue.async([] { throw std::runtime_error("boom"); });
    queue.async([&] { record("after"); });
    EXPECT_TRUE(processEventsUntil([&] { return recorded().size() == 1; }));
    // After the throw, the queue no longer counts an item as running.
    EXPECT_FALSE(queue.isRunningItem());
}

TEST(SerialQueueLifetime, ADrainQueuedForADestroyedQueueIsHarmless)
{
    bool ran = false;
    {
        SerialQueue queue(QStringLiteral("short-lived"));
        // The queue is destroyed before the loop turns, so the queued item never runs and the
        // drain event left behind does nothing.
        queue.async([&] { ran = true; });
    }
    drainEvents();
    EXPECT_FALSE(ran);
}

TEST(MainQueueTest, SyncRunsInlineOnMainAndOnMainFromWorkers)
{
    bool inlineRan = false;
    // On the main thread sync() runs the work at once, without the event loop.
    MainQueue::sync([&] { inlineRan = true; });
    EXPECT_TRUE(inlineRan);

    std::atomic<bool> onMain{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // From a worker, sync() waits until the main loop runs the work.
        MainQueue::sync([&] { onMain = MainQueue::isMainThread(); });
        done = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(onMain);
}

TEST(MainQueueTest, AsyncAfterFromAWorkerFiresOnTheMainThread)
{
    std::atomic<bool> onMain{false};
    std::atomic<bool> fired{false};
    std::thread([&] {
        // Scheduled from a thread that ends at once; it still fires later on the main thread.
        MainQueue::asyncAfter(10, [&] {
            onMain = MainQueue::isMainThread();
            fired = true;
        });
    }).join();
    ASSERT_TRUE(processEventsUntil([&] { return fired.load(); }));
    EXPECT_TRUE(onMain);
}

// Bulk work queued behind lets a serial queue's items and plain main-thread
// items go first, even those queued after it, and keeps its own order.
TEST(MainQueueTest, ItemsQueuedBehindWaitForEveryOrdinaryItem)
{
    // Not locked: every item that touches it runs on the main thread.
    std::vector<std::string> ran;
    SerialQueue serial{QStringLiteral("behind")};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            MainQueue::asyncBehind([&ran, i] { ran.push_back("behind" + std::to_string(i)); });
    });
    worker.join();
    MainQueue::async([&] { ran.push_back("main"); });
    serial.async([&] { ran.push_back("serial"); });
    ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 5; }));
    // The main and serial items run before the three behind items, though queued after them.
    EXPECT_EQ(ran, (std::vector<std::string>{"main", "serial", "behind0", "behind1", "behind2"}));
}

TEST(ConcurrentQueueTest, ItemsRunConcurrentlyOffTheMainThread)
{
    ConcurrentQueue queue(QStringLiteral("lookups"));
    // Each item waits for the other: only concurrent execution finishes.
    std::binary_semaphore first{0}, second{0};
    std::atomic<int> finished{0};
    std::atomic<int> onMain{0};
    // Each item releases the other's semaphore and then waits for its own, so both finish only if
    // they run at the same time; run one after another, each would time out after 5 seconds.
    queue.async([&] {
        onMain += MainQueue::isMainThread();
        second.release();
        if (first.try_acquire_for(std::chrono::seconds(5)))
            ++finished;
    });
    queue.async([&] {
        onMain += MainQueue::isMainThread();
        first.release();
        if (second.try_acquire_for(std::chrono::seconds(5)))
            ++finished;
    });
    // Waits for both items before checking the counters.
    ASSERT_TRUE(queue.waitForDone(10000));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(onMain, 0);
}

TEST(ThreadQueueTest, RunsItemsInOrderOnOneDedicatedThread)
{
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> done{0};
    {
        ThreadQueue queue(QStringLiteral("recv"));
        for (int i = 0; i < 20; ++i)
            queue.async([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
                ++done;
            });
        // Waits inside the block, so the queue is destroyed only after all 20 items have run.
        ASSERT_TRUE(processEventsUntil([&] { return done == 20; }));
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
    for (const auto& id : threads) {
        // Every item ran on the same thread, and that thread is not the test's own.
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(ThreadQueueTest, DestroyingAQueueInsideABlockingItemDoesNotHang)
{
    // The state the blocked thread uses outlives the queue object.
    auto release = std::make_shared<std::binary_semaphore>(0);
    auto started = std::make_shared<std::binary_semaphore>(0);
    {
        ThreadQueue queue(QStringLiteral("blocking"));
        // The item holds its own references to both semaphores, so they stay valid after the queue
        // and this scope are gone.
        queue.async([release, started] {
            started->release();
            release->acquire();
        });
        // The item is blocked when the queue is destroyed; the test passes if the destructor
        // returns.
        ASSERT_TRUE(started->try_acquire_for(std::chrono::seconds(5)));
    }
    // Releases the item still blocked on the semaphore.
    release->release();
}

} // namespace
