/*
 * Serves a scripted NetworkManager on a private D-Bus connection. A QDBusVirtualObject is
 * registered over the manager path and its whole subtree, and it answers Properties.Get,
 * ListConnections and GetSettings from fields the test sets. The responder runs on its own thread,
 * so a blocking call made from the main thread still gets an answer. One mutex guards every field,
 * the hold flag and the queue of held messages; the setters and handleMessage both take it. State
 * and Connectivity setters also emit change signals, and hold(false) sends the held replies built
 * from the fields as they stand at release.
 */
#include "support/StandInNetworkManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kActivePath = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/1");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");

using ConnectionSettings = QMap<QString, QVariantMap>;

// Profiles are numbered from 1 in their paths, so index 0 becomes .../Settings/1. GetSettings and
// Connection find a profile by rebuilding this path and comparing.
QString profilePath(qsizetype index)
{
    return kSettingsPath + QLatin1Char('/') + QString::number(index + 1);
}

// Properties.Get replies carry a variant, so each value is wrapped in QDBusVariant before it goes
// into a reply.
QVariant wrapped(const QVariant& value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

} // namespace

class StandInNetworkManager::Responder : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }

    // Runs on the responder's thread. Every message counts toward m_asked, including held messages
    // and those that get an error reply. Returning true while held marks the message as handled,
    // so no reply goes out and the caller stays waiting until release.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QMutexLocker lock(&m_mutex);
        ++m_asked;
        if (m_held) {
            m_waiting.append(message);
            return true;
        }
        return connection.send(m_answer(message));
    }

    // Answers what is waiting; the caller holds the mutex.
    void answerWaiting(const QDBusConnection& connection)
    {
        // Replies are built now, from the fields as they are at release rather than when the
        // question came in.
        for (const QDBusMessage& message : std::as_const(m_waiting))
            connection.send(m_answer(message));
        m_waiting.clear();
    }

    // handleMessage holds this lock while it builds and sends a reply, so a setter that changes a
    // field waits until any answer in flight has gone out.
    mutable QMutex m_mutex;
    QList<Profile> m_profiles;
    QString m_primary;
    uint m_state = 70;
    uint m_connectivity = 4;
    bool m_held = false;
    int m_asked = 0;
    QList<QDBusMessage> m_waiting;

private:
    // Path, interface and member must all match exactly; anything else gets UnknownMethod.
    // Properties.Get also needs exactly two arguments: the owning interface and the property name.
    QDBusMessage m_answer(const QDBusMessage& message) const
    {
        const QDBusMessage unknown = message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such method"));
        const QList<QVariant> arguments = message.arguments();
        const QString path = message.path();
        const QString interface = message.interface();
        const QString member = message.member();
        if (path == kSettingsPath && interface == kSettingsInterface &&
            member == QLatin1String("ListConnections")) {
            QList<QDBusObjectPath> paths;
            for (qsizetype i = 0; i < m_profiles.size(); ++i)
                paths << QDBusObjectPath(profilePath(i));
            return message.createReply(QVariant::fromValue(paths));
        }
        // Accepted on any path, but a path that is not one of the current profiles' paths gets
        // UnknownMethod.
        if (interface == kConnectionInterface && member == QLatin1String("GetSettings")) {
            for (qsizetype i = 0; i < m_profiles.size(); ++i) {
                if (path != profilePath(i))
                    continue;
                // The type is always ethernet. id and uuid are added only when non-empty, so a
                // test can make a profile that lacks them.
                QVariantMap section{{QStringLiteral("type"), QStringLiteral("802-3-ethernet")}};
                if (!m_profiles[i].name.isEmpty())
                    section.insert(QStringLiteral("id"), m_profiles[i].name);
                if (!m_profiles[i].uuid.isEmpty())
                    section.insert(QStringLiteral("uuid"), m_profiles[i].uuid);
                // The reply has the a{sa{sv}} shape, which relies on the meta-type that the
                // constructor registers.
                const ConnectionSettings settings{{QStringLiteral("connection"), section}};
                return message.createReply(QVariant::fromValue(settings));
            }
            return unknown;
        }
        if (interface != kProperties || member != QLatin1String("Get") || arguments.size() != 2)
            return unknown;
        const QString owner = arguments.at(0).toString();
        const QString property = arguments.at(1).toString();
        const QDBusMessage noProperty = message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("No such property"));
        // The manager's own properties are asked for under the interface that bears the service's
        // name. Any other owner on this path falls through to the active-connection check and gets
        // InvalidArgs.
        if (path == kManagerPath && owner == kService) {
            if (property == QLatin1String("PrimaryConnection")) {
                // With no primary, PrimaryConnection is the root path "/". Any non-empty UUID
                // gives the single active-connection path.
                const QString active = m_primary.isEmpty() ? QStringLiteral("/") : kActivePath;
                return message.createReply(wrapped(QVariant::fromValue(QDBusObjectPath(active))));
            }
            if (property == QLatin1String("State"))
                return message.createReply(wrapped(m_state));
            if (property == QLatin1String("Connectivity"))
                return message.createReply(wrapped(m_connectivity));
            return noProperty;
        }
        // The active connection exists only while a primary is set. After setPrimary("") clears
        // it, every property on that path answers InvalidArgs.
        if (path != kActivePath || owner != kActiveInterface || m_primary.isEmpty())
            return noProperty;
        if (property == QLatin1String("Uuid"))
            return message.createReply(wrapped(m_primary));
        // Points at the first profile whose UUID equals the primary. A primary that matches no
        // profile has a Uuid but gets InvalidArgs for Connection.
        if (property == QLatin1String("Connection")) {
            for (qsizetype i = 0; i < m_profiles.size(); ++i) {
                if (m_profiles[i].uuid == m_primary)
                    return message.createReply(wrapped(QVariant::fromValue(QDBusObjectPath(profilePath(i)))));
            }
        }
        return noProperty;
    }
};

