#include "platform/DBusCalls.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace DBusCalls {

std::optional<QList<QVariant>> call(const QDBusConnection& bus, int timeoutMs, const QString& service,
                                    const QString& path, const QString& interface, const QString& method,
                                    const QList<QVariant>& arguments)
{
    if (!bus.isConnected() || timeoutMs <= 0)
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments();
}

std::optional<QVariant> property(const QDBusConnection& bus, int timeoutMs, const QString& service,
                                 const QString& path, const QString& interface, const QString& name)
{
    const auto reply = call(bus, timeoutMs, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                            QStringLiteral("Get"), {interface, name});
    if (!reply)
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply->constFirst()).variant();
}

bool hasOwner(const QDBusConnection& bus, int timeoutMs, const QString& service)
{
    const auto reply =
        call(bus, timeoutMs, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {service});
    return reply && reply->constFirst().toBool();
}

} // namespace DBusCalls
