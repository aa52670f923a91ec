/*
 * Turns daemon request text into connection alerts, and connection reports into log entries.
 * addRequest parses a request, takes a tag from the road and looks up the process through the
 * socket endpoint. It then either answers at once with state 0 when the look-up fails, or opens a
 * new window controller on the road under that tag and fills it from the request. Connection
 * reports are parsed on the work pool in one task and recorded back on the main thread, where each
 * is emitted and may be written to the log. The road, endpoint and queues are held by reference,
 * so they must outlive the dispatcher.
 */
#include "alerts/PANotifyController.h"

#include "alerts/PANotifyWindowController.h"
#include "core/AgentLog.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "daemonlink/ConnectionEvent.h"
#include "daemonlink/DaemonAnswer.h"
#include "daemonlink/DaemonRequest.h"
#include "daemonlink/PARequestRoad.h"
#include "daemonlink/managesocketagent.h"
#include "platform/Clock.h"
#include "platform/ConcurrentQueue.h"
#include "platform/LogFile.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"

#include <QPointer>

#include <optional>
#include <unistd.h>
#include <vector>

PANotifyController::PANotifyController(PARequestRoad& road, managesocketagent& endpoint, PAWorkQueues& queues,
                                       QObject* parent)
    : QObject(parent)
    , mymanagesocketagent(endpoint)
    , m_road(road)
    , m_queues(queues)
{
    // Read once here; every batch parse copies this value rather than asking the system again.
    myUID = static_cast<qint64>(getuid());
}

PANotifyController::~PANotifyController() = default;

void PANotifyController::addRequest(const QString& text)
{
    // A request of another form, or with a process id that is no process id,
    // is dropped without an answer and without using a tag.
    const std::optional<DaemonRequest> request = DaemonRequest::parse(text);
    if (!request) {
        m_road.endWithoutAlert();
        return;
    }

    // The tag is taken only after the text has parsed, and each path below either opens a
    // controller under it or ends the request on the road.
    const QString tag = m_road.takeTag();
    const ProcessInfo::Name process = mymanagesocketagent.infoprocessName(request->pid);
    // A process look-up that reports the path "error" gets an immediate answer with state 0, built
    // from the stripped request, so the daemon is answered without any window being made.
    if (process.path == QLatin1String("error")) {
        mymanagesocketagent.sendsocketagent(DaemonAnswer::withState(request->stripped, 0));
        m_road.endWithoutAlert();
        return;
    }

    const QStringList& fields = request->fields;
    // The controller is registered on the road under the tag first; only then does
    // setNotifyParameters fill it.
    auto controller = std::make_shared<PANotifyWindowController>(m_road, m_queues);
    m_road.open(tag, controller);
    // The process path and its verified flag come from the live look-up, and the rest from the
    // request's fields by position, with the raw text and the tag passed along.
    controller->setNotifyParameters(fields.at(3), process.path, QString(), fields.at(1), fields.at(2),
                                    fields.at(4), fields.at(5), text, tag, fields.at(6), process.verified);
}

void PANotifyController::recordRequest(const QString& path)
{
    // Not looked up again: a short-lived process is gone by now, and its pid
    // may already be another program's.
    PANotifyWindowController::recordPassedApp(path);
}

void PANotifyController::palisorconnections(const DistributedNotificationCenter::Notification& notification)
{
    // A notification whose "connections" value is missing or is not a string is ignored; a valid
    // one becomes a batch of one line with no completion callback.
    const QVariant line = notification.userInfo.value(QStringLiteral("connections"));
    if (line.typeId() != QMetaType::QString)
        return;
    palisorconnectionsBatch({line.toString()}, {});
}

void PANotifyController::palisorconnectionsBatch(const QStringList& lines, std::function<void()> done)
{
    // The weak pointer lets a dispatcher destroyed mid-task receive no calls, and the uid copy
    // keeps the worker from reading the object at all.
    QPointer<PANotifyController> self(this);
    const qint64 uid = myUID;
    m_queues.work().async([self, uid, lines, done = std::move(done)]() mutable {
        std::vector<ParsedConnection> parsed;
        parsed.reserve(size_t(lines.size()));
        // Built once per batch and shared by every line; a line that connectionEventFields rejects
        // is skipped and produces no record.
        const SystemConnectionLookups system;
        const RememberedConnectionLookups lookups(system);
        for (const QString& line : lines)
            if (std::optional<QStringList> fields = connectionEventFields(line))
                parsed.push_back(parseConnectionEvent(*fields, lookups, uid));
        // Every parsed connection of the batch is recorded in one main-thread item, in line order.
        MainQueue::async([self, parsed = std::move(parsed), done = std::move(done)] {
            if (self)
                for (const ParsedConnection& connection : parsed)
                    self->recordConnectionEvent(connection);
            // Also when this dispatcher has gone: the reader's next batch
            // waits for it.
            if (done)
                done();
        });
    });
}

void PANotifyController::recordConnectionEvent(const ParsedConnection& connection)
{
    if (connection.path != QLatin1String("error"))
        emit connectionReported(connection);
    if (loggaSuFile) {
        // Fractional seconds since the epoch, for example 1500 ms becomes 1.5.
        const double seconds = double(Clock::shared().now().toMSecsSinceEpoch()) / 1000.0;
        qCInfo(lcConnections, "%s", qUtf8Printable(connectionLogLine(connection, seconds)));
    }
}

void PANotifyController::logFileChanged()
{
    LogFile::reopenStandardError(Paths::home() + QStringLiteral("/Library/Logs/palisor.log"));
}
