/*
 * Generates the soak's traffic and judges the agent's replies. Requests and reports are built from
 * fixed text forms with the managed programs' pids filled in. SoakDaemon must be bound, then
 * connected to the agent, before send(); its reader thread files each answer in the slot indexed
 * by the request's leading serial, which send() fills before the datagram leaves. The sending
 * thread alone calls send() and expire() and owns the waiting queue, while slot states, answer
 * counts and the outstanding count are atomics shared with the reader. figures() folds the slots
 * into counts and latency percentiles; SoakReporter and MemorySampler each run on their own thread
 * until stopped or destroyed.
 */
#include "soak/SoakTraffic.h"

#include "platform/KernelEventSocket.h"
#include "platform/Paths.h"
#include "platform/UnixSocket.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every request datagram is exactly this long, zero-padded, and the reader's buffer is one byte
// longer so an answer of this size can still be terminated.
constexpr int kDatagramSize = 128;
// Both socket paths are passed through Paths::system before use, so they resolve under the
// temporary root rather than the real system folder.
const QString kDaemonPath = QStringLiteral("/var/run/palisor/.zz.tolvane.palisor.agentc");
const QString kAgentPath = QStringLiteral("/var/run/palisor/agent/.zz.tolvane.palisor.agents");

// Returns false so callers can write `return fail(error, ...)`; a null `error` just drops the
// reason.
bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// Must be called right after the failing call, before anything else can overwrite errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A process id that no process has: one past the system's largest.
QByteArray absentPid()
{
    // Computed once per process. If the file is unreadable or holds nothing positive, a fixed
    // fallback is used. For example, pid_max 32768 gives "32769".
    static const QByteArray pid = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/pid_max"));
        const qint64 largest = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        return QByteArray::number(largest > 0 ? largest + 1 : 4194305);
    }();
    return pid;
}

// One request shape: its kind, its text after the serial with pid placeholders, and the answer
// fields the agent is expected to append.
struct Form
{
    SoakRequest::Kind kind;
    // After the serial; PASS, BLOCK, MATCH, ASK and ABSENT stand for pids.
    const char* text;
    // Appended after the request's own bytes and a blank to make the one expected answer.
    const char* code;
};
// Positions 0-3 are the saved-rule requests of the measurement.
const Form kAnswered[] = {
    {SoakRequest::Kind::Valid, " 10.0.0.5 80 PASS TCP 4 0", "0 # #"},
    {SoakRequest::Kind::Valid, " 10.0.0.6 443 BLOCK UDP 4 0", "1 # #"},
    {SoakRequest::Kind::Valid, " 10.0.0.5 80 MATCH TCP 4 0", "4 0 0"},
    {SoakRequest::Kind::Valid, " 192.0.2.7 443 MATCH TCP 4 0", "4 1 1"},
    {SoakRequest::Kind::Valid, " 10.0.0.5 80 PASS TCP 4 0", "0 # #"},
    {SoakRequest::Kind::Valid, " 10.0.0.6 443 BLOCK UDP 4 0", "1 # #"},
    // Fields the agent does not know: the program's own rule still holds.
    {SoakRequest::Kind::Valid, " not-an-address 99999 PASS XYZ 9 0", "0 # #"},
    {SoakRequest::Kind::Valid, " 2001:db8::1 53 BLOCK UDP 6 0", "1 # #"},
    {SoakRequest::Kind::Valid, " 10.0.0.5 80 MATCH TCP 4 0", "4 0 0"},
    {SoakRequest::Kind::Valid, " 192.0.2.7 443 MATCH TCP 4 0", "4 1 1"},
    // Bad pids: a process that is not there passes, as the agent decides.
    {SoakRequest::Kind::BadPid, " 10.0.0.5 80 0 TCP 4 0", "0 # #"},
    {SoakRequest::Kind::BadPid, " 10.0.0.5 80 ABSENT TCP 4 0", "0 # #"},
    {SoakRequest::Kind::BadPid, " 10.0.0.5 80 4294967295 TCP 4 0", "0 # #"},
};

