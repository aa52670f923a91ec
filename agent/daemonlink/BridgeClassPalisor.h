#pragma once

#include "platform/DistributedNotificationCenter.h"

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

    // Called on the socket thread; returns at once. With fast answers on, a
    // request that nothing waits before and that the saved rules alone
    // answer is answered here, on the socket thread, from the rules' latest
    // snapshot; every other one goes to the main thread. A text that cannot
    // be a request is dropped here, and so is a request past kRequestBound that
    // wait behind an open alert (told once, and again only after all waiting
    // ones have moved on): nothing the socket receives can grow the queue
    // without end.
    void readRequest(const QString& text);
    static constexpr int kRequestBound = 4096;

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
    // Requests handed on and not yet started.
    int waitingRequests() const { return m_waiting.load(); }

    // `send` sends one answer from the socket thread; null (as at start)
    // hands every request to the main thread. Set before the socket is read.
    void setFastAnswers(std::function<void(const QString&)> send);
    // Requests answered on the socket thread so far.
    int fastAnswered() const { return m_fastAnswered.load(); }
    // Reports read and not yet handed to the dispatcher.
    int waitingReports() const;

private:
    // On the socket thread: true when `request` got its answers here.
    bool m_answerHere(const DaemonRequest& request, const QString& text);

    // Any thread.
    void m_scheduleHandOver();
    void m_handOverReports();
    void m_reportsRecorded();

    PARequestRoad& m_road;
    PARequestHandler& m_dispatcher;
    QPointer<QObject> m_dispatcherLife;
    std::atomic<int> m_waiting{0};
    std::atomic<bool> m_boundLogged{false};
    std::function<void(const QString&)> m_fastSend;
    std::atomic<int> m_fastAnswered{0};

    mutable std::mutex m_reportsMutex;
    std::deque<QString> m_reports;
    // A batch is queued for the main thread or with the dispatcher.
    bool m_reportsBusy = false;
    bool m_reportDropLogged = false;
};
