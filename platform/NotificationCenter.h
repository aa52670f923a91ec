#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QObject;

// In-process notifications. Delivery is synchronous, on the posting thread, in
// the order observers were added. Between windows the object is always nil and
// observers match on the name alone; a watcher that posts about itself (the
// reachability watcher) gives itself as the object, and an observer may ask
// for that sender's posts only.
class NotificationCenter
{
public:
    struct Notification
    {
        QString name;
        QVariantMap userInfo;
        // The posting object, or nullptr for nil; compared, never dereferenced here.
        const void* object = nullptr;
    };
    using Handler = std::function<void(const Notification&)>;
    using ObserverToken = quint64;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    ObserverToken addObserver(const QString& name, Handler handler);
    // The observer goes away with `context`, so a destroyed window is never called.
    ObserverToken addObserver(const QString& name, QObject* context, Handler handler);
    // Only posts whose object is `sender` reach this observer.
    ObserverToken addObserver(const QString& name, const void* sender, QObject* context, Handler handler);
    void removeObserver(ObserverToken token);

    // An observer removed by an earlier observer of the same post is not called.
    void post(const QString& name, const QVariantMap& userInfo = {});
    void post(const QString& name, const void* object, const QVariantMap& userInfo);

    // The process's own centre, for watchers that are not part of the windows' traffic.
    static NotificationCenter& defaultCenter();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
