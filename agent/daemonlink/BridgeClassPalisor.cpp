#include "daemonlink/BridgeClassPalisor.h"

#include "core/AgentLog.h"
#include "core/PAApplication.h"
#include "core/PARuleEpoch.h"
#include "core/SharedState.h"
#include "daemonlink/DaemonAnswer.h"
#include "daemonlink/DaemonRequest.h"
#include "daemonlink/PARequestRoad.h"
#include "daemonlink/PARuleSnapshot.h"
#include "daemonlink/managesocketagent.h"
#include "platform/MainQueue.h"

#include <algorithm>
#include <utility>

BridgeClassPalisor::BridgeClassPalisor(PARequestRoad& road, PARequestHandler& dispatcher, QObject* parent)
    : QObject(parent)
    , m_road(road)
    , m_dispatcher(dispatcher)
    , m_dispatcherLife(dynamic_cast<QObject*>(&dispatcher))
{
}

void BridgeClassPalisor::setFastAnswers(std::function<void(const QString&)> send)
{
    m_fastSend = std::move(send);
}

namespace {

// What one waiting request or app path costs beyond its characters: the
// record, the queue item with its small capture, and the allocators' headers.
constexpr qsizetype kWaitingOverhead = 160;

qsizetype textCost(const QString& text)
{
    return kWaitingOverhead + 2 * text.size();
}

// The app a process belongs to, as the main thread finds it: its bundle, or
// the executable itself.
QString appKeyOf(const QString& path)
{
    return path.contains(QLatin1String(".app/Contents/")) ? PAApplication::bundlePathOf(path) : path;
}

} // namespace

void BridgeClassPalisor::readRequest(const QString& text)
{
    const std::optional<DaemonRequest> request = DaemonRequest::parse(text);
    if (!request)
        return;
    if (!m_fastSend) {
        m_handOn(text, QString(), false);
        return;
    }
    const ProcessInfo::Name process = managesocketagent::infoprocessName(request->pid);
    if (m_answerHere(*request, text, process))
        return;
    m_handOn(text, process.path == QLatin1String("error") ? QString() : appKeyOf(process.path), false);
}

void BridgeClassPalisor::m_handOn(const QString& text, const QString& key, bool recordOnly)
{
    // Only the socket's thread hands on, so the counts cannot pass the bound
    // between the test and the increment.
    if (!recordOnly)
        m_road.admit();
    ++m_waiting;
    qsizetype cost = textCost(text);
    {
        std::lock_guard lock(m_waitingMutex);
        Waiting waiting{text, key, recordOnly};
        if (!key.isEmpty()) {
            auto known = m_keys.find(key);
            if (known == m_keys.end()) {
                known = m_keys.insert(key, 0);
                cost += textCost(key);
            }
            ++known.value();
            // One copy of the path for all its requests.
            waiting.key = known.key();
        }
        m_queued.push_back(std::move(waiting));
    }
    if (m_waitingBytes.fetch_add(cost) + cost >= kWaitingBytes && !m_boundLogged.exchange(true)) {
        // Said as it is: an alert holding the road, a daemon that leaves its
        // answers unread, or requests coming faster than they are decided.
        // Told again once all waiting ones moved on.
        const char* cause = m_road.hasOpenAlert() ? "wait for the open one"
                            : !managesocketagent::answersHaveRoom()
                                ? "wait for the daemon to read its answers"
                                : "wait to be decided";
        qCWarning(lcDaemon,
                  "[PALISOR AGENT] %lld bytes of requests %s; the daemon's socket is read again once they "
                  "move on",
                  static_cast<long long>(kWaitingBytes), cause);
    }
    QPointer<BridgeClassPalisor> self(this);
    synchronizedQueue().asyncMarked([self] {
        if (self)
            self->m_runNext();
    });
}

void BridgeClassPalisor::m_runNext()
{
    Waiting waiting;
    qsizetype cost = 0;
    {
        std::lock_guard lock(m_waitingMutex);
        if (m_queued.empty())
            return;
        waiting = std::move(m_queued.front());
        m_queued.pop_front();
        cost = textCost(waiting.text);
        if (!waiting.key.isEmpty()) {
            auto known = m_keys.find(waiting.key);
            if (known != m_keys.end() && --known.value() == 0) {
                m_keys.erase(known);
                cost += textCost(waiting.key);
            }
        }
    }
    const qsizetype before = m_waitingBytes.fetch_sub(cost);
    if (before >= kWaitingBytes && before - cost < kWaitingBytes)
        managesocketagent::roomChanged();
    if (--m_waiting == 0)
        m_boundLogged = false;
    if (waiting.recordOnly) {
        if (m_dispatcherLife)
            m_dispatcher.recordRequest(waiting.text);
        return;
    }
    // No request is decided while the daemon does not read its answers: an
    // answer decided then could not leave. The queue waits with the request,
    // as behind an open alert, until the daemon reads; the socket is read
    // meanwhile up to the bound of what waits.
    if (!managesocketagent::answersHaveRoom()) {
        synchronizedQueue().suspend();
        QPointer<BridgeClassPalisor> self(this);
        managesocketagent::whenAnswersHaveRoom([self, text = std::move(waiting.text)] {
            if (self)
                self->m_decide(text);
            synchronizedQueue().resume();
        });
        return;
    }
    m_decide(waiting.text);
}

