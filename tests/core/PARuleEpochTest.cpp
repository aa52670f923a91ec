#include "core/PARuleEpoch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// An answer decided from a copy goes out only while nothing changed since the
// copy, and a change does not return while such an answer is being sent: once
// it has returned, no answer from before it can reach the daemon.
TEST(PARuleEpochTest, AChangeWaitsForTheAnswerBeingSentAndLaterOnesFromBeforeAreRefused)
{
    const quint64 copied = PARuleEpoch::current();
    std::atomic<bool> sending{false};
    std::atomic<bool> letGo{false};
    std::atomic<bool> sent{false};
    std::thread socket([&] {
        EXPECT_TRUE(PARuleEpoch::sendIfCurrent(copied, [&] {
            sending = true;
            while (!letGo)
                std::this_thread::yield();
            sent = true;
        }));
    });
    while (!sending)
        std::this_thread::yield();

    std::atomic<bool> changeReturned{false};
    std::thread change([&] {
        PARuleEpoch::changed();
        changeReturned = true;
        EXPECT_TRUE(sent) << "the change returned before the answer went";
    });
    // However long the answer takes, the change waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(changeReturned);
    letGo = true;
    socket.join();
    change.join();
    EXPECT_TRUE(changeReturned);

    bool ran = false;
    EXPECT_FALSE(PARuleEpoch::sendIfCurrent(copied, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(PARuleEpoch::sendIfCurrent(PARuleEpoch::current(), [&] { ran = true; }));
    EXPECT_TRUE(ran);
}

} // namespace
