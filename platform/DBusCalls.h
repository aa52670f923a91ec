#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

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

} // namespace DBusCalls
