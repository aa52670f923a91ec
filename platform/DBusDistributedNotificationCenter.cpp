#include "platform/DBusDistributedNotificationCenter.h"

#include "platform/DBusCalls.h"
#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <unistd.h>

namespace {

const QString kPath = QStringLiteral("/zz/tolvane/DistributedNotifications");
const QString kInterface = QStringLiteral("zz.tolvane.DistributedNotifications");
const QString kMember = QStringLiteral("Post");
const QString kSignature = QStringLiteral("ssay");
// A userInfo this large (a whole rule set) leaves the heap grown once its
// message is gone.
constexpr qsizetype kLargeUserInfoBytes = 1 << 20;
// Whoever can post on a bus can post oversized userInfos, or post as another
// user, in a loop; the log says so once in this long.
constexpr qint64 kOversizeLogIntervalMs = 60 * 1000;
// Long enough for a busy bus, short enough that a hung one does not hold up exit.
constexpr int kFlushTimeoutMs = 2000;
// The bus answers who a sender is at once; one that does not is not waited for.
constexpr int kSenderLookUpTimeoutMs = 2000;
// Unique names are never used twice on a bus, so a uid learnt stays true; the
// table is only emptied now and then so that it cannot grow for ever.
constexpr qsizetype kSenderUidsKept = 1024;

std::atomic<int> g_connectionSerial{0};

// A function, not a constant: SLOT() may record its location in thread data,
// which must not happen during static initialisation.
const char* receiveSlot()
{
    return SLOT(m_receivePost(QString, QString, QByteArray, QDBusMessage));
}

bool matches(const QString& wanted, const QString& actual)
{
    return wanted.isEmpty() || wanted == actual;
}

} // namespace

struct DBusDistributedNotificationCenter::Bus
{
    QDBusConnection connection;
    QString label;
    // Lives on the reading thread; QtDBus calls it there.
    std::unique_ptr<DBusPostReceiver> receiver;
    // The names whose posts the bus brings here; "" for every post.
    QSet<QString> listening;
    std::atomic<bool> posted{false};
    // One line per bus, however many posts it drops.
    std::atomic<bool> failureLogged{false};
};

struct DBusDistributedNotificationCenter::Observer
{
    ObserverToken token = 0;
    QString name;
    QString object;
    Handler handler;
    std::atomic<bool> active{true};
};

DBusDistributedNotificationCenter::DBusDistributedNotificationCenter()
{
    // QtDBus calls the slot on the receiver's thread; handlers belong on the
    // main thread, whichever thread made the centre.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    else
        qCWarning(lcBus).noquote() << "DistributedNotificationCenter:"
                                   << QStringLiteral(
                                          "no application object; notifications will not be received");
    m_readingThread.setObjectName(QStringLiteral("busPosts"));
    m_readingThread.start();

    const QString address = QString::fromLocal8Bit(qgetenv("PALISOR_DBUS_ADDRESS"));
    if (!address.isEmpty()) {
        m_privateConnectionName = QStringLiteral("palisor-notifications-%1").arg(g_connectionSerial++);
        m_buses.push_back(m_openBus(QDBusConnection::connectToBus(address, m_privateConnectionName),
                                    QStringLiteral("bus at %1").arg(address)));
        m_sessionBus = m_systemBus = m_buses.back().get();
    } else {
        m_buses.push_back(m_openBus(QDBusConnection::sessionBus(), QStringLiteral("session bus")));
        m_sessionBus = m_buses.back().get();
        m_buses.push_back(m_openBus(QDBusConnection::systemBus(), QStringLiteral("system bus")));
        m_systemBus = m_buses.back().get();
    }
}

DBusDistributedNotificationCenter::~DBusDistributedNotificationCenter()
{
    {
        QMutexLocker lock(&m_mutex);
        m_observers.clear();
    }
    m_listenForObservers();
    for (const auto& bus : m_buses)
        if (bus->connection.isConnected())
            bus->connection.disconnect(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                bus->receiver.get(), SLOT(m_nameOwnerChanged(QString, QString, QString)));
    // A post being read finishes first; what it handed on to the main thread
    // goes with this object, unrun.
    m_readingThread.quit();
    m_readingThread.wait();
    for (const auto& bus : m_buses)
        bus->receiver.reset();
    if (!m_privateConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_privateConnectionName);
}

