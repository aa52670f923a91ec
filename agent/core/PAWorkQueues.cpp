/*
 * Builds six named pools, the counted ones as wide as given; the destructor and waitForDone() walk
 * them in the same order.
 */
#include "core/PAWorkQueues.h"

#include "platform/CommandRunner.h"

#include <QDeadlineTimer>

PAWorkQueues::PAWorkQueues()
    : m_work(QStringLiteral("work"))
    , m_lookUps(QStringLiteral("lookUps"), kLookUpThreads)
    , m_mostra(QStringLiteral("mostraQueue"))
    , m_findFlag(QStringLiteral("findFlag"))
    , m_connHostnames(QStringLiteral("connHostnames"), 4)
    , m_myOperation(QStringLiteral("myOperationQueue"), 5)
{
}

PAWorkQueues::~PAWorkQueues()
{
    CommandRunner::endLimitedRuns();
    // One deadline for all six: if the first pool uses 2000 ms, the rest share the remaining 1000.
    QDeadlineTimer deadline(kQuitMilliseconds);
    for (ConcurrentQueue* queue :
         {&m_work, &m_lookUps, &m_mostra, &m_findFlag, &m_connHostnames, &m_myOperation})
        queue->finishWithin(static_cast<int>(deadline.remainingTime()));
    // A look-up queued behind the first ones may have started one meanwhile.
    CommandRunner::endLimitedRuns();
}

bool PAWorkQueues::waitForDone(int milliseconds)
{
    bool done = true;
    for (ConcurrentQueue* queue :
         {&m_work, &m_lookUps, &m_mostra, &m_findFlag, &m_connHostnames, &m_myOperation})
        done = queue->waitForDone(milliseconds) && done;
    return done;
}
