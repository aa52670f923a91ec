#include "daemonlink/managesocketagent.h"

#include "core/AgentLog.h"
#include "daemonlink/BridgeClassPalisor.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/ProcessInspector.h"
#include "platform/UnixSocket.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Written by the set-up, before the first receive; read by every send.
std::atomic<int> g_socket{-1};
std::atomic<bool> g_stopping{false};
// Set by prepareSocket(), taken by the loop that uses its socket.
std::atomic<bool> g_prepared{false};
sockaddr_un g_daemonAddress{};
socklen_t g_daemonAddressLength = 0;
std::mutex g_setUpMutex;
// The loop waits here while its bridge has no room for another request.
std::mutex g_roomMutex;
std::condition_variable g_roomChanged;

// Which endpoints exist and which one runs the receive loop, so that an
// endpoint is never destroyed under its own loop and a loop never starts for
// one that is gone.
std::mutex g_loopMutex;
std::condition_variable g_loopEnded;
std::set<const managesocketagent*> g_liveEndpoints;
const managesocketagent* g_looping = nullptr;

// Claims the loop for `endpoint`; false when it no longer exists.
bool claimLoop(const managesocketagent* endpoint)
{
    std::lock_guard lock(g_loopMutex);
    if (!g_liveEndpoints.count(endpoint))
        return false;
    g_looping = endpoint;
    return true;
}

void releaseLoop()
{
    {
        std::lock_guard lock(g_loopMutex);
        g_looping = nullptr;
    }
    g_loopEnded.notify_all();
}

using Datagram = std::array<char, managesocketagent::kDatagramSize>;

enum class SendResult { Sent, Full, Failed };

// Told once until an answer reaches the daemon again.
bool g_strangerLogged = false;

// An answer tells which connections pass: it goes only to a socket the daemon
// owns. Outside a test root that is root's, in a folder only root may write
// to; a socket of another user there (or a link in its place) is not heard.
// A missing socket is left for the send to report.
bool daemonSocketIsTheDaemons()
{
    struct stat file;
    if (lstat(g_daemonAddress.sun_path, &file) != 0)
        return true;
    if (S_ISSOCK(file.st_mode) && managesocketagent::acceptsSender(file.st_uid))
        return true;
    if (!g_strangerLogged)
        qCWarning(lcDaemon,
                  "[PALISOR AGENT] %s is not the daemon's socket (owner uid %u); answers are not sent to it",
                  g_daemonAddress.sun_path, static_cast<unsigned>(file.st_uid));
    g_strangerLogged = true;
    return false;
}

// Callers hold the send state's lock.
SendResult sendNow(const Datagram& datagram)
{
    if (!daemonSocketIsTheDaemons())
        return SendResult::Failed;
    const ssize_t sent = sendto(g_socket.load(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&g_daemonAddress), g_daemonAddressLength);
    if (sent >= 0) {
        g_strangerLogged = false;
        return SendResult::Sent;
    }
    if (errno == EAGAIN || errno == ENOBUFS) {
        errno = 0;
        return SendResult::Full;
    }
    std::printf("esploso demone o chiuso ?: %i\n", errno);
    std::fflush(stdout);
    return SendResult::Failed;
}

// Datagrams in order, in slots that are kept once made: the sender's thread
// takes from it without freeing memory, so that it never waits for the
// allocator while another thread holds it (trimming freed memory after a
// large load holds it for most of a second).
class DatagramRing
{
public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    const Datagram& front() const { return m_slots[m_head]; }
    void pop_front()
    {
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
    }
    void push_back(const Datagram& datagram)
    {
        if (m_count == m_slots.size())
            m_grow();
        m_slots[(m_head + m_count) % m_slots.size()] = datagram;
        ++m_count;
    }

private:
    void m_grow()
    {
        std::vector<Datagram> grown(std::max<size_t>(64, 2 * m_slots.size()));
        for (size_t i = 0; i < m_count; ++i)
            grown[i] = m_slots[(m_head + i) % m_slots.size()];
        m_slots.swap(grown);
        m_head = 0;
    }

    std::vector<Datagram> m_slots;
    size_t m_head = 0;
    size_t m_count = 0;
};