// The request's bytes: the serial, then `text` with its pids filled in.
QByteArray requestBytes(uint64_t serial, const char* text, const SoakSystem::Programs& programs)
{
    return QByteArray::number(qulonglong(serial)) +
           QByteArray(text)
               .replace("PASS", QByteArray::number(programs.passPid))
               .replace("BLOCK", QByteArray::number(programs.blockPid))
               .replace("MATCH", QByteArray::number(programs.matchPid))
               .replace("THREE", QByteArray::number(programs.threePid))
               .replace("ASK", QByteArray::number(programs.askPid))
               .replace("ABSENT", absentPid());
}

SoakRequest answered(SoakRequest::Kind kind, uint64_t serial, const char* text, const char* code,
                     const SoakSystem::Programs& programs)
{
    SoakRequest request;
    request.kind = kind;
    request.bytes = requestBytes(serial, text, programs);
    request.expected = {(request.bytes + ' ' + code).toStdString()};
    return request;
}

void setTimeout(int fd, int option, int milliseconds)
{
    // Splits milliseconds into seconds and microseconds: 1500 gives {1, 500000}. The setsockopt
    // result is ignored.
    const timeval patience{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, option, &patience, sizeof patience);
}

} // namespace

int64_t soakNow()
{
    // Taken from the steady clock, so differences between two readings are never disturbed by
    // wall-clock changes.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SoakRequest soakRequest(uint64_t serial, bool junk, const SoakSystem::Programs& programs)
{
    // kAnswered has 13 forms, so with junk, positions 0-12 are answered requests and 13-15 are
    // malformed ones.
    constexpr uint64_t answeredCount = sizeof kAnswered / sizeof kAnswered[0];
    // Used only for the oversized datagram, whose padding depends on the serial's length.
    const QByteArray n = QByteArray::number(qulonglong(serial));
    // Without junk, only the first four forms repeat. For example, serial 6 gives position 1, the
    // BLOCK form.
    const uint64_t position = junk ? (serial - 1) % 16 : (serial - 1) % 4;
    if (position < answeredCount) {
        const Form& form = kAnswered[position];
        return answered(form.kind, serial, form.text, form.code, programs);
    }
    SoakRequest request;
    // Malformed: no answer is due.
    static const char* const kMalformed[] = {
        " garbage",
        " 10.0.0.5 80 PASS TCP 4",
        " 10.0.0.5 80 PASS TCP 4 0 extra",
        " 10.0.0.5 80 12a TCP 4 0",
        " 10.0.0.5 80 99999999999 TCP 4 0",
        " 10.0.0.5 80 PASS TCP 4 x",
        "  10.0.0.5 80 PASS TCP 4 0",
        " 10.0.0.5 80 -1 TCP 4 0",
        " \xff\xfe\x01\x7f",
        // An empty datagram, as noise comes.
        "",
    };
    constexpr uint64_t count = sizeof kMalformed / sizeof kMalformed[0];
    // Each cycle of 16 serials uses three malformed slots, and count + 1 choices include the
    // oversized datagram. For example, serial 14 (position 13) gives which 0, " garbage". Serial
    // 30 (cycle 1, position 13) gives 3, the "12a" pid.
    const uint64_t which = ((serial - 1) / 16 * 3 + (position - answeredCount)) % (count + 1);
    request.kind = SoakRequest::Kind::Malformed;
    // n followed by 'x' bytes up to 128 bytes, so no blank ever follows the serial.
    if (which == count) {
        // A whole datagram without a zero byte or a blank.
        request.bytes = n + QByteArray(kDatagramSize - n.size(), 'x');
        return request;
    }
    // The empty form leaves bytes empty, so send() transmits a zero-length datagram. Every other
    // form gets the serial in front.
    if (*kMalformed[which])
        request.bytes = requestBytes(serial, kMalformed[which], programs);
    return request;
}

SoakRequest soakBurstRequest(uint64_t serial, bool alertsOn, const SoakSystem::Programs& programs)
{
    constexpr auto valid = SoakRequest::Kind::Valid;
    constexpr auto gone = SoakRequest::Kind::BadPid;
    constexpr const char* kAsked = " 10.0.0.9 443 ASK TCP 4 0";
    constexpr const char* kGone = " 10.0.0.5 80 ABSENT TCP 4 0";
    // Alerts off: every request expects a pass. Even serials are for the absent pid, and serials
    // 1, 51, 101 and so on are for the unnamed program. The remaining odd serials cycle the saved
    // forms by serial / 2 % 3; for example, serial 7 gives index 0, PASS.
    if (!alertsOn) {
        // Alerts off pass every process, whatever its saved rule; now and
        // then one that no rule names, to be recorded.
        static const char* const kSaved[] = {
            " 10.0.0.5 80 PASS TCP 4 0",
            " 10.0.0.6 443 BLOCK UDP 4 0",
            " 192.0.2.7 443 MATCH TCP 4 0",
        };
        if (serial % 2 == 0)
            return answered(gone, serial, kGone, "0 # #", programs);
        if (serial % 50 == 1)
            return answered(valid, serial, kAsked, "0 # #", programs);
        return answered(valid, serial, kSaved[serial / 2 % 3], "0 # #", programs);
    }
    // The first opens the alert; it runs out and passes its program for a
    // while, which answers the requests of that program that waited.
    if (serial == 1 || serial % 3 == 0)
        return answered(valid, serial, kAsked, "0 # #", programs);
    if (serial % 3 == 2)
        return answered(gone, serial, kGone, "0 # #", programs);
    // What is left is serial % 3 == 1 from 4 upward. For example, serial 4 gives kAnswered[1] with
    // "1 # #", and serial 7 gives kAnswered[2] with "4 0 0".
    const Form& form = kAnswered[serial / 3 % 4];
    return answered(form.kind, serial, form.text, form.code, programs);
}

SoakRequest soakThreeAnswerRequest(uint64_t serial, const SoakSystem::Programs& programs)
{
    // Serials 1, 10, 20 and so on ask, and serials ending in 5 are for the absent pid. The rest
    // draw three answers.
    if (serial == 1 || serial % 10 == 0)
        return answered(SoakRequest::Kind::Valid, serial, " 10.0.0.9 443 ASK TCP 4 0", "0 # #", programs);
    if (serial % 10 == 5)
        return answered(SoakRequest::Kind::BadPid, serial, " 10.0.0.5 80 ABSENT TCP 4 0", "0 # #", programs);
    SoakRequest request =
        answered(SoakRequest::Kind::Valid, serial, " 10.0.0.5 443 THREE TCP 4 0", "4 0 0", programs);
    // The matches in their order: the address, the port, the network.
    const std::string text = request.bytes.toStdString();
    request.expected.push_back(text + " 4 1 1");
    request.expected.push_back(text + " 4 0 1");
    return request;
}

QByteArray soakReport(uint64_t index, const SoakSystem::Programs& programs, bool* valid)
{
    const QByteArray pass = QByteArray::number(programs.passPid);
    const QByteArray block = QByteArray::number(programs.blockPid);
    const QByteArray match = QByteArray::number(programs.matchPid);
    // Every three records share one round, and the round's host counts 1 to 250 and then wraps.
    const QByteArray host = QByteArray::number(qulonglong(index / 3 % 250 + 1));
    const uint64_t round = index / 3;
    const auto event = [](const QByteArray& line) {
        return KernelEventSocket::encode(KernelEventSocket::kConnectionEventCode, line);
    };
    *valid = index % 3 != 2;
    if (*valid) {
        // (round * 2 + index % 3) % 4 walks the four valid forms in turn. Index 0 and 1 give cases
        // 0 and 1, and index 3 and 4 (round 1) give cases 2 and 3.
        switch ((round * 2 + index % 3) % 4) {
        case 0:
            return event("0 10.0.0." + host + " 443 " + pass + " 6 0");
        case 1:
            return event("0 10.0.0." + host + " 80 " + block + " 6 0 " + programs.blockPath.toUtf8());
        case 2:
            return event("0 2001:db8::" + host + " 53 " + match + " 17 0");
        default:
            return event("0 10.0.1." + host + " 22 " + absentPid() + " 6 0");
        }
    }
    // Junk cycles through ten forms by round: ten bad shapes repeat every thirty records.
    switch (round % 10) {
    case 0:
        return event("1 10.0.0.5 443 " + pass + " 6 0");
    case 1:
        return event("0 10.0.0.5 443");
    case 2:
        return event("0 10.0.0.5 443 " + pass + "x 6 0");
    case 3:
        return event("0 10.0.0.5 99999 " + pass + " 6 0");
    case 4:
        // Well-formed text, but under an event code one above kConnectionEventCode.
        return KernelEventSocket::encode(KernelEventSocket::kConnectionEventCode + 1, "0 10.0.0.5 443 1 6 0");
    case 5:
        return KernelEventSocket::encode(KernelEventSocket::kConnectionEventCode, "0 10.0.0.5 443 1 6 0", 0,
                                         7);
    case 6:
        // Raw bytes with no event encoding at all.
        return QByteArray("0 10.0.0.5");
    case 7:
        return QByteArray();
    case 8: {
        // A full kDataSize payload whose bytes follow a pattern set by the index.
        QByteArray bytes(KernelEventSocket::kDataSize, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((index * 131 + uint64_t(i) * 7) & 0xff);
        return event(bytes);
    }
    default:
        return event("0 10.0.0.9\r\x1b[2J 443 " + pass + " 6 0\n\n");
    }
}

// ------------------------------------------------------------------ daemon

SoakDaemon::SoakDaemon(std::size_t capacity, bool slowReader)
    : m_capacity(capacity)
    , m_slowReader(slowReader)
    , m_slots(new Slot[capacity + 1])
{
}

// The stop flag is set first, and the reader then sees it within its 100 ms receive timeout. It is
// joined before the sockets close, so it never reads from a closed descriptor.
SoakDaemon::~SoakDaemon()
{
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_sendFd >= 0)
        ::close(m_sendFd);
}

bool SoakDaemon::bind(QString* error)
{
    // The run folders as the daemon lays them out: the agent binds in the
    // sticky one.
    const QString runFolder = Paths::system(QStringLiteral("/var/run/palisor"));
    const QString agentFolder = Paths::system(QStringLiteral("/var/run/palisor/agent"));
    // The agent folder is made mode 01777 after the run folder, because the agent binds its socket
    // there.
    if (!QDir().mkpath(agentFolder))
        return fail(error, QStringLiteral("cannot make %1").arg(agentFolder));
    ::chmod(QFile::encodeName(runFolder).constData(), 0755);
    ::chmod(QFile::encodeName(agentFolder).constData(), 01777);

    sockaddr_un own{};
    socklen_t ownLength = 0;
    if (!UnixSocket::address(Paths::system(kDaemonPath), &own, &ownLength, error))
        return false;
    // Two sockets: m_fd is bound to receive answers, and m_sendFd is connected to the agent later
    // to send requests.
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_sendFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || m_sendFd < 0)
        return fail(error, QStringLiteral("socket: %1").arg(systemError()));
    ::unlink(own.sun_path);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&own), ownLength) != 0)
        return fail(error,
                    QStringLiteral("cannot bind %1: %2").arg(Paths::system(kDaemonPath), systemError()));
    ::chmod(own.sun_path, 0777);
    // A daemon reads its answers at once; a deep queue keeps the reader
    // thread's scheduling out of the figures. A slow one keeps the default.
    const int size = 8 * 1024 * 1024;
    // SO_RCVBUFFORCE can go past the system limit when the process is allowed to; otherwise it
    // falls back to SO_RCVBUF, which the kernel may cap.
    if (!m_slowReader && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // The receive timeout lets the reader wake to check m_stop, and the send timeout bounds each
    // send attempt to one second.
    setTimeout(m_fd, SO_RCVTIMEO, 100);
    setTimeout(m_sendFd, SO_SNDTIMEO, 1000);

    // Started last, once m_fd is bound, because the reader receives on it at once.
    m_reader = std::thread([this] { m_read(); });
    return true;
}

