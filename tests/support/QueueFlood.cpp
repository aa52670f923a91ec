/*
 * Floods a SerialQueue from a second thread. The constructor queues the first `before` items
 * itself. The thread then waits on m_flowing, which is set when item 0 runs or by stop(), and
 * queues on until kMostItems or stop(). Item 0 spins until kLater more items are queued, stop() is
 * called or 5 s pass. m_queued counts the items queued, and stop() joins the thread.
 */
#include "support/QueueFlood.h"

#include "platform/SerialQueue.h"

#include <chrono>

namespace {

// Enough for a queue drained to the end to be seen: the flood ends by
// itself there, so a test of the old behaviour fails instead of hanging.
constexpr int kMostItems = 200000;

bool waitFor(const std::atomic<bool>& flag)
{
    // After 5 seconds waitFor returns false, and the thread then ends without queuing anything.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

QueueFlood::QueueFlood(SerialQueue& queue, int before, int holdAt)
    : m_target(queue)
    , m_before(before)
    , m_holdAt(holdAt)
{
    for (int number = 0; number < m_before; ++number)
        m_add(number);
    m_thread = std::thread([this] {
        if (!waitFor(m_flowing))
            return;
        for (int number = m_before; number < kMostItems && !m_stopped.load(); ++number)
            m_add(number);
    });
}

QueueFlood::~QueueFlood()
{
    stop();
}

int QueueFlood::stop()
{
    m_stopped = true;
    // Setting m_flowing releases a thread still in waitFor, so the join need not wait out the 5 s.
    m_flowing = true;
    if (m_thread.joinable())
        m_thread.join();
    return m_queued.load();
}

void QueueFlood::m_add(int number)
{
    m_target.async([this, number] {
        m_ran.push_back(number);
        if (number == 0) {
            m_flowing = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // With before = 3, item 0 waits until m_queued reaches 103.
            while (m_queued.load() < m_before + kLater && !m_stopped.load() &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        if (number == m_holdAt)
            m_target.suspend();
    });
    ++m_queued;
}

std::vector<int> QueueFlood::inTurn(int total) const
{
    std::vector<int> expected;
    // With before = 2 and total = 4 this gives 0, 1, -1, 2, 3.
    for (int number = 0; number < total; ++number) {
        if (number == m_before)
            expected.push_back(kCommand);
        expected.push_back(number);
    }
    // Covers a command that runs after every item, e.g. before = total = 2 gives 0, 1, -1.
    if (total == m_before)
        expected.push_back(kCommand);
    return expected;
}
