#include "platform/MainQueue.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace {

class BehindItem : public QEvent
{
public:
    explicit BehindItem(WorkItem item)
        : QEvent(type())
        , m_item(std::move(item))
    {
    }
    static QEvent::Type type()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    void run() { m_item(); }

private:
    WorkItem m_item;
};

class BehindReceiver : public QObject
{
protected:
    bool event(QEvent* event) override
    {
        if (event->type() != BehindItem::type())
            return QObject::event(event);
        static_cast<BehindItem*>(event)->run();
        return true;
    }
};

// One receiver on the main thread for the whole run; posting to it from any
// thread is safe once it exists.
QObject* behindReceiver(QCoreApplication* app)
{
    static std::mutex mutex;
    static QPointer<QObject> receiver;
    std::lock_guard lock(mutex);
    if (!receiver) {
        auto* made = new BehindReceiver;
        made->moveToThread(app->thread());
        // Goes with the application, so that a later one gets its own.
        QObject::connect(
            app, &QObject::destroyed, made, [made] { delete made; }, Qt::DirectConnection);
        receiver = made;
    }
    return receiver;
}

QCoreApplication* application()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        qCWarning(lcQueues, "MainQueue: no application object; work item dropped");
    return app;
}

} // namespace

bool MainQueue::isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void MainQueue::async(WorkItem item)
{
    if (QCoreApplication* app = application())
        QMetaObject::invokeMethod(app, std::move(item), Qt::QueuedConnection);
}

void MainQueue::asyncBehind(WorkItem item)
{
    // Qt delivers a thread's posted events by priority, and in order within
    // one: a low one waits for every normal one, even those posted after it.
    if (QCoreApplication* app = application())
        QCoreApplication::postEvent(behindReceiver(app), new BehindItem(std::move(item)),
                                    Qt::LowEventPriority);
}

void MainQueue::asyncAfter(int milliseconds, WorkItem item)
{
    if (!isMainThread()) {
        // A timer belongs to the thread that starts it; start it on the main one.
        async(
            [milliseconds, item = std::move(item)]() mutable { asyncAfter(milliseconds, std::move(item)); });
        return;
    }
    QTimer::singleShot(milliseconds < 0 ? 0 : milliseconds, QCoreApplication::instance(), std::move(item));
}

void MainQueue::sync(WorkItem item)
{
    if (isMainThread()) {
        item();
        return;
    }
    if (QCoreApplication* app = application())
        QMetaObject::invokeMethod(app, std::move(item), Qt::BlockingQueuedConnection);
}