bool SoakDaemon::connectToAgent(QString* error)
{
    sockaddr_un agent{};
    socklen_t agentLength = 0;
    if (!UnixSocket::address(Paths::system(kAgentPath), &agent, &agentLength, error))
        return false;
    // Connecting lets send() use plain ::send, and a full peer queue then blocks up to the send
    // timeout instead of failing at once.
    if (::connect(m_sendFd, reinterpret_cast<const sockaddr*>(&agent), agentLength) != 0)
        return fail(error, QStringLiteral("cannot reach the agent's socket: %1").arg(systemError()));
    return true;
}

bool SoakDaemon::send(uint64_t serial, const SoakRequest& request)
{
    // Slot 0 is never used, and serials past capacity would run off m_slots.
    if (serial == 0 || serial > m_capacity)
        return false;
    Slot& slot = m_slots[serial];
    slot.expected = request.expected;
    slot.kind = request.kind;
    char datagram[kDatagramSize] = {};
    std::memcpy(datagram, request.bytes.constData(),
                size_t(std::min<qsizetype>(request.bytes.size(), kDatagramSize)));
    // An empty datagram is sent empty, as noise would come.
    const size_t size = request.bytes.isEmpty() ? 0 : sizeof datagram;
    const bool answerDue = !request.expected.empty();
    // The slot is marked Waiting before the datagram leaves, because the reader may file an answer
    // before ::send returns.
    if (answerDue) {
        slot.sentNs = soakNow();
        slot.state = Waiting;
        ++m_outstanding;
        m_waiting.push_back(serial);
    }
    // Up to 30 attempts, each of which may wait up to a second on a full queue. Only EAGAIN and
    // EINTR are retried.
    for (int attempt = 0; attempt < 30; ++attempt) {
        // Sent on a connected socket so a full queue makes the send wait.
        if (::send(m_sendFd, datagram, size, MSG_NOSIGNAL) >= 0)
            return true;
        if (errno != EAGAIN && errno != EINTR)
            break;
    }
    if (answerDue) {
        int waiting = Waiting;
        // The compare-exchange loses if the reader has already marked the slot Answered, so
        // m_outstanding is decremented at most once. The serial stays in m_waiting, and expire()
        // pops it because its state is no longer Waiting.
        if (slot.state.compare_exchange_strong(waiting, GivenUp))
            --m_outstanding;
    }
    return false;
}

