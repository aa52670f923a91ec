#pragma once

#include "platform/DistributedNotificationCenter.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

class DBusDistributedNotificationCenter;

// Takes one bus's posts on the centre's reading thread: anyone on the system
// bus can post, so who sent a post, how large it is and what it holds are
// settled there, and the main thread only runs the handlers.
class DBusPostReceiver : public QObject
{
    Q_OBJECT

public:
    DBusPostReceiver(DBusDistributedNotificationCenter& center, QDBusConnection connection);

private Q_SLOTS:
    void m_receivePost(const QString& name, const QString& object, const QByteArray& userInfo,
                       const QDBusMessage& message);
    void m_nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    // The sender's uid as the bus knows it; nullopt when it cannot say (the
    // sender is gone). Asked once per sender, and as soon as it joins the
    // bus: one that posts and leaves at once can be told only then.
    std::optional<uid_t> m_senderUid(const QString& sender);

    DBusDistributedNotificationCenter& m_center;
    QDBusConnection m_connection;
    QHash<QString, uid_t> m_uids;
};

// The distributed centre over D-Bus. Posts go on the session bus, or on the
// system bus with PostToAllSessions; observers hear both. When
// PALISOR_DBUS_ADDRESS is set (read once, at construction) that one bus
// replaces both. A bus that cannot be reached is logged once and its posts
// are dropped.
class DBusDistributedNotificationCenter : public QObject, public DistributedNotificationCenter
{
    Q_OBJECT

public:
    // Needs the application object: handlers run on its (the main) thread.
    DBusDistributedNotificationCenter();
    ~DBusDistributedNotificationCenter() override;

    void postNotificationName(const QString& name, const QString& object, const QVariantMap& userInfo = {},
                              int options = 0) override;
    void postNotificationData(const QString& name, const QString& object, const QByteArray& userInfo,
                              int options = 0) override;
    ObserverToken addObserver(const QString& name, const QString& object, Handler handler) override;
    void removeObserver(ObserverToken token) override;
    void flush() override;

    // Whose posts are obeyed: our own user's and root's.
    static bool acceptsSender(uid_t uid);

    // What a received userInfo gives its observers: the dictionary it holds
    // when `build`, else an empty map once it is checked to hold one without
    // building it (no one observes the post). nullopt with the reason when it
    // is no property list or no dictionary. Any process on the bus chooses
    // these bytes.
    static std::optional<QVariantMap> readUserInfo(const QByteArray& userInfo, bool build, QString* reason);

private Q_SLOTS:
    void m_largePostWritten();

private:
    friend class DBusPostReceiver;
    struct Bus;
    struct Observer;

    // On the reading thread: a post of an accepted sender, read and handed
    // to the main thread for its observers.
    void m_readPost(const QString& name, const QString& object, const QByteArray& userInfo);
    void m_dropStrangersPost(const QString& name, const QString& sender, std::optional<uid_t> uid);

    std::unique_ptr<Bus> m_openBus(QDBusConnection connection, const QString& label);
    // The bus a post goes on, or nullptr (logged once) when it is gone.
    Bus* m_busFor(int options);
    void m_send(Bus* bus, const QString& name, const QString& object, const QByteArray& userInfo);
    void m_dropOversizedUserInfo(const QString& name, qsizetype bytes);
    // Matches on each bus the names observed now.
    void m_listenForObservers();

    // Every bus listened on; the session and system pointers say where posts
    // go (the same bus with PALISOR_DBUS_ADDRESS).
    std::vector<std::unique_ptr<Bus>> m_buses;
    Bus* m_sessionBus = nullptr;
    Bus* m_systemBus = nullptr;
    QString m_privateConnectionName;

    QMutex m_mutex;
    // Held while the buses' matches change; taken before m_mutex.
    QMutex m_listenMutex;
    ObserverToken m_nextToken = 1;
    std::vector<std::shared_ptr<Observer>> m_observers;

    // Every bus's posts are read on this one thread, in the order they came.
    QThread m_readingThread;

    // Oversized userInfos and strangers' posts are each reported at most once
    // a minute (reading thread only).
    QElapsedTimer m_oversizeLogTimer;
    int m_oversizedSinceLog = 0;
    QElapsedTimer m_strangerLogTimer;
    int m_strangersSinceLog = 0;
};
