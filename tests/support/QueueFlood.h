#pragma once

#include <atomic>
#include <thread>
#include <vector>

class SerialQueue;

// Another thread that keeps a serial queue full, as the daemon's socket does
// with requests that come faster than they are decided. It queues `before`
// items and waits; once the first of them runs it queues on, and that first
// item waits until `kLater` more are queued, so that a command given before
// it certainly has work queued behind it. Items record their number as they
// run, on the main thread; the item numbered `holdAt` suspends the queue (a
// request that waits for the daemon), none when it is negative.
class QueueFlood
{
public:
    static constexpr int kLater = 100;
    // The number a command records, among the items' numbers.
    static constexpr int kCommand = -1;

    QueueFlood(SerialQueue& queue, int before, int holdAt = -1);
    ~QueueFlood();
    QueueFlood(const QueueFlood&) = delete;
    QueueFlood& operator=(const QueueFlood&) = delete;

    // The command's own record; main thread.
    void recordCommand() { m_ran.push_back(kCommand); }
    // Queues no more and waits for the thread; the number of items queued.
    int stop();
    // What ran so far, in order; main thread.
    const std::vector<int>& ran() const { return m_ran; }
    // 0 .. before-1, the command, before .. total-1: the command in its place.
    std::vector<int> inTurn(int total) const;

private:
    void m_add(int number);

    SerialQueue& m_target;
    const int m_before;
    const int m_holdAt;
    std::atomic<int> m_queued{0};
    std::atomic<bool> m_flowing{false};
    std::atomic<bool> m_stopped{false};
    std::vector<int> m_ran;
    std::thread m_thread;
};
