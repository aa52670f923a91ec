#include "core/PACommandQueue.h"

#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "platform/SerialQueue.h"

#include <memory>

namespace {

CommandTurn runInTurn(WorkItem item, bool refuseForAlert)
{
    // syncBarrier() consumes nothing when it refuses, but it takes the item
    // by value: the same item must still be at hand for the queue.
    if (refuseForAlert && isNotifyWindowOpen)
        return CommandTurn::AlertOpen;
    auto shared = std::make_shared<WorkItem>(std::move(item));
    // A command waits for what came before it, never for requests that keep
    // coming after it: queued, it keeps its place.
    const SerialQueue::Turn turn = synchronizedQueue().turn();
    if (synchronizedQueue().syncBarrier([shared] { (*shared)(); }))
        return CommandTurn::Ran;
    // An alert that came up among the requests run just now.
    if (refuseForAlert && isNotifyWindowOpen)
        return CommandTurn::AlertOpen;
    synchronizedQueue().asyncInTurn(turn, [shared] { (*shared)(); });
    return CommandTurn::Queued;
}

} // namespace

CommandTurn PACommandQueue::run(WorkItem item)
{
    return runInTurn(std::move(item), true);
}

CommandTurn PACommandQueue::runOrWait(WorkItem item)
{
    return runInTurn(std::move(item), false);
}

void PACommandQueue::tellAlertIsOpen(QObject* window)
{
    Alert alert;
    alert.messageText = QStringLiteral("A connection alert is open");
    alert.informativeText = QStringLiteral("Answer the connection alert first, then try again.");
    alert.icon = QStringLiteral("NSCaution");
    AlertPresenter::shared().beginSheet(alert, window, nullptr);
}
