/*
 * Sends method calls over a D-Bus connection with a caller-chosen time-out, either blocking or
 * through the event loop, and reduces each reply to its argument list or to none. property and
 * hasOwner build the standard Properties.Get and NameHasOwner calls on top of call. Their async
 * twins wrap callAsync in the same way, so every path goes through the same connection and
 * time-out check and the same reply filter.
 */
#include "platform/DBusCalls.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaObject>

namespace DBusCalls {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A failed or timed-out call arrives as an ErrorMessage, and an empty reply carries nothing; both
// become none, so callers cannot and need not tell them apart.
std::optional<QList<QVariant>> arguments(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments();
}

// Properties.Get answers with a single variant argument, whose content is taken out here. A first
// argument that is not a QDBusVariant gives an invalid QVariant rather than none.
std::optional<QVariant> unwrapped(const std::optional<QList<QVariant>>& reply)
{
    if (!reply)
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply->constFirst()).variant();
}

// None counts as false, so "no owner" and "could not ask" give the same answer.
bool owned(const std::optional<QList<QVariant>>& reply)
{
    return reply && reply->constFirst().toBool();
}

} // namespace

std::optional<QList<QVariant>> call(const QDBusConnection& bus, int timeoutMs, const QString& service,
                                    const QString& path, const QString& interface, const QString& method,
                                    const QList<QVariant>& arguments)
{
    // A time-out of zero or less is refused rather than handed to QtDBus, where -1 would mean the
    // bus's long default wait.
    if (!bus.isConnected() || timeoutMs <= 0)
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // This thread is held until the reply or the time-out, whichever comes first.
    return DBusCalls::arguments(bus.call(message, QDBus::Block, timeoutMs));
}

std::optional<QVariant> property(const QDBusConnection& bus, int timeoutMs, const QString& service,
                                 const QString& path, const QString& interface, const QString& name)
{
    return unwrapped(
        call(bus, timeoutMs, service, path, kProperties, QStringLiteral("Get"), {interface, name}));
}

bool hasOwner(const QDBusConnection& bus, int timeoutMs, const QString& service)
{
    return owned(
        call(bus, timeoutMs, kBusService, kBusPath, kBusService, QStringLiteral("NameHasOwner"), {service}));
}

void callAsync(const QDBusConnection& bus, int timeoutMs, const QString& service, const QString& path,
               const QString& interface, const QString& method, const QList<QVariant>& arguments,
               QObject* context, Answer answer)
{
    if (!bus.isConnected() || timeoutMs <= 0) {
        // Still from the event loop, so that callers see one order whatever
        // the bus's state.
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer)] { answer(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The watcher is the context's child: gone with it, and its answer with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs), context);
    // With context as the receiver, the connection is cut if context is destroyed first, so answer
    // never runs for a dead context.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         // deleteLater only schedules the deletion, so the reply is still readable
                         // on the next line.
                         finished->deleteLater();
                         answer(DBusCalls::arguments(finished->reply()));
                     });
}

void propertyAsync(const QDBusConnection& bus, int timeoutMs, const QString& service, const QString& path,
                   const QString& interface, const QString& name, QObject* context,
                   std::function<void(std::optional<QVariant>)> answer)
{
    // Going through callAsync means a disconnected bus or a bad time-out also answers later from
    // the event loop, never synchronously.
    callAsync(bus, timeoutMs, service, path, kProperties, QStringLiteral("Get"), {interface, name}, context,
              [answer = std::move(answer)](const std::optional<QList<QVariant>>& reply) {
                  answer(unwrapped(reply));
              });
}

void hasOwnerAsync(const QDBusConnection& bus, int timeoutMs, const QString& service, QObject* context,
                   std::function<void(bool)> answer)
{
    callAsync(bus, timeoutMs, kBusService, kBusPath, kBusService, QStringLiteral("NameHasOwner"), {service},
              context, [answer = std::move(answer)](const std::optional<QList<QVariant>>& reply) {
                  answer(owned(reply));
              });
}

} // namespace DBusCalls
