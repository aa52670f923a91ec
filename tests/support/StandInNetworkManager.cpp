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

using ConnectionSettings = QMap<QString, QVariantMap>;

QString profilePath(qsizetype index)
{
    return kSettingsPath + QLatin1Char('/') + QString::number(index + 1);
}

} // namespace

class StandInNetworkManager::Responder : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QMutexLocker lock(&m_mutex);
        const QList<QVariant> arguments = message.arguments();
        const QString path = message.path();
        if (path == kSettingsPath && message.member() == QLatin1String("ListConnections")) {
            QList<QDBusObjectPath> paths;
            for (qsizetype i = 0; i < m_profiles.size(); ++i)
                paths << QDBusObjectPath(profilePath(i));
            return connection.send(message.createReply(QVariant::fromValue(paths)));
        }
        if (message.member() == QLatin1String("GetSettings")) {
            for (qsizetype i = 0; i < m_profiles.size(); ++i) {
                if (path != profilePath(i))
                    continue;
                QVariantMap section{{QStringLiteral("type"), QStringLiteral("802-3-ethernet")}};
                if (!m_profiles[i].name.isEmpty())
                    section.insert(QStringLiteral("id"), m_profiles[i].name);
                if (!m_profiles[i].uuid.isEmpty())
                    section.insert(QStringLiteral("uuid"), m_profiles[i].uuid);
                const ConnectionSettings settings{{QStringLiteral("connection"), section}};
                return connection.send(message.createReply(QVariant::fromValue(settings)));
            }
            return false;
        }
        if (message.interface() != kProperties || message.member() != QLatin1String("Get") ||
            arguments.size() != 2)
            return false;
        const QString property = arguments.at(1).toString();
        if (path == kManagerPath && property == QLatin1String("PrimaryConnection")) {
            const QString active = m_primary.isEmpty() ? QStringLiteral("/") : kActivePath;
            return connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(active))))));
        }
        if (path == kActivePath && property == QLatin1String("Uuid") && !m_primary.isEmpty())
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_primary))));
        if (path == kActivePath && property == QLatin1String("Connection")) {
            for (qsizetype i = 0; i < m_profiles.size(); ++i) {
                if (m_profiles[i].uuid == m_primary)
                    return connection.send(message.createReply(QVariant::fromValue(
                        QDBusVariant(QVariant::fromValue(QDBusObjectPath(profilePath(i)))))));
            }
        }
        return false;
    }

    QMutex m_mutex;
    QList<Profile> m_profiles;
    QString m_primary;
};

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