std::unique_ptr<DBusDistributedNotificationCenter::Bus>
DBusDistributedNotificationCenter::m_openBus(QDBusConnection connection, const QString& label)
{
    // Braces, not make_unique: clang 14 (the fuzz build) cannot initialise
    // an aggregate from parentheses.
    std::unique_ptr<Bus> bus(
        new Bus{connection, label, std::make_unique<DBusPostReceiver>(*this, connection), {}});
    bus->receiver->moveToThread(&m_readingThread);
    // Who joins the bus is known before anything they post arrives, and who
    // leaves after it: the bus sends both in that order.
    if (connection.isConnected())
        connection.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                           bus->receiver.get(), SLOT(m_nameOwnerChanged(QString, QString, QString)));
    if (!connection.isConnected()) {
        qCWarning(lcBus).noquote() << "DistributedNotificationCenter:"
                                   << QStringLiteral(
                                          "the %1 cannot be reached (%2); notifications on it are dropped")
                                          .arg(label, connection.lastError().message());
        bus->failureLogged = true;
        return bus;
    }
    return bus;
}

void DBusDistributedNotificationCenter::m_listenForObservers()
{
    // The bus brings only the posts of observed names: a post comes back to
    // its poster too, and the agent's own rule set, posted for the daemon, is
    // megabytes that the bus would deliver, and the connection hold, for
    // nothing. One observer of every name makes it listen to every post.
    QMutexLocker listenLock(&m_listenMutex);
    QSet<QString> wanted;
    {
        QMutexLocker lock(&m_mutex);
        for (const auto& observer : m_observers)
            wanted.insert(observer->name);
    }
    if (wanted.contains(QString()))
        wanted = {QString()};
    for (const auto& bus : m_buses) {
        if (!bus->connection.isConnected())
            continue;
        const auto arguments = [](const QString& name) {
            return name.isEmpty() ? QStringList() : QStringList{name};
        };
        QSet<QString> unwanted = bus->listening;
        unwanted.subtract(wanted);
        QSet<QString> added = wanted;
        added.subtract(bus->listening);
        for (const QString& name : unwanted) {
            bus->connection.disconnect(QString(), kPath, kInterface, kMember, arguments(name), kSignature,
                                       bus->receiver.get(), receiveSlot());
            bus->listening.remove(name);
        }
        for (const QString& name : added) {
            if (!bus->connection.connect(QString(), kPath, kInterface, kMember, arguments(name), kSignature,
                                         bus->receiver.get(), receiveSlot())) {
                qCWarning(lcBus).noquote() << "DistributedNotificationCenter:"
                                           << QStringLiteral("cannot listen on the %1 (%2)")
                                                  .arg(bus->label, bus->connection.lastError().message());
                continue;
            }
            bus->listening.insert(name);
        }
    }
}

DBusDistributedNotificationCenter::Bus* DBusDistributedNotificationCenter::m_busFor(int options)
{
    Bus* bus = (options & PostToAllSessions) ? m_systemBus : m_sessionBus;
    if (!bus->connection.isConnected()) {
        if (!bus->failureLogged.exchange(true))
            qCWarning(lcBus).noquote()
                << "DistributedNotificationCenter:"
                << QStringLiteral("the %1 is gone; notifications on it are dropped").arg(bus->label);
        return nullptr;
    }
    return bus;
}

void DBusDistributedNotificationCenter::postNotificationName(const QString& name, const QString& object,
                                                             const QVariantMap& userInfo, int options)
{
    Bus* bus = m_busFor(options);
    if (!bus)
        return;
    QByteArray bytes;
    if (!userInfo.isEmpty()) {
        bytes = PropertyList::toData(userInfo, PropertyList::Format::Binary);
        if (bytes.isEmpty())
            qCWarning(lcBus).noquote()
                << "DistributedNotificationCenter:"
                << QStringLiteral("the userInfo of \"%1\" holds a value a property list cannot carry; "
                                  "posted without it")
                       .arg(name);
    }
    m_send(bus, name, object, bytes);
}

void DBusDistributedNotificationCenter::postNotificationData(const QString& name, const QString& object,
                                                             const QByteArray& userInfo, int options)
{
    if (Bus* bus = m_busFor(options))
        m_send(bus, name, object, userInfo);
}