// Answers the daemon's full queue could not take yet, oldest first. Any
// thread adds to them; the sender's own thread empties them as the daemon
// reads, so that a busy main thread never holds an answer back. Made once and
// never destroyed: the sender may still be waiting in poll() while the
// process exits.
struct SendState
{
    std::mutex mutex;
    std::condition_variable wake;
    DatagramRing waiting;
    bool holdLogged = false;
    bool senderStarted = false;
    // What waits for the answers to have room again; each runs on the main
    // thread.
    std::vector<std::function<void()>> whenRoom;
};

SendState& sends()
{
    static SendState* state = new SendState;
    return *state;
}

// Its size, for the socket's thread to look at without the lock.
std::atomic<int> g_waitingCount{0};

// Callers hold the state's lock. Each on a turn of its own on the main thread.
void runWhenRoom(SendState& state)
{
    std::vector<std::function<void()>> waiting;
    waiting.swap(state.whenRoom);
    for (std::function<void()>& then : waiting)
        MainQueue::async(std::move(then));
}

// A datagram socket tells when another can be sent only when it is connected
// to its receiver: this one, connected to the daemon's address, is polled for
// that and never sends. Connected anew each time, as the daemon may have
// bound a new socket since. Returns once there may be room, or after a short
// while, so that a daemon that went is looked at again.
void waitForRoom(int& watch)
{
    constexpr int kLookAgainMs = 50;
    if (watch < 0)
        watch = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (watch < 0 ||
        ::connect(watch, reinterpret_cast<const sockaddr*>(&g_daemonAddress), g_daemonAddressLength) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    pollfd room{watch, POLLOUT, 0};
    while (poll(&room, 1, kLookAgainMs) < 0 && errno == EINTR) {
    }
}

// The sender's thread: sends what waits, in order, as fast as the daemon
// reads, and waits on the socket's room in between.
void sendWaiting()
{
    using Clock = std::chrono::steady_clock;
    // A daemon that reads more slowly than requests are decided fills the
    // answers' bound too, and is not stalled: only one from which nothing
    // has moved for this long is told as not reading.
    constexpr auto kStalled = std::chrono::seconds(1);
    SendState& state = sends();
    int watch = -1;
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.wake.wait(lock, [&state] { return !state.waiting.empty(); });
        Clock::time_point moved = Clock::now();
        while (!state.waiting.empty()) {
            while (!state.waiting.empty()) {
                if (sendNow(state.waiting.front()) == SendResult::Full)
                    break;
                state.waiting.pop_front();
                moved = Clock::now();
                if (g_waitingCount.fetch_sub(1) == managesocketagent::kSendHold)
                    runWhenRoom(state);
            }
            if (state.waiting.empty())
                break;
            if (!state.holdLogged && g_waitingCount.load() >= managesocketagent::kSendHold &&
                Clock::now() - moved >= kStalled) {
                state.holdLogged = true;
                qCWarning(lcDaemon,
                          "[PALISOR AGENT] the daemon is not reading: %d answers wait for it; no further "
                          "request is decided until it reads",
                          g_waitingCount.load());
            }
            lock.unlock();
            waitForRoom(watch);
            lock.lock();
        }
        state.holdLogged = false;
    }
}

// Datagrams of other senders than the daemon are dropped; a flood of them is
// told once in a while, not once each.
class DroppedSenders
{
public:
    void drop(uid_t uid, pid_t pid)
    {
        ++m_count;
        const auto now = std::chrono::steady_clock::now();
        if (m_logged && now - *m_logged < std::chrono::seconds(10))
            return;
        m_logged = now;
        qCWarning(
            lcDaemon,
            "[PALISOR AGENT] %llu datagram(s) from a sender other than the daemon dropped (last: uid %u, "
            "pid %d)",
            static_cast<unsigned long long>(m_count), static_cast<unsigned>(uid), static_cast<int>(pid));
        m_count = 0;
    }

private:
    unsigned long long m_count = 0;
    std::optional<std::chrono::steady_clock::time_point> m_logged;
};

} // namespace

// Set and called on the main thread only.
static std::function<void(const QString&)>& whenUnavailable()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

ThreadQueue& recvDaemonQueue()
{
    static ThreadQueue queue(QStringLiteral("recvDaemonQueue"));
    return queue;
}

managesocketagent::managesocketagent(QObject* parent)
    : QObject(parent)
{
    std::lock_guard lock(g_loopMutex);
    g_liveEndpoints.insert(this);
}

managesocketagent::~managesocketagent()
{
    std::unique_lock lock(g_loopMutex);
    g_liveEndpoints.erase(this);
    if (g_looping != this)
        return;
    lock.unlock();
    stopReceivingAndWait();
}

