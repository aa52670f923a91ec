#pragma once

#include "platform/ProcessInfo.h"
#include "platform/ThreadQueue.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <sys/types.h>

class BridgeClassPalisor;

// The receive loop's thread, "recvDaemonQueue".
ThreadQueue& recvDaemonQueue();

// The agent's end of the daemon socket. The descriptor and the daemon's
// address are process-wide, so any instance can send once the receive loop
// has set the socket up.
class managesocketagent : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDatagramSize = 128;

    explicit managesocketagent(QObject* parent = nullptr);
    ~managesocketagent() override;

    QPointer<BridgeClassPalisor> myBridgeClassPalisor;

    // Creates and binds the socket, then hands every request text to the
    // bridge. When the socket cannot be set up it logs why and hands the
    // reason to the handler set by setWhenUnavailable() on the main thread;
    // without one it asks the application to end with status 1. Returns only
    // then, after a real socket error, or after stopReceiving().
    void openandreadsocketagent();
    // Main thread; nullptr restores ending with status 1.
    static void setWhenUnavailable(std::function<void(const QString& reason)> handler);
    // The same for an endpoint that may have gone meanwhile (the loop is
    // started from another thread): nothing happens then.
    static void openandreadsocketagentOf(managesocketagent* endpoint);
    // One answer or command, as one 128-byte datagram, from any thread. Never
    // blocks and never drops what it is given: while the daemon's queue is
    // full the datagrams wait, in order, and a thread of their own sends them
    // as the daemon reads again, whatever the main thread is doing.
    void sendsocketagent(const QString& text);
    // From this many waiting datagrams on no further request is decided
    // (answersHaveRoom() is false) until the daemon has read some. Only a
    // request being decided adds answers, each at most as many as the rules
    // give one request, so what waits stays near this bound however many
    // requests wait to be decided.
    static constexpr int kSendHold = 2048;
    // Below kSendHold; any thread.
    static bool answersHaveRoom();
    // Runs `then` on the main thread once answersHaveRoom() (on a later turn
    // when it is already so); any thread.
    static void whenAnswersHaveRoom(std::function<void()> then);
    // Datagrams waiting for the daemon to read.
    static int waitingSends();

    // The executable's path, or "error" when the process is gone.
    static QString infoprocess(uint32_t pid);
    // The same, telling whether the path is the executable's own or only
    // the name the process gave itself.
    static ProcessInfo::Name infoprocessName(uint32_t pid);
    // The effective user id, or -1 when the process is gone.
    static int infoRootProcess(uint32_t pid);

    // Binds the socket ahead of the receive loop, so the daemon's datagrams
    // wait in its queue while the agent is still loading; the loop then uses
    // it. False (and nothing bound) when it cannot be set up: the loop tries
    // again and reports it.
    static bool prepareSocket();

    // The two halves of openandreadsocketagent(), for tests: set-up (false and
    // a reason instead of ending the process) and the loop.
    static bool setUpSocket(QString* error);
    void receiveLoop();
    // Ends a running receive loop (tests and shutdown), also one that waits
    // for room.
    static void stopReceiving();
    // The bridge has room again: a loop that stopped reading reads on.
    static void roomChanged();
    // Ends it and returns once it has: afterwards the loop touches nothing.
    static void stopReceivingAndWait();

    // Who may be the daemon, sending requests and owning the socket the
    // answers go to: root and, when PALISOR_ROOT is set (tests, the demo),
    // the agent's own user.
    static bool acceptsSender(uid_t uid);

    static QString agentSocketPath();
    static QString daemonSocketPath();

private:
    void m_loop();
};
