#pragma once

#include "soak/SoakSystem.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Monotonic nanoseconds, the one time every figure of the soak is taken in.
int64_t soakNow();

// What the daemon sends and what it must hear back. A request the agent is to
// answer has the answers its saved rules (or the gone process) give, in
// order; a malformed one has none.
struct SoakRequest
{
    enum class Kind { Valid, BadPid, Malformed };
    Kind kind = Kind::Valid;
    // Up to a datagram's 128 bytes; the rest of the datagram is zeros.
    QByteArray bytes;
    // The whole answer texts; none for a malformed request.
    std::vector<std::string> expected;
};

// Request number `serial` (from 1; its first field, so an answer names it).
// With `junk` the requests cycle through saved-rule ones, bad pids and
// malformed texts; without, saved-rule ones only.
SoakRequest soakRequest(uint64_t serial, bool junk, const SoakSystem::Programs& programs);
// Request number `serial` of a burst: half of them for saved programs, half
// for a process that has ended. With alerts off every one passes; with alerts
// on the first asks the user about a program no rule names, a third are for
// that program and wait for the answer, the saved ones have their rules'.
SoakRequest soakBurstRequest(uint64_t serial, bool alertsOn, const SoakSystem::Programs& programs);
// Request number `serial` of a burst behind an open alert that draws three
// answers: the first asks, and then of every ten one is for the asked
// program, one for a process that has ended and eight for the program whose
// three matches all judge the request.
SoakRequest soakThreeAnswerRequest(uint64_t serial, const SoakSystem::Programs& programs);
// Report number `index`: two valid ones and then one of junk, in turn.
QByteArray soakReport(uint64_t index, const SoakSystem::Programs& programs, bool* valid);

// The daemon's side: its socket, every request sent with its time, and a
// thread that reads the answers and holds each against what was asked.
class SoakDaemon
{
public:
    // A daemon that reads slowly (`slowReader`) takes its answers at about
    // 10,000 a second, far slower than the agent decides.
    explicit SoakDaemon(std::size_t capacity, bool slowReader = false);
    ~SoakDaemon();
    SoakDaemon(const SoakDaemon&) = delete;
    SoakDaemon& operator=(const SoakDaemon&) = delete;

    // Binds the daemon's socket under PALISOR_ROOT and starts reading.
    bool bind(QString* error);
    // Once the agent has bound its socket.
    bool connectToAgent(QString* error);
    // Sends request `serial` (1 .. capacity); waits while the agent's socket
    // is full. False when it cannot be sent at all.
    bool send(uint64_t serial, const SoakRequest& request);
    // Requests sent and not yet answered or given up.
    int outstanding() const { return m_outstanding.load(); }
    // Gives up on requests unanswered for `timeoutNs`, oldest first: a real
    // daemon lets a waiting connection go too. Call from the sending thread.
    void expire(int64_t timeoutNs);
    // True once every request sent is answered or given up.
    bool settled() const { return m_outstanding.load() == 0; }
    // Whether request `serial` has all its answers, and in how many ns.
    bool answeredWithin(uint64_t serial, int64_t* ns) const;

    struct Figures
    {
        // Valid, bad pid, malformed.
        uint64_t sent[3] = {};
        // Once, right, and before the daemon gave up.
        uint64_t answeredOnce = 0;
        uint64_t unanswered = 0;
        // Some of their answers came, not all.
        uint64_t partly = 0;
        uint64_t late = 0;
        uint64_t duplicates = 0;
        uint64_t wrong = 0;
        uint64_t junkAnswered = 0;
        uint64_t strays = 0;
        int64_t slowestNs = 0;
        int64_t p50Ns = 0;
        int64_t p99Ns = 0;
        std::string firstWrong;
    };
    // Over requests 1 .. last.
    Figures figures(uint64_t last) const;

private:
    enum State : int { Unsent, Waiting, Answered, GivenUp };
    struct Slot
    {
        std::vector<std::string> expected;
        SoakRequest::Kind kind = SoakRequest::Kind::Valid;
        int64_t sentNs = 0;
        std::atomic<int64_t> answeredNs{0};
        std::atomic<int> state{Unsent};
        std::atomic<uint32_t> answers{0};
        std::atomic<bool> wrong{false};
        std::string wrongText;
    };

    void m_read();

    std::size_t m_capacity;
    bool m_slowReader = false;
    std::unique_ptr<Slot[]> m_slots;
    std::deque<uint64_t> m_waiting;
    std::atomic<int> m_outstanding{0};
    std::atomic<uint64_t> m_strays{0};
    std::atomic<bool> m_stop{false};
    int m_fd = -1;
    int m_sendFd = -1;
    std::thread m_reader;
};

// The other process's part, as the connection-report extension sends: event
// records to the agent's report socket, as fast as the socket takes them.
class SoakReporter
{
public:
    SoakReporter(uint64_t count, const SoakSystem::Programs& programs);
    ~SoakReporter();

    void start();
    void stop();
    bool finished() const { return m_finished.load(); }
    uint64_t sent() const { return m_sent.load(); }
    uint64_t validSent() const { return m_valid.load(); }
    // Sends that found the socket full for a whole second, retried.
    uint64_t stalls() const { return m_stalls.load(); }
    // Why the reports stopped before the end; empty when they did not.
    std::string failure() const;
    double seconds() const { return double(m_endNs.load() - m_startNs) / 1e9; }

private:
    void m_run();

    uint64_t m_count;
    SoakSystem::Programs m_programs;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<uint64_t> m_sent{0};
    std::atomic<uint64_t> m_valid{0};
    std::atomic<uint64_t> m_stalls{0};
    int64_t m_startNs = 0;
    std::atomic<int64_t> m_endNs{0};
    std::string m_failure;
    std::thread m_thread;
};

// Samples the agent's resident memory from /proc while the soak runs.
class MemorySampler
{
public:
    explicit MemorySampler(qint64 pid);
    ~MemorySampler();

    // Resident kB now (VmRSS) and the kernel's peak (VmHWM); -1 when gone.
    static void read(qint64 pid, int64_t* rssKb, int64_t* hwmKb);
    int64_t peakKb() const;

private:
    qint64 m_pid;
    std::atomic<int64_t> m_peakKb{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