void DBusDistributedNotificationCenter::m_send(Bus* bus, const QString& name, const QString& object,
                                               const QByteArray& userInfo)
{
    if (!userInfoFits(userInfo.size())) {
        qCWarning(lcBus).noquote() << "DistributedNotificationCenter:"
                                   << QStringLiteral("the userInfo of \"%1\" is %2 bytes, more than the bus "
                                                     "carries (%3); it was not posted")
                                          .arg(name)
                                          .arg(userInfo.size())
                                          .arg(kMaxUserInfoBytes);
        return;
    }
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, kMember);
    message << name << object << userInfo;
    if (!bus->connection.send(message)) {
        if (!bus->failureLogged.exchange(true))
            qCWarning(lcBus).noquote()
                << "DistributedNotificationCenter:"
                << QStringLiteral("cannot send on the %1 (%2); notifications on it are dropped")
                       .arg(bus->label, bus->connection.lastError().message());
        return;
    }
    bus->posted = true;
    if (userInfo.size() >= kLargeUserInfoBytes) {
        // The connection's thread frees the message once it has written it,
        // after this returns: the bus answers a ping sent behind it only then,
        // and the heap it grew is handed back on that answer.
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        bus->connection.callWithCallback(ping, this, SLOT(m_largePostWritten()), SLOT(m_largePostWritten()));
    }
}

void DBusDistributedNotificationCenter::m_largePostWritten()
{
    FreedMemory::releaseSoon();
}

DistributedNotificationCenter::ObserverToken
DBusDistributedNotificationCenter::addObserver(const QString& name, const QString& object, Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->object = object;
    observer->handler = std::move(handler);
    ObserverToken token = 0;
    {
        QMutexLocker lock(&m_mutex);
        token = observer->token = m_nextToken++;
        m_observers.push_back(observer);
    }
    m_listenForObservers();
    return token;
}

void DBusDistributedNotificationCenter::removeObserver(ObserverToken token)
{
    {
        QMutexLocker lock(&m_mutex);
        const auto found = std::find_if(m_observers.begin(), m_observers.end(),
                                        [token](const auto& observer) { return observer->token == token; });
        if (found == m_observers.end())
            return;
        (*found)->active = false;
        m_observers.erase(found);
    }
    m_listenForObservers();
}

void DBusDistributedNotificationCenter::flush()
{
    // The bus answers in order, so once it has answered a call every signal
    // sent before the call has left this process, and every name asked for
    // before it is listened to: another connection's post then reaches us.
    for (const auto& bus : m_buses) {
        bool listening = false;
        {
            QMutexLocker listenLock(&m_listenMutex);
            listening = !bus->listening.isEmpty();
        }
        if ((!bus->posted && !listening) || !bus->connection.isConnected())
            continue;
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
        const QDBusMessage reply = bus->connection.call(call, QDBus::Block, kFlushTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage)
            qCWarning(lcBus).noquote()
                << "DistributedNotificationCenter:"
                << QStringLiteral("flushing the %1 failed (%2)").arg(bus->label, reply.errorMessage());
    }
}

bool DBusDistributedNotificationCenter::acceptsSender(uid_t uid)
{
    return uid == 0 || uid == ::getuid();
}

DBusPostReceiver::DBusPostReceiver(DBusDistributedNotificationCenter& center, QDBusConnection connection)
    : m_center(center)
    , m_connection(std::move(connection))
{
}

void DBusPostReceiver::m_receivePost(const QString& name, const QString& object, const QByteArray& userInfo,
                                     const QDBusMessage& message)
{
    // Another user on the system bus may post anything under any name: a
    // post is heard only once the bus has said that our own user or root
    // sent it, and before a byte of it is read.
    const QString sender = message.service();
    const std::optional<uid_t> uid = m_senderUid(sender);
    if (!uid || !DBusDistributedNotificationCenter::acceptsSender(*uid)) {
        m_center.m_dropStrangersPost(name, sender, uid);
        return;
    }
    m_center.m_readPost(name, object, userInfo);
}

void DBusPostReceiver::m_nameOwnerChanged(const QString& name, const QString& oldOwner,
                                          const QString& newOwner)
{
    if (!name.startsWith(QLatin1Char(':')))
        return;
    if (oldOwner.isEmpty() && !newOwner.isEmpty())
        m_senderUid(name);
    else if (newOwner.isEmpty())
        // Its posts came before this, and a unique name never comes back.
        m_uids.remove(name);
}

std::optional<uid_t> DBusPostReceiver::m_senderUid(const QString& sender)
{
    if (sender.isEmpty())
        return std::nullopt;
    const auto known = m_uids.constFind(sender);
    if (known != m_uids.constEnd())
        return *known;
    const std::optional<QList<QVariant>> reply =
        DBusCalls::call(m_connection, kSenderLookUpTimeoutMs, QStringLiteral("org.freedesktop.DBus"),
                        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                        QStringLiteral("GetConnectionUnixUser"), {sender});
    if (!reply || reply->size() != 1)
        return std::nullopt;
    bool ok = false;
    const uint uid = reply->constFirst().toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (m_uids.size() >= kSenderUidsKept)
        m_uids.clear();
    m_uids.insert(sender, uid_t(uid));
    return uid_t(uid);
}