// The object is registered before the responder moves to its thread, and the service name is
// requested last. m_running is true only when the connection, the object and the name all
// succeeded.
StandInNetworkManager::StandInNetworkManager(const QByteArray& busAddress)
    : m_connectionName(QStringLiteral("stand-in-networkmanager-%1").arg(quintptr(this)))
    , m_responder(new Responder)
{
    qDBusRegisterMetaType<ConnectionSettings>();
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(busAddress), m_connectionName);
    const bool registered =
        bus.isConnected() && bus.registerVirtualObject(kManagerPath, m_responder, QDBusConnection::SubPath);
    m_responder->moveToThread(&m_thread);
    m_thread.start();
    m_running = registered && bus.registerService(kService);
}

// The name and object are dropped first, with the connection handle destroyed in the inner block.
// The thread is then stopped and waited for before the responder is deleted, so no handleMessage
// can still be running on it.
StandInNetworkManager::~StandInNetworkManager()
{
    {
        QDBusConnection bus(m_connectionName);
        bus.unregisterService(kService);
        bus.unregisterObject(kManagerPath, QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
    delete m_responder;
}

void StandInNetworkManager::setProfiles(const QList<Profile>& profiles)
{
    QMutexLocker lock(&m_responder->m_mutex);
    m_responder->m_profiles = profiles;
}

void StandInNetworkManager::setPrimary(const QString& uuid)
{
    QMutexLocker lock(&m_responder->m_mutex);
    m_responder->m_primary = uuid;
}

// The field changes under the lock before either signal is sent, so a client that reacts with Get
// reads the new value. The lock is released before sending.
void StandInNetworkManager::setState(uint state)
{
    {
        QMutexLocker lock(&m_responder->m_mutex);
        m_responder->m_state = state;
    }
    // State goes out twice: as StateChanged with the bare value, then as PropertiesChanged.
    QDBusMessage signal = QDBusMessage::createSignal(kManagerPath, kService, QStringLiteral("StateChanged"));
    signal << state;
    QDBusConnection(m_connectionName).send(signal);
    m_signalChange(QStringLiteral("State"), state);
}

void StandInNetworkManager::setConnectivity(uint connectivity)
{
    {
        QMutexLocker lock(&m_responder->m_mutex);
        m_responder->m_connectivity = connectivity;
    }
    // Connectivity has only PropertiesChanged.
    m_signalChange(QStringLiteral("Connectivity"), connectivity);
}

void StandInNetworkManager::m_signalChange(const QString& property, uint value)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(kManagerPath, kProperties, QStringLiteral("PropertiesChanged"));
    // The PropertiesChanged arguments are the owning interface, the changed map and an empty list
    // of invalidated properties.
    signal << kService << QVariantMap{{property, value}} << QStringList{};
    QDBusConnection(m_connectionName).send(signal);
}

// The lock is held while the waiting replies are sent. A message that arrives meanwhile blocks in
// handleMessage until then, finds held cleared, and is answered after the queued ones.
void StandInNetworkManager::hold(bool held)
{
    QMutexLocker lock(&m_responder->m_mutex);
    m_responder->m_held = held;
    if (!held)
        m_responder->answerWaiting(QDBusConnection(m_connectionName));
}

int StandInNetworkManager::questionsAsked() const
{
    QMutexLocker lock(&m_responder->m_mutex);
    return m_responder->m_asked;
}

// Drops to 0 at release, while questionsAsked never goes down.
int StandInNetworkManager::questionsWaiting() const
{
    QMutexLocker lock(&m_responder->m_mutex);
    return int(m_responder->m_waiting.size());
}
