#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>

// Notifications between processes and sessions (the daemon, the kernel
// extension loader, the sibling firewall). On Linux one D-Bus signal:
// path "/zz/tolvane/DistributedNotifications", interface
// "zz.tolvane.DistributedNotifications", member "Post", arguments
// (s name, s object, ay userInfo) with userInfo a binary plist dictionary
// (no bytes for none).
class DistributedNotificationCenter
{
public:
    enum Option {
        DeliverImmediately = 1,
        PostToAllSessions = 2,
    };

    struct Notification
    {
        QString name;
        QString object;
        QVariantMap userInfo;
    };
    using Handler = std::function<void(const Notification&)>;
    using ObserverToken = quint64;

    virtual ~DistributedNotificationCenter() = default;

    // The largest userInfo a post carries, and the largest one read: the one
    // bound both ways, so that nothing is posted that its reader would drop.
    // The system bus takes no message past 32 MiB (and cuts off a sender
    // that tries), so a userInfo stays that far below it that the other
    // arguments and the header fit.
    static constexpr qsizetype kMaxUserInfoBytes = qsizetype(32) * 1024 * 1024 - 64 * 1024;
    static bool userInfoFits(qsizetype bytes) { return bytes <= kMaxUserInfoBytes; }

    // PostToAllSessions puts the signal on the system bus, otherwise it goes on
    // the session bus; PALISOR_DBUS_ADDRESS, when set, replaces both. A
    // userInfo that does not fit is logged and not posted; a caller that must
    // not lose it checks userInfoFits() first.
    virtual void postNotificationName(const QString& name, const QString& object,
                                      const QVariantMap& userInfo = {}, int options = 0) = 0;

    // The same post with its userInfo already the bytes of a binary property
    // list dictionary (none for no userInfo), for a sender that writes them
    // without a value tree. The D-Bus centre sends them as they are; any
    // other centre reads them back and posts as postNotificationName().
    virtual void postNotificationData(const QString& name, const QString& object, const QByteArray& userInfo,
                                      int options = 0);

    // An empty name or object matches any. Handlers run on the main thread.
    // Only posts of our own user or root reach them.
    virtual ObserverToken addObserver(const QString& name, const QString& object, Handler handler) = 0;
    virtual void removeObserver(ObserverToken token) = 0;

    // Blocks until everything posted so far has reached the bus (before exit)
    // and the names observed so far are listened to.
    virtual void flush() {}

    // The centre the agent posts through; tests put a recording one in place.
    static DistributedNotificationCenter& defaultCenter();
    // nullptr restores the D-Bus centre. The caller keeps ownership.
    static void setDefaultCenter(DistributedNotificationCenter* center);
};
