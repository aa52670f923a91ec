#include "daemonlink/BridgeClassPalisor.h"

#include "core/AgentLog.h"
#include "core/PARuleEpoch.h"
#include "core/SharedState.h"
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

void BridgeClassPalisor::readRequest(const QString& text)
{
    const std::optional<DaemonRequest> request = DaemonRequest::parse(text);
    if (!request)
        return;
    if (m_fastSend && m_answerHere(*request, text))
        return;
    // The receive loop is the one caller, so the count cannot pass the bound
    // between the test and the increment.
    if (m_waiting.load() >= kRequestBound) {
        if (!m_boundLogged.exchange(true)) {
            // Said as it is: an alert holding the road, or requests coming
            // faster than they are decided.
            if (m_road.hasOpenAlert())
                qCWarning(
                    lcDaemon,
                    "[PALISOR AGENT] %d requests wait for the open one; later ones are dropped until they "
                    "move on",
                    kRequestBound);
            else
                qCWarning(lcDaemon,
                          "[PALISOR AGENT] %d requests wait to be decided; later ones are dropped until they "
                          "move on",
                          kRequestBound);
        }
        return;
    }
    ++m_waiting;
    m_road.admit();
    QPointer<BridgeClassPalisor> self(this);
    synchronizedQueue().asyncBarrier([self, text] {
        if (!self)
            return;
        // Told again only once the waiting ones have all moved on: a daemon
        // that keeps the queue full gets one line, not one per request.
        if (--self->m_waiting == 0)
            self->m_boundLogged = false;
        // The request holds the queue from here until its own end.
        self->m_road.run([&self, &text] {
            if (self->m_dispatcherLife)
                self->m_dispatcher.addRequest(text);
        });
    });
}

bool BridgeClassPalisor::m_answerHere(const DaemonRequest& request, const QString& text)
{
    // Only behind nothing: an earlier request still waiting, running or
    // asking the user, or an earlier change of the rules still queued, comes
    // first. Only this thread hands requests on, so none can start between
    // this look and the answer.
    if (m_waiting.load() != 0 || !m_road.isIdle() || m_road.hasOpenAlert())
        return false;
    const std::shared_ptr<const PARuleSnapshot> snapshot = PARuleSnapshots::latest();
    // While a configuration read ahead loads, the queue's one item is that
    // load, and the snapshot is what it will leave.
    const bool duringLoad = snapshot && snapshot->epoch() == PARuleEpoch::kDuringLoad;
    const SerialQueue& queue = synchronizedQueue();
    if (queue.isSuspended() || (queue.isRunningItem() && !duringLoad) || queue.pendingCount() != 0)
        return false;
    if (!snapshot || (!duringLoad && snapshot->epoch() != PARuleEpoch::current())) {
        PARuleSnapshots::publishSoon();
        return false;
    }
    const std::optional<QStringList> answers =
        snapshot->answers(text, request, managesocketagent::infoprocessName(request.pid));
    if (!answers)
        return false;
    const bool sent = PARuleEpoch::sendIfCurrent(snapshot->epoch(), [&] {
        // The tag the main thread would have taken, so that later alerts are
        // tagged as before; nothing else takes one while the road is idle.
        m_road.takeTag();
        for (const QString& answer : *answers)
            m_fastSend(answer);
    });
    if (!sent) {
        PARuleSnapshots::publishSoon();
        return false;
    }
    ++m_fastAnswered;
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