void managesocketagent::openandreadsocketagentOf(managesocketagent* endpoint)
{
    if (!claimLoop(endpoint))
        return;
    QString error;
    if (!g_prepared.exchange(false) && !setUpSocket(&error)) {
        qCWarning(lcDaemon, "[PALISOR AGENT] daemon socket: %s", qUtf8Printable(error));
        releaseLoop();
        // Without its socket the agent has no work; it ends with status 1,
        // by its event loop (ending the process from this thread would tear
        // the application down under the main thread), once the user is told.
        MainQueue::async([error] {
            if (whenUnavailable())
                whenUnavailable()(error);
            else
                QCoreApplication::exit(1);
        });
        return;
    }
    endpoint->m_loop();
}

void managesocketagent::setWhenUnavailable(std::function<void(const QString& reason)> handler)
{
    whenUnavailable() = std::move(handler);
}

bool managesocketagent::prepareSocket()
{
    // Binding again would drop what already waits in the socket.
    if (g_prepared.load())
        return true;
    QString error;
    if (!setUpSocket(&error))
        return false;
    g_prepared = true;
    return true;
}

void managesocketagent::stopReceivingAndWait()
{
    stopReceiving();
    std::unique_lock lock(g_loopMutex);
    g_loopEnded.wait(lock, [] { return g_looping == nullptr; });
}

QString managesocketagent::agentSocketPath()
{
    return Paths::system(QStringLiteral("/var/run/palisor/agent/.zz.tolvane.palisor.agents"));
}

QString managesocketagent::daemonSocketPath()
{
    return Paths::system(QStringLiteral("/var/run/palisor/.zz.tolvane.palisor.agentc"));
}

bool managesocketagent::setUpSocket(QString* error)
{
    std::lock_guard lock(g_setUpMutex);
    sockaddr_un own{};
    socklen_t ownLength = 0;
    sockaddr_un daemon{};
    socklen_t daemonLength = 0;
    if (!UnixSocket::address(agentSocketPath(), &own, &ownLength, error) ||
        !UnixSocket::address(daemonSocketPath(), &daemon, &daemonLength, error))
        return false;

    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::printf("socket\n");
        std::fflush(stdout);
        if (error)
            *error = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int size = 65535;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0)
        std::printf("Error setsockopt\n");
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        std::printf("Error setsockopt\n");
    std::fflush(stdout);
    // Every local user may write to the socket: each datagram carries its
    // sender's credentials, so that only the daemon's are heard.
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        const int credentialsError = errno;
        if (error)
            *error = QStringLiteral("SO_PASSCRED: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(credentialsError)));
        close(fd);
        return false;
    }

    // Our own earlier socket (a restart of the loop) gives its path up; a
    // socket another agent reads keeps it, and this agent goes without.
    const int previous = g_socket.exchange(-1);
    if (previous >= 0)
        close(previous);
    if (!UnixSocket::removeStale(own, ownLength, SOCK_DGRAM, error)) {
        close(fd);
        return false;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&own), ownLength) != 0) {
        const int bindError = errno;
        qCWarning(lcDaemon, "bind: %s", std::strerror(bindError));
        if (error)
            *error = QStringLiteral("bind %1: %2")
                         .arg(agentSocketPath(), QString::fromLocal8Bit(std::strerror(bindError)));
        close(fd);
        return false;
    }
    // The root daemon, and any user, may send to it.
    chmod(own.sun_path, 0777);

    g_daemonAddress = daemon;
    g_daemonAddressLength = daemonLength;
    g_stopping = false;
    g_socket = fd;
    return true;
}

void managesocketagent::openandreadsocketagent()
{
    openandreadsocketagentOf(this);
}

void managesocketagent::receiveLoop()
{
    if (claimLoop(this))
        m_loop();
}

