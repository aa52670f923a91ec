#pragma once

#include "platform/DistributedNotificationCenter.h"
#include "platform/ProcessInfo.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

class PARequestRoad;
struct DaemonRequest;

// What takes one request text off the road, and the connection reports: the
// alerts' dispatcher, which the composition root hands to the bridge.
class PARequestHandler
{
public:
    virtual ~PARequestHandler() = default;
    // Runs inside the request's synchronizedQueue item, with the queue held
    // for the request.
    virtual void addRequest(const QString& text) = 0;
    // A request the socket's thread has passed already, alerts being off:
    // the app of its process, at `path` as the socket's thread verified it
    // while the process still waited for its answer, is recorded as the
    // main thread records one it passes. In a synchronizedQueue item of its
    // own.
    virtual void recordRequest(const QString& path) { Q_UNUSED(path); }
    // "palisorconnections" with {"connections": line}, on the main thread.
    virtual void palisorconnections(const DistributedNotificationCenter::Notification& notification)
    {
        Q_UNUSED(notification);
    }
    // Several report lines at once, on the main thread; `done` runs on the
    // main thread once they are all recorded, and the next batch waits for
    // it. By default, one "palisorconnections" per line.
    virtual void palisorconnectionsBatch(const QStringList& lines, std::function<void()> done);
};

// Moves each request text from the socket thread onto synchronizedQueue and
// holds the queue for it: requests are handled strictly one at a time, and
// every other queued change of the rules waits behind an open request.
class BridgeClassPalisor : public QObject
{
    Q_OBJECT

public:
    // `dispatcher` is also a QObject; a request that arrives after it went is
    // ended without an answer.
    BridgeClassPalisor(PARequestRoad& road, PARequestHandler& dispatcher, QObject* parent = nullptr);

    // Called on the socket thread; returns at once. Requests are answered one
    // at a time, in the order they came. With fast answers on, a request
    // that nothing is before (no earlier request waiting, running or asking
    // the user, no change of the rules queued) and that needs nothing of the
    // main thread is answered here, on the socket thread: a process that is
    // gone, every request while alerts are off (they pass everything; an app
    // to record goes to the main thread), and what the saved rules alone
    // answer from their latest snapshot. Every other request waits its turn
    // for the main thread as a small record; a text that cannot be a request
    // is dropped.
    void readRequest(const QString& text);
    // What waits for the main thread is held to this many bytes (2 MiB, some
    // 5,000 to 10,000 requests): each waiting request's text, record and
    // queue item, and each app path that waiting requests name, counted once.
    // At the bound the receive loop stops reading the socket (hasRoom()):
    // the kernel's queue holds the daemon's datagrams, and its sends wait.
    // No valid request is dropped. Requests are read up to the bound also
    // while the daemon leaves its answers unread; they are decided, one at a
    // time, only while its answers have room (managesocketagent::kSendHold),
    // so however many wait here, none of their answers is ever dropped.
    static constexpr qsizetype kWaitingBytes = qsizetype(2) << 20;
    // Below the bound; any thread.
    bool hasRoom() const { return m_waitingBytes.load() < kWaitingBytes; }
    qsizetype waitingBytes() const { return m_waitingBytes.load(); }

    // Called on the connection-report reader's thread; returns at once. The
    // line reaches the dispatcher as "palisorconnections" on the main thread
    // of this agent only: a post on a bus would reach every session's agent
    // (each listing every other user's connections, and its own twice), and
    // let any process on the bus invent connections.
    //
    // Reports come far faster than a list can show them, and the daemon's
    // requests must never wait behind them: at most kReportBound wait here,
    // they go to the main thread kReportBatch at a time, one batch at a time,
    // behind every other main-thread item. Past the bound they are dropped,
    // told once until the waiting ones have all moved on.
    void readConnections(const QString& text);
    static constexpr int kReportBound = 4096;
    static constexpr int kReportBatch = 256;
    // Requests (and apps to record) handed on and not yet started.
    int waitingRequests() const { return m_waiting.load(); }

    // `send` sends one answer from the socket thread; null (as at start)
    // hands every request to the main thread. Set before the socket is read.
    void setFastAnswers(std::function<void(const QString&)> send);
    // Requests answered on the socket thread so far.
    int fastAnswered() const { return m_fastAnswered.load(); }
    // Reports read and not yet handed to the dispatcher.
    int waitingReports() const;

private:
    // A request, or an app to record, waiting for the main thread.
    struct Waiting
    {
        // The request; for a recording only, the verified path of its process.
        QString text;
        // The app the request's process belongs to (its bundle or itself);
        // shared with m_keys.
        QString key;
        bool recordOnly = false;
    };

    // On the socket thread: true when `request` got its answers here.
    bool m_answerHere(const DaemonRequest& request, const QString& text, const ProcessInfo::Name& process);
    // Socket thread: queues `text` for the main thread.
    void m_handOn(const QString& text, const QString& key, bool recordOnly);
    // Main thread: takes the oldest waiting one and runs it, once its
    // answers can leave.
    void m_runNext();
    // Main thread: decides one request, which holds the queue until its end.
    void m_decide(const QString& text);

    // Any thread.
    void m_scheduleHandOver();
    void m_handOverReports();
    void m_reportsRecorded();

    PARequestRoad& m_road;
    PARequestHandler& m_dispatcher;
    QPointer<QObject> m_dispatcherLife;
    std::atomic<int> m_waiting{0};
    std::atomic<qsizetype> m_waitingBytes{0};
    std::atomic<bool> m_boundLogged{false};
    mutable std::mutex m_waitingMutex;
    std::deque<Waiting> m_queued;
    // How many waiting requests name each app: its path is kept once.
    QHash<QString, int> m_keys;
    std::function<void(const QString&)> m_fastSend;
    std::atomic<int> m_fastAnswered{0};

    mutable std::mutex m_reportsMutex;
    std::deque<QString> m_reports;
    // A batch is queued for the main thread or with the dispatcher.
    bool m_reportsBusy = false;
    bool m_reportDropLogged = false;
};
