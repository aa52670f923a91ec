#pragma once

#include "platform/WorkItem.h"

class QObject;

// What became of a command the user gave that changes the rules.
enum class CommandTurn {
    // It ran, before the call returned.
    Ran,
    // Requests were being decided ahead of it (or an authorisation was
    // awaited): it runs in its turn on synchronizedQueue, behind them and
    // ahead of whatever came after it.
    Queued,
    // A connection alert is on screen: nothing ran or was queued, and the
    // user is to answer the alert first.
    AlertOpen,
};

// The user's commands that need synchronizedQueue (imports, exports,
// presets, strategies). The queue is held by an alert waiting for the user
// and also, for a moment, by every request being decided, or while the
// daemon leaves its answers unread; only the first may refuse a command.
// Main thread.
class PACommandQueue
{
public:
    // Runs the work queued before it and then `item`, at once, when nothing
    // holds the queue; while a connection alert is on screen returns
    // AlertOpen without running it; otherwise queues it behind what holds the
    // queue. Work queued after it waits for it either way.
    static CommandTurn run(WorkItem item);
    // The same, but a command that can wait for the alert's answer (the
    // first-run presets) is queued then too.
    static CommandTurn runOrWait(WorkItem item);
    // The sheet on `window` that says a command waits for the alert's answer.
    static void tellAlertIsOpen(QObject* window);
};