void managesocketagent::m_loop()
{
    struct Release
    {
        ~Release() { releaseLoop(); }
    } release;
    const int fd = g_socket.load();
    char buffer[kDatagramSize];
    DroppedSenders dropped;
    for (;;) {
        // Past the bound of what waits for the main thread the socket is not
        // read: the datagrams wait in the kernel's queue, and the daemon's
        // sends wait for them, instead of requests going unanswered. While
        // the daemon does not read its answers, requests are read up to that
        // bound all the same and wait, undecided.
        BridgeClassPalisor* bridge = myBridgeClassPalisor.data();
        const auto hasRoom = [bridge] { return !bridge || bridge->hasRoom(); };
        if (!hasRoom()) {
            std::unique_lock lock(g_roomMutex);
            g_roomChanged.wait(lock, [&hasRoom] { return g_stopping.load() || hasRoom(); });
        }
        if (g_stopping.load())
            return;
        const UnixSocket::Received datagram = UnixSocket::receive(fd, buffer, sizeof buffer, MSG_WAITALL);
        const ssize_t received = datagram.bytes;
        if (g_stopping.load())
            return;
        if (received < 0) {
            if (errno == EINTR)
                continue;
            // A real error of the socket: nothing more can come from it.
            qCWarning(lcDaemon, "[PALISOR AGENT] daemon socket receive failed: %s", std::strerror(errno));
            return;
        }
        const std::optional<ucred>& sender = datagram.sender;
        if (!sender || !acceptsSender(sender->uid)) {
            dropped.drop(sender ? sender->uid : uid_t(-1), sender ? sender->pid : 0);
            continue;
        }
        // The socket is open to every local user: an empty datagram is noise,
        // not the end of the link.
        if (received == 0)
            continue;
        // Only the bytes of this datagram, up to its first zero byte: a short
        // one must not carry the tail of an earlier one.
        const char* end = static_cast<const char*>(std::memchr(buffer, '\0', static_cast<size_t>(received)));
        const qsizetype length = end ? end - buffer : received;
        const QString text = QString::fromUtf8(buffer, length);
        if (BridgeClassPalisor* bridge = myBridgeClassPalisor.data())
            bridge->readRequest(text);
    }
}

void managesocketagent::stopReceiving()
{
    g_stopping = true;
    roomChanged();
    const int fd = g_socket.load();
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

void managesocketagent::roomChanged()
{
    // Taken and let go before the call, so that a loop between its look and
    // its wait cannot miss it.
    {
        std::lock_guard lock(g_roomMutex);
    }
    g_roomChanged.notify_all();
}

void managesocketagent::sendsocketagent(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The text and its zero byte must fit the datagram; a cut answer would
    // tell the daemon something else.
    if (bytes.size() > kDatagramSize - 1) {
        qCWarning(lcDaemon, "[PALISOR AGENT] answer of %lld bytes does not fit a datagram; not sent: %s",
                  static_cast<long long>(bytes.size()), bytes.constData());
        return;
    }
    Datagram datagram{};
    std::memcpy(datagram.data(), bytes.constData(), static_cast<size_t>(bytes.size()));
    SendState& state = sends();
    std::lock_guard lock(state.mutex);
    // Behind waiting answers a new one waits too: the daemon gets them in order.
    if (state.waiting.empty()) {
        const SendResult result = sendNow(datagram);
        if (result != SendResult::Full)
            return;
    }
    state.waiting.push_back(datagram);
    ++g_waitingCount;
    if (!std::exchange(state.senderStarted, true))
        std::thread(sendWaiting).detach();
    state.wake.notify_one();
}

bool managesocketagent::answersHaveRoom()
{
    return g_waitingCount.load() < kSendHold;
}

void managesocketagent::whenAnswersHaveRoom(std::function<void()> then)
{
    SendState& state = sends();
    std::lock_guard lock(state.mutex);
    // Under the lock the sender holds while it lowers the count, so that
    // room cannot come between the look and the wait.
    if (answersHaveRoom())
        MainQueue::async(std::move(then));
    else
        state.whenRoom.push_back(std::move(then));
}

int managesocketagent::waitingSends()
{
    SendState& state = sends();
    std::lock_guard lock(state.mutex);
    return static_cast<int>(state.waiting.size());
}

bool managesocketagent::acceptsSender(uid_t uid)
{
    return uid == 0 || (!Paths::root().isEmpty() && uid == getuid());
}

QString managesocketagent::infoprocess(uint32_t pid)
{
    return infoprocessName(pid).path;
}

ProcessInfo::Name managesocketagent::infoprocessName(uint32_t pid)
{
    if (pid == 0 || pid > static_cast<uint32_t>(std::numeric_limits<pid_t>::max()))
        return {QStringLiteral("error"), false};
    return ProcessInspector::shared().name(static_cast<pid_t>(pid));
}

int managesocketagent::infoRootProcess(uint32_t pid)
{
    if (pid == 0 || pid > static_cast<uint32_t>(std::numeric_limits<pid_t>::max()))
        return -1;
    return ProcessInfo::effectiveUid(static_cast<pid_t>(pid));
}
