#include "platform/ConcurrentQueue.h"

#include "platform/Log.h"

#include <QThreadPool>

#include <exception>

struct ConcurrentQueue::State
{
    QString label;
    QThreadPool pool;
    // Left to end with the process (finishWithin()).
    bool abandoned = false;
};

ConcurrentQueue::ConcurrentQueue(QString label, int maxThreads)
    : m_state(std::make_unique<State>())
{
    m_state->label = std::move(label);
    m_state->pool.setObjectName(m_state->label);
    if (maxThreads > 0)
        m_state->pool.setMaxThreadCount(maxThreads);
    else if (m_state->pool.maxThreadCount() < 4)
        // Look-ups mostly wait on the network or on other programs; a few
        // threads more than cores keeps one slow whois from holding the rest.
        m_state->pool.setMaxThreadCount(4);
}

ConcurrentQueue::~ConcurrentQueue()
{
    if (m_state->abandoned) {
        // Its threads may still run an item: the pool they belong to stays.
        (void)m_state.release();
        return;
    }
    m_state->pool.waitForDone();
}

const QString& ConcurrentQueue::label() const
{
    return m_state->label;
}

void ConcurrentQueue::async(WorkItem item)
{
    if (m_state->abandoned)
        return;
    const QString label = m_state->label;
    m_state->pool.start([label, item = std::move(item)] {
        try {
            item();
        } catch (const std::exception& e) {
            qCWarning(lcQueues, "%s: work item ended with an exception: %s", qUtf8Printable(label), e.what());
        } catch (...) {
            qCWarning(lcQueues, "%s: work item ended with an exception", qUtf8Printable(label));
        }
    });
}

bool ConcurrentQueue::waitForDone(int milliseconds)
{
    return m_state->pool.waitForDone(milliseconds);
}

bool ConcurrentQueue::finishWithin(int milliseconds)
{
    if (m_state->abandoned || m_state->pool.waitForDone(milliseconds))
        return !m_state->abandoned;
    m_state->abandoned = true;
    qCWarning(lcQueues, "%s: %d work items still running after %d ms are not waited for",
              qUtf8Printable(m_state->label), m_state->pool.activeThreadCount(), milliseconds);
    return false;
}
