#include "platform/NetworkLocations.h"

#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A store of a few dozen sets is a few kilobytes.
constexpr qint64 kLargestStore = 1 << 20;

using ConnectionSettings = QMap<QString, QVariantMap>;

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<ConnectionSettings>();
        return true;
    }();
    Q_UNUSED(registered);
}

std::optional<QList<QVariant>> call(const QDBusConnection& bus, int timeout, const QString& path,
                                    const QString& interface, const QString& method,
                                    const QList<QVariant>& arguments = {})
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments();
}

std::optional<QVariant> property(const QDBusConnection& bus, int timeout, const QString& path,
                                 const QString& interface, const QString& name)
{
    const auto reply = call(bus, timeout, path, kProperties, QStringLiteral("Get"), {interface, name});
    if (!reply)
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply->constFirst()).variant();
}

// A profile's name and UUID, from its settings; none when either is missing.
std::optional<NetworkSet> profile(const QDBusConnection& bus, int timeout, const QString& path)
{
    const auto reply =
        call(bus, timeout, path, QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"),
             QStringLiteral("GetSettings"));
    if (!reply || !reply->constFirst().canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = reply->constFirst().value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{sa{sv}}"))
        return std::nullopt;
    const ConnectionSettings settings = qdbus_cast<ConnectionSettings>(argument);
    const QVariantMap connection = settings.value(QStringLiteral("connection"));
    NetworkSet set{connection.value(QStringLiteral("id")).toString(),
                   connection.value(QStringLiteral("uuid")).toString()};
    if (set.name.isEmpty() || set.setID.isEmpty())
        return std::nullopt;
    return set;
}

std::optional<QString> objectPath(const std::optional<QVariant>& value)
{
    if (!value || !value->canConvert<QDBusObjectPath>())
        return std::nullopt;
    const QString path = value->value<QDBusObjectPath>().path();
    // NetworkManager says "/" for no connection.
    if (path.isEmpty() || path == QLatin1String("/"))
        return std::nullopt;
    return path;
}

class SystemNetworkLocations : public NetworkLocations
{
public:
    std::optional<QList<NetworkSet>> copyAll() const override { return store()->copyAll(); }
    std::optional<NetworkSet> copyCurrent() const override { return store()->copyCurrent(); }
    std::optional<QString> currentSetID() const override { return store()->currentSetID(); }

private:
    static std::unique_ptr<NetworkLocations> store()
    {
        auto manager = std::make_unique<NetworkManagerLocations>();
        if (manager->isAvailable())
            return manager;
        return std::make_unique<FileNetworkLocations>();
    }
};

} // namespace

NetworkLocations::~NetworkLocations() = default;

std::optional<QString> NetworkLocations::currentSetID() const
{
    const std::optional<NetworkSet> current = copyCurrent();
    if (!current)
        return std::nullopt;
    return current->setID;
}

std::shared_ptr<NetworkLocations> NetworkLocations::system()
{
    return std::make_shared<SystemNetworkLocations>();
}

NetworkManagerLocations::NetworkManagerLocations(QDBusConnection bus, int timeoutMilliseconds)
    : m_bus(std::move(bus))
    , m_timeout(timeoutMilliseconds)
{
    registerTypes();
}

bool NetworkManagerLocations::isAvailable() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const QDBusReply<bool> registered = m_bus.interface()->isServiceRegistered(kService);
    return registered.isValid() && registered.value();
}

std::optional<QList<NetworkSet>> NetworkManagerLocations::copyAll() const
{
    const auto reply =
        call(m_bus, m_timeout, kSettingsPath, QStringLiteral("org.freedesktop.NetworkManager.Settings"),
             QStringLiteral("ListConnections"));
    if (!reply || !reply->constFirst().canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = reply->constFirst().value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("ao"))
        return std::nullopt;
    const QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(argument);
    QList<NetworkSet> sets;
    for (const QDBusObjectPath& path : paths) {
        if (const auto set = profile(m_bus, m_timeout, path.path()))
            sets.append(*set);
    }
    return sets;
}

std::optional<NetworkSet> NetworkManagerLocations::copyCurrent() const
{
    const auto active =
        objectPath(property(m_bus, m_timeout, kManagerPath, kService, QStringLiteral("PrimaryConnection")));
    if (!active)
        return std::nullopt;
    // The active connection names its profile; the profile's own settings
    // give the name the listing shows, so both agree after a rename.
    const auto settings = objectPath(property(
        m_bus, m_timeout, *active, QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
        QStringLiteral("Connection")));
    if (!settings)
        return std::nullopt;
    return profile(m_bus, m_timeout, *settings);
}

std::optional<QString> NetworkManagerLocations::currentSetID() const
{
    const auto active =
        objectPath(property(m_bus, m_timeout, kManagerPath, kService, QStringLiteral("PrimaryConnection")));
    if (!active)
        return std::nullopt;
    const std::optional<QVariant> uuid =
        property(m_bus, m_timeout, *active,
                 QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"), QStringLiteral("Uuid"));
    if (!uuid || uuid->typeId() != QMetaType::QString || uuid->toString().isEmpty())
        return std::nullopt;
    return uuid->toString();
}

FileNetworkLocations::FileNetworkLocations(QString path)
    : m_path(std::move(path))
{
}

QString FileNetworkLocations::defaultPath()
{
    return Paths::system(QStringLiteral("/etc/palisor/network-locations.plist"));
}

std::optional<QList<NetworkSet>> FileNetworkLocations::copyAll() const
{
    const std::optional<QVariant> store = PropertyList::readFile(m_path, nullptr, kLargestStore);
    if (!store || PropertyList::kindOf(*store) != PropertyList::Kind::Dictionary)
        return std::nullopt;
    QList<NetworkSet> sets;
    for (const QVariant& entry : store->toMap().value(QStringLiteral("Sets")).toList()) {
        if (PropertyList::kindOf(entry) != PropertyList::Kind::Dictionary)
            continue;
        const QVariantMap record = entry.toMap();
        const QVariant name = record.value(QStringLiteral("Name"));
        const QVariant id = record.value(QStringLiteral("SetID"));
        if (PropertyList::kindOf(name) != PropertyList::Kind::String ||
            PropertyList::kindOf(id) != PropertyList::Kind::String || name.toString().isEmpty() ||
            id.toString().isEmpty())
            continue;
        sets.append({name.toString(), id.toString()});
    }
    return sets;
}

std::optional<NetworkSet> FileNetworkLocations::copyCurrent() const
{
    const std::optional<QVariant> store = PropertyList::readFile(m_path, nullptr, kLargestStore);
    if (!store || PropertyList::kindOf(*store) != PropertyList::Kind::Dictionary)
        return std::nullopt;
    const QVariant current = store->toMap().value(QStringLiteral("CurrentSet"));
    if (PropertyList::kindOf(current) != PropertyList::Kind::String || current.toString().isEmpty())
        return std::nullopt;
    const auto sets = copyAll();
    for (const NetworkSet& set : sets.value_or(QList<NetworkSet>{})) {
        if (set.setID == current.toString())
            return set;
    }
    return std::nullopt;
}
