/*
 * Keeps track of the one daemon request that holds the serial queue, from the moment its item
 * starts until it ends. run() suspends the queue and marks a request as begun. open() and
 * alertShows() record its tag and alert. end() and endWithoutAlert() resume the queue and lower
 * the count that admit() raised. Tags come from a shared atomic counter, so the socket's thread
 * and the main thread can both take them.
 */
#include "daemonlink/PARequestRoad.h"

#include "core/AgentLog.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"

#include <chrono>
#include <utility>

std::atomic<quint32> requestTagCounter{1};

namespace {

PARequestRoad* g_current = nullptr;

} // namespace

PARequestRoad::PARequestRoad(SerialQueue& queue, PARequestAlerts& alerts, QObject* parent)
    : QObject(parent)
    , m_queue(queue)
    , m_alerts(alerts)
{
    g_current = this;
}

PARequestRoad::~PARequestRoad()
{
    if (g_current == this)
        g_current = nullptr;
}

PARequestRoad* PARequestRoad::current()
{
    return g_current;
}

void PARequestRoad::run(const std::function<void()>& handle)
{
    m_queue.suspend();
    beginRequest(QString());
    if (handle)
        handle();
    // An empty tag (the one run() begins with) never has an alert, so the request ends here. If
    // `handle` opened a tagged request and left its alert stored, the queue stays held until
    // end(tag).
    if (m_holdsQueue && (m_openTag.isEmpty() || !m_alerts.contains(m_openTag)))
        endWithoutAlert();
}

QString PARequestRoad::takeTag()
{
    // The socket's thread takes tags for what it answers while a request of
    // the main thread may take one too.
    quint32 last = requestTagCounter.load();
    quint32 next = 0;
    do
        next = last == 999999 ? 2 : last + 1;
    while (!requestTagCounter.compare_exchange_weak(last, next));
    return QString::number(next);
}

void PARequestRoad::open(const QString& tag, std::shared_ptr<QObject> alert)
{
    beginRequest(tag);
    m_alerts.insert(tag, std::move(alert));
}

void PARequestRoad::alertShows(const QString& tag)
{
    if (m_holdsQueue && tag == m_openTag)
        m_alertOpen = true;
}

void PARequestRoad::beginRequest(const QString& tag)
{
    m_openTag = tag;
    m_holdsQueue = true;
    m_answered = false;
    m_alertOpen = false;
}

void PARequestRoad::endWithoutAlert()
{
    m_openTag.clear();
    m_alertOpen = false;
    if (m_holdsQueue) {
        m_holdsQueue = false;
        m_queue.resume();
        m_released();
    }
}

void PARequestRoad::end(const QString& tag)
{
    // The entry may be the last reference to the controller that is calling;
    // let it finish before it goes.
    if (m_alerts.contains(tag))
        MainQueue::async([alert = m_alerts.take(tag)] {});
    // For example, end("12") arriving after request "13" has begun is only logged.
    if (!m_holdsQueue || tag != m_openTag) {
        qCWarning(lcDaemon, "[PALISOR AGENT] request %s is not the open one; the queue is left as it is",
                  qUtf8Printable(tag));
        return;
    }
    m_openTag.clear();
    m_alertOpen = false;
    m_holdsQueue = false;
    m_queue.resume();
    m_released();
}

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void PARequestRoad::admit()
{
    ++m_unfinished;
    // wantsMainThread() compares against this time.
    m_lastAdmittedMs = steadyMs();
}

bool PARequestRoad::wantsMainThread() const
{
    if (hasOpenAlert())
        return false;
    // Idle, and last admitted 100 ms ago: 100 < 150, so true. The initial min/2 keeps this
    // subtraction from overflowing.
    return !isIdle() || steadyMs() - m_lastAdmittedMs.load() < kBurstGapMs;
}

void PARequestRoad::m_released()
{
    // A request run without being admitted (a test driving the road itself)
    // leaves the count as it is.
    int unfinished = m_unfinished.load();
    // It lowers the count only while it is positive. A failed exchange reloads `unfinished` and
    // tries again.
    while (unfinished > 0 && !m_unfinished.compare_exchange_weak(unfinished, unfinished - 1)) {
    }
}

bool PARequestRoad::claimAnswer(const QString& tag)
{
    if (!m_holdsQueue || tag != m_openTag || m_answered)
        return false;
    // beginRequest() clears the latch for the next request.
    m_answered = true;
    return true;
}