void SoakDaemon::expire(int64_t timeoutNs)
{
    const int64_t now = soakNow();
    // The deque holds serials in send order with monotonic send times, so the first still-young
    // Waiting entry ends the scan.
    while (!m_waiting.empty()) {
        Slot& slot = m_slots[m_waiting.front()];
        int state = slot.state.load();
        if (state == Waiting) {
            if (now - slot.sentNs < timeoutNs)
                return;
            // A concurrent answer may win here. Either way the entry is settled, and it is popped
            // below.
            if (slot.state.compare_exchange_strong(state, GivenUp))
                --m_outstanding;
        }
        m_waiting.pop_front();
    }
}

bool SoakDaemon::answeredWithin(uint64_t serial, int64_t* ns) const
{
    const Slot& slot = m_slots[serial];
    // Only all of a request's expected answers count. The time runs from the send to the arrival
    // of the last of them.
    if (slot.expected.empty() || slot.answers.load() < slot.expected.size())
        return false;
    *ns = slot.answeredNs.load() - slot.sentNs;
    return true;
}

void SoakDaemon::m_read()
{
    char buffer[kDatagramSize + 1];
    uint64_t read = 0;
    while (!m_stop.load()) {
        // Slowly: a millisecond's pause after every ten answers.
        if (m_slowReader && ++read % 10 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const ssize_t received = ::recv(m_fd, buffer, kDatagramSize, 0);
        // A receive timeout or interruption just loops back to check m_stop.
        if (received < 0)
            continue;
        const int64_t now = soakNow();
        buffer[received] = '\0';
        // The text runs to the first zero byte, so padding after the answer is dropped.
        const std::string text(buffer, ::strnlen(buffer, size_t(received)));
        uint64_t serial = 0;
        std::size_t digits = 0;
        while (digits < text.size() && digits < 19 && text[digits] >= '0' && text[digits] <= '9')
            serial = serial * 10 + uint64_t(text[digits++] - '0');
        // A stray is anything with no serial, nothing after it, no blank after it, or a serial of
        // 0 or past capacity.
        if (digits == 0 || digits == text.size() || text[digits] != ' ' || serial == 0 ||
            serial > m_capacity) {
            ++m_strays;
            continue;
        }
        Slot& slot = m_slots[serial];
        // Each answer takes the next position in arrival order, and this count is also what
        // figures() compares against to find duplicates.
        const uint32_t position = slot.answers.fetch_add(1);
        // Extra answers, and any answer to a malformed request (which expects none), stop here.
        if (position >= slot.expected.size())
            continue;
        // The exchange makes only the first wrong answer store its text.
        if (text != slot.expected[position] && !slot.wrong.exchange(true))
            slot.wrongText = text;
        if (position + 1 != slot.expected.size())
            continue;
        // Only the last expected answer stamps the time. If send() or expire() has already set
        // GivenUp, the exchange fails and figures() counts the request as late.
        slot.answeredNs = now;
        int waiting = Waiting;
        if (slot.state.compare_exchange_strong(waiting, Answered))
            --m_outstanding;
    }
}

SoakDaemon::Figures SoakDaemon::figures(uint64_t last) const
{
    Figures figures;
    std::vector<int64_t> times;
    times.reserve(last);
    for (uint64_t serial = 1; serial <= std::min<uint64_t>(last, m_capacity); ++serial) {
        const Slot& slot = m_slots[serial];
        const uint32_t answers = slot.answers.load();
        // Malformed requests are counted whatever their state, and any answer to one is summed as
        // junk.
        if (slot.kind == SoakRequest::Kind::Malformed) {
            ++figures.sent[2];
            figures.junkAnswered += answers;
            continue;
        }
        // A valid or bad-pid slot whose send never ran stays Unsent and is left out.
        if (slot.state.load() == Unsent)
            continue;
        ++figures.sent[slot.kind == SoakRequest::Kind::Valid ? 0 : 1];
        const uint32_t due = uint32_t(slot.expected.size());
        if (answers == 0) {
            ++figures.unanswered;
            continue;
        }
        // Duplicates are counted, but the request still goes on to be judged.
        if (answers > due)
            figures.duplicates += answers - due;
        if (slot.wrong.load()) {
            if (figures.wrong++ == 0)
                figures.firstWrong = slot.wrongText + " (wanted " + slot.expected.front() + ", ...)";
            continue;
        }
        if (answers < due) {
            ++figures.partly;
            continue;
        }
        // A request that was given up and then fully answered counts as late. One with extra right
        // answers counts as neither late nor answered once, but its time is still kept.
        if (slot.state.load() == GivenUp)
            ++figures.late;
        else if (answers == due)
            ++figures.answeredOnce;
        times.push_back(slot.answeredNs.load() - slot.sentNs);
    }
    figures.strays = m_strays.load();
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        figures.slowestNs = times.back();
        // For 10 times, p50 is index 5 and p99 is min(9, 9) = 9. For 200 times, p99 is index 198.
        figures.p50Ns = times[times.size() / 2];
        figures.p99Ns = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
    return figures;
}

// ------------------------------------------------------------------ reports

SoakReporter::SoakReporter(uint64_t count, const SoakSystem::Programs& programs)
    : m_count(count)
    , m_programs(programs)
{
}

SoakReporter::~SoakReporter()
{
    stop();
}

void SoakReporter::start()
{
    // The start time is recorded before the thread exists, so seconds() measures from here.
    m_startNs = soakNow();
    m_thread = std::thread([this] { m_run(); });
}

void SoakReporter::stop()
{
    // Safe to call more than once: the second call finds the thread already joined.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::string SoakReporter::failure() const
{
    // m_failure is read only after m_finished, which the thread sets last, so the text is complete
    // once this returns.
    return m_finished.load() ? m_failure : std::string();
}

void SoakReporter::m_run()
{
    // Stores the failure and end time before raising m_finished, which is the order failure() and
    // seconds() depend on.
    const auto end = [this](const std::string& failure) {
        m_failure = failure;
        m_endNs = soakNow();
        m_finished = true;
    };
    sockaddr_un address{};
    socklen_t length = 0;
    QString error;
    // The report socket's path depends on the user id of this process.
    if (!UnixSocket::address(KernelEventSocket::socketPath(::getuid()), &address, &length, &error))
        return end(error.toStdString());
    // One socket for the whole flood: a reporter that opened one per record
    // would measure itself, not the agent.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const std::string reason = "cannot reach the report socket: " + systemError().toStdString();
        if (fd >= 0)
            ::close(fd);
        return end(reason);
    }
    setTimeout(fd, SO_SNDTIMEO, 1000);
    std::string failure;
    for (uint64_t index = 0; index < m_count && !m_stop.load(); ++index) {
        bool valid = false;
        const QByteArray record = soakReport(index, m_programs, &valid);
        // EAGAIN means the one-second send timeout ran out. It counts a stall and retries unless a
        // stop was asked for; EINTR always retries.
        for (;;) {
            if (::send(fd, record.constData(), size_t(record.size()), MSG_NOSIGNAL) >= 0)
                break;
            if (errno == EAGAIN) {
                ++m_stalls;
                if (!m_stop.load())
                    continue;
            } else if (errno == EINTR) {
                continue;
            } else {
                failure = "the report socket refused a record: " + systemError().toStdString();
            }
            break;
        }
        // A record that was stopped or refused is not counted in m_sent.
        if (!failure.empty() || m_stop.load())
            break;
        ++m_sent;
        if (valid)
            ++m_valid;
    }
    ::close(fd);
    end(failure);
}

// ------------------------------------------------------------------ memory

MemorySampler::MemorySampler(qint64 pid)
    : m_pid(pid)
{
    // Samples every 20 ms. A vanished process reads as -1, which never raises the peak.
    m_thread = std::thread([this] {
        while (!m_stop.load()) {
            int64_t rss = -1;
            int64_t hwm = -1;
            read(m_pid, &rss, &hwm);
            // Only this thread writes the peak, so the separate load and store cannot lose a
            // larger sample.
            if (rss > m_peakKb.load())
                m_peakKb = rss;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

MemorySampler::~MemorySampler()
{
    m_stop = true;
    // Joined without a joinable check, since the constructor always starts the thread.
    m_thread.join();
}

void MemorySampler::read(qint64 pid, int64_t* rssKb, int64_t* hwmKb)
{
    *rssKb = -1;
    *hwmKb = -1;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            *rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        else if (line.startsWith("VmHWM:"))
            *hwmKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
}

int64_t MemorySampler::peakKb() const
{
    // The highest VmRSS seen so far; 0 until a positive sample arrives.
    return m_peakKb.load();
}