void BridgeClassPalisor::m_decide(const QString& text)
{
    // The request holds the queue from here until its own end.
    m_road.run([this, &text] {
        if (m_dispatcherLife)
            m_dispatcher.addRequest(text);
    });
}

bool BridgeClassPalisor::m_answerHere(const DaemonRequest& request, const QString& text,
                                      const ProcessInfo::Name& process)
{
    const std::shared_ptr<const PARuleSnapshot> snapshot = PARuleSnapshots::latest();
    // While a configuration read ahead loads, the queue's one item is that
    // load, and the snapshot is what it will leave.
    const bool duringLoad = snapshot && snapshot->epoch() == PARuleEpoch::kDuringLoad;
    const SerialQueue& queue = synchronizedQueue();
    // Requests are answered in the order they came: this thread answers one
    // only when nothing is before it, no earlier request waiting, running or
    // asking the user, no change of the rules queued. Only this thread hands
    // requests on, so none can start between this look and the answer. Nor
    // is one decided while the daemon leaves its answers unread.
    const bool behindNothing = m_waiting.load() == 0 && m_road.isIdle() && !m_road.hasOpenAlert() &&
                               !queue.isSuspended() && (!queue.isRunningItem() || duringLoad) &&
                               queue.pendingCount() == 0 && managesocketagent::answersHaveRoom();
    if (!behindNothing)
        return false;
    // A process that is gone passes, whatever the rules.
    if (process.path == QLatin1String("error")) {
        m_road.takeTag();
        m_fastSend(DaemonAnswer::withState(request.stripped, 0));
        ++m_fastAnswered;
        return true;
    }
    if (!snapshot) {
        PARuleSnapshots::publishSoon();
        return false;
    }
    if (!duringLoad && snapshot->epoch() != PARuleEpoch::current()) {
        PARuleSnapshots::publishSoon();
        return false;
    }

    QStringList answers;
    bool record = false;
    if (!snapshot->alertsOn()) {
        // Alerts off pass everything; the service's host is found, and a new
        // app recorded, on the main thread.
        if (snapshot->judgesServicesByHost() && request.fields.at(6) != QLatin1String("0") &&
            process.path.contains(QLatin1String(".xpc/Contents/")))
            return false;
        answers << DaemonAnswer::withState(text, 0);
        // A name the process may have made up is never recorded.
        record = process.verified && !snapshot->surelyManages(process.path);
    } else {
        const std::optional<QStringList> saved = snapshot->answers(text, request, process);
        if (!saved)
            return false;
        answers = *saved;
    }
    const bool sent = PARuleEpoch::sendIfCurrent(snapshot->epoch(), [&] {
        // The tag the main thread would have taken, so that later alerts are
        // tagged as before.
        m_road.takeTag();
        for (const QString& answer : std::as_const(answers))
            m_fastSend(answer);
    });
    if (!sent) {
        PARuleSnapshots::publishSoon();
        return false;
    }
    ++m_fastAnswered;
    // The app is recorded on the main thread, as a change of the rules that
    // later requests wait behind.
    if (record)
        m_handOn(process.path, appKeyOf(process.path), true);
    return true;
}

void PARequestHandler::palisorconnectionsBatch(const QStringList& lines, std::function<void()> done)
{
    for (const QString& line : lines)
        palisorconnections({QStringLiteral("palisorconnections"),
                            QStringLiteral("zz.tolvane.palisorconnections"),
                            QVariantMap{{QStringLiteral("connections"), line}}});
    if (done)
        done();
}

void BridgeClassPalisor::readConnections(const QString& text)
{
    {
        std::unique_lock lock(m_reportsMutex);
        if (m_reports.size() >= size_t(kReportBound)) {
            const bool tell = !std::exchange(m_reportDropLogged, true);
            lock.unlock();
            if (tell)
                qCWarning(
                    lcDaemon,
                    "[PALISOR AGENT] %d connection reports wait to be listed; later ones are dropped until "
                    "they move on",
                    kReportBound);
            return;
        }
        m_reports.push_back(text);
        if (std::exchange(m_reportsBusy, true))
            return;
    }
    m_scheduleHandOver();
}

void BridgeClassPalisor::m_scheduleHandOver()
{
    QPointer<BridgeClassPalisor> self(this);
    MainQueue::asyncBehind([self] {
        if (self)
            self->m_handOverReports();
    });
}

int BridgeClassPalisor::waitingReports() const
{
    std::lock_guard lock(m_reportsMutex);
    return int(m_reports.size());
}

void BridgeClassPalisor::m_handOverReports()
{
    QStringList batch;
    {
        std::lock_guard lock(m_reportsMutex);
        const size_t count = std::min(m_reports.size(), size_t(kReportBatch));
        batch.reserve(qsizetype(count));
        for (size_t i = 0; i < count; ++i) {
            batch.append(std::move(m_reports.front()));
            m_reports.pop_front();
        }
    }
    if (!m_dispatcherLife) {
        m_reportsRecorded();
        return;
    }
    QPointer<BridgeClassPalisor> self(this);
    m_dispatcher.palisorconnectionsBatch(batch, [self] {
        if (self)
            self->m_reportsRecorded();
    });
}

void BridgeClassPalisor::m_reportsRecorded()
{
    {
        std::lock_guard lock(m_reportsMutex);
        if (m_reports.empty()) {
            m_reportsBusy = false;
            // The episode of drops, if any, is over.
            m_reportDropLogged = false;
            return;
        }
    }
    m_scheduleHandOver();
}
