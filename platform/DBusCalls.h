#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QObject;

// Blocking calls to a system service on the bus, each waiting at most its
// time-out: a service that hangs costs the caller that long, never the bus's
// default of about 25 seconds.
namespace DBusCalls {

// The reply's arguments; none when the bus is not connected, the call fails
// or times out, or the reply carries nothing.
std::optional<QList<QVariant>> call(const QDBusConnection& bus, int timeoutMs, const QString& service,
                                    const QString& path, const QString& interface, const QString& method,
                                    const QList<QVariant>& arguments = {});

// One property through org.freedesktop.DBus.Properties.Get, unwrapped.
std::optional<QVariant> property(const QDBusConnection& bus, int timeoutMs, const QString& service,
                                 const QString& path, const QString& interface, const QString& name);

// Whether anyone owns `service` on the bus.
bool hasOwner(const QDBusConnection& bus, int timeoutMs, const QString& service);

// The same questions without waiting: the answer (none as above) comes on
// `context`'s thread, from its event loop, once the reply or the time-out is
// there; never when `context` has gone meanwhile.
using Answer = std::function<void(std::optional<QList<QVariant>>)>;
void callAsync(const QDBusConnection& bus, int timeoutMs, const QString& service, const QString& path,
               const QString& interface, const QString& method, const QList<QVariant>& arguments,
               QObject* context, Answer answer);
void propertyAsync(const QDBusConnection& bus, int timeoutMs, const QString& service, const QString& path,
                   const QString& interface, const QString& name, QObject* context,
                   std::function<void(std::optional<QVariant>)> answer);
void hasOwnerAsync(const QDBusConnection& bus, int timeoutMs, const QString& service, QObject* context,
                   std::function<void(bool)> answer);

} // namespace DBusCalls