void DBusDistributedNotificationCenter::m_dropStrangersPost(const QString& name, const QString& sender,
                                                            std::optional<uid_t> uid)
{
    ++m_strangersSinceLog;
    if (m_strangerLogTimer.isValid() && !m_strangerLogTimer.hasExpired(kOversizeLogIntervalMs))
        return;
    QString line =
        QStringLiteral("\"%1\" from %2 (%3) dropped: only our own user's and root's posts are heard")
            .arg(name, sender.isEmpty() ? QStringLiteral("an unnamed sender") : sender,
                 uid ? QStringLiteral("uid %1").arg(*uid) : QStringLiteral("uid unknown"));
    if (m_strangersSinceLog > 1)
        line += QStringLiteral(" (%1 such posts since the last report)").arg(m_strangersSinceLog);
    qCWarning(lcBus).noquote() << "DistributedNotificationCenter:" << line;
    m_strangersSinceLog = 0;
    m_strangerLogTimer.start();
}

void DBusDistributedNotificationCenter::m_readPost(const QString& name, const QString& object,
                                                   const QByteArray& userInfo)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        QMutexLocker lock(&m_mutex);
        for (const auto& observer : m_observers) {
            if (matches(observer->name, name) && matches(observer->object, object))
                matching.push_back(observer);
        }
    }

    auto warnUnreadable =
        [&name](const QString& reason) {
            qCWarning(lcBus).noquote()
                << "DistributedNotificationCenter:"
                << QStringLiteral("\"%1\" arrived with an unreadable userInfo (%2); delivered without it")
                       .arg(name, reason);
        };
    if (userInfo.size() >= kLargeUserInfoBytes)
        FreedMemory::releaseSoon();
    Notification notification{name, object, {}};
    if (!userInfoFits(userInfo.size())) {
        m_dropOversizedUserInfo(name, userInfo.size());
    } else if (!userInfo.isEmpty()) {
        // A post no one here observes (one that came while an observer was
        // going) is only checked, never built, which would cost the tree's
        // memory for nothing.
        QString error;
        std::optional<QVariantMap> value = readUserInfo(userInfo, !matching.empty(), &error);
        if (!value)
            warnUnreadable(error);
        if (value)
            notification.userInfo = std::move(*value);
    }
    if (matching.empty())
        return;

    // The handlers run on the main thread, without the lock: a handler may
    // add or remove observers, or post. One removed meanwhile is not called.
    QMetaObject::invokeMethod(
        this,
        [matching = std::move(matching), notification = std::move(notification)] {
            for (const auto& observer : matching) {
                if (observer->active)
                    observer->handler(notification);
            }
        },
        Qt::QueuedConnection);
}

std::optional<QVariantMap> DBusDistributedNotificationCenter::readUserInfo(const QByteArray& userInfo,
                                                                           bool build, QString* reason)
{
    const QString notDictionary = QStringLiteral("not a dictionary");
    if (!build) {
        const std::optional<bool> dictionary = PropertyList::holdsDictionary(userInfo, reason);
        if (!dictionary)
            return std::nullopt;
        if (!*dictionary) {
            if (reason)
                *reason = notDictionary;
            return std::nullopt;
        }
        return QVariantMap();
    }
    const std::optional<QVariant> value = PropertyList::fromData(userInfo, reason);
    if (!value)
        return std::nullopt;
    if (value->typeId() != QMetaType::QVariantMap) {
        if (reason)
            *reason = notDictionary;
        return std::nullopt;
    }
    return value->toMap();
}

void DBusDistributedNotificationCenter::m_dropOversizedUserInfo(const QString& name, qsizetype bytes)
{
    ++m_oversizedSinceLog;
    if (m_oversizeLogTimer.isValid() && !m_oversizeLogTimer.hasExpired(kOversizeLogIntervalMs))
        return;
    QString line =
        QStringLiteral("\"%1\" arrived with a userInfo of %2 bytes, more than %3; delivered without it")
            .arg(name)
            .arg(bytes)
            .arg(kMaxUserInfoBytes);
    if (m_oversizedSinceLog > 1)
        line += QStringLiteral(" (%1 such userInfos since the last report)").arg(m_oversizedSinceLog);
    qCWarning(lcBus).noquote() << "DistributedNotificationCenter:" << line;
    m_oversizedSinceLog = 0;
    m_oversizeLogTimer.start();
}
