/*
 * Keeps observers keyed by a name and an optional sender, and calls their handlers synchronously
 * when a matching post arrives. All shared state sits in one State behind a mutex. A post copies
 * its matching observers under the lock, then calls them after releasing it, so handlers may add,
 * remove or post. An observer leaves when its token is removed or when its context QObject is
 * destroyed; the destroyed signal reaches State through a weak pointer.
 */
#include "platform/NotificationCenter.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include <atomic>
#include <vector>

namespace {

// Held by shared_ptr, so a post's copied list keeps an observer alive even after it has been
// erased from State.
struct Observer
{
    NotificationCenter::ObserverToken token = 0;
    QString name;
    // nullptr: any object.
    const void* sender = nullptr;
    NotificationCenter::Handler handler;
    QMetaObject::Connection contextConnection;
    // Cleared on removal, so a post that already took its list of observers
    // skips one that an earlier handler removed.
    std::atomic<bool> active{true};
};

} // namespace

struct NotificationCenter::State
{
    QMutex mutex;
    // Starts at 1 and only grows, so token 0, the Observer default, never names a registered
    // observer.
    ObserverToken nextToken = 1;
    std::vector<std::shared_ptr<Observer>> observers;

    // An unknown or already removed token finds nothing and returns, so removing twice, or by both
    // token and context, is harmless.
    void remove(ObserverToken token)
    {
        std::shared_ptr<Observer> removed;
        {
            QMutexLocker lock(&mutex);
            for (auto it = observers.begin(); it != observers.end(); ++it) {
                if ((*it)->token == token) {
                    removed = *it;
                    observers.erase(it);
                    break;
                }
            }
        }
        if (!removed)
            return;
        // Clearing the flag stops a post in progress from calling it; disconnecting stops a later
        // context destruction from calling remove again.
        removed->active = false;
        QObject::disconnect(removed->contextConnection);
    }
};

NotificationCenter::NotificationCenter()
    : m_state(std::make_shared<State>())
{
}

NotificationCenter::~NotificationCenter()
{
    // A context that outlives the centre must not call back into it.
    QMutexLocker lock(&m_state->mutex);
    for (const auto& observer : m_state->observers)
        QObject::disconnect(observer->contextConnection);
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const QString& name, Handler handler)
{
    return addObserver(name, nullptr, std::move(handler));
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const QString& name, QObject* context,
                                                                  Handler handler)
{
    return addObserver(name, nullptr, context, std::move(handler));
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const QString& name, const void* sender,
                                                                  QObject* context, Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->sender = sender;
    observer->handler = std::move(handler);
    QMutexLocker lock(&m_state->mutex);
    // Taken under the lock, so concurrent adds never share a token.
    const ObserverToken token = m_state->nextToken++;
    observer->token = token;
    if (context) {
        // Weak, so a context destroyed after the centre finds nothing to remove.
        std::weak_ptr<State> weakState = m_state;
        observer->contextConnection = QObject::connect(context, &QObject::destroyed, [weakState, token] {
            if (const std::shared_ptr<State> state = weakState.lock())
                state->remove(token);
        });
    }
    m_state->observers.push_back(std::move(observer));
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    m_state->remove(token);
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    post(name, nullptr, userInfo);
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        QMutexLocker lock(&m_state->mutex);
        for (const auto& observer : m_state->observers) {
            // A null sender matches any object; sender S matches only posts of S. A post with a
            // null object therefore reaches only observers with a null sender.
            if (observer->name == name && (!observer->sender || observer->sender == object))
                matching.push_back(observer);
        }
    }
    // Handlers run without the lock: they may add or remove observers and post.
    const Notification notification{name, userInfo, object};
    for (const auto& observer : matching) {
        // Checked just before each call, so a handler earlier in this loop that removes this
        // observer prevents the call.
        if (observer->active)
            observer->handler(notification);
    }
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    // A function-local static, built once on first use and destroyed at program exit.
    static NotificationCenter center;
    return center;
}
