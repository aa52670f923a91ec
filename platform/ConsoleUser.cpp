/*
 * Finds who sits at the console by asking logind, over the system bus, for seat0's active session
 * and then for that session's user. uid() tells apart logind not answering, where the process's
 * own uid is returned, from logind answering with no session or user, where no user is returned.
 */
#include "platform/ConsoleUser.h"

#include "platform/DBusCalls.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>

#include <optional>
#include <unistd.h>

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");

std::optional<QVariant> property(const QString& path, const QString& interface, const QString& name)
{
    return DBusCalls::property(QDBusConnection::systemBus(), 1000, kLogin, path, interface, name);
}

// logind gives structures of (id, object path); the first field is wanted.
template <typename T> std::optional<T> firstField(const QVariant& value)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // A value that is not a structure gives nothing rather than being read as one.
    if (argument.currentType() != QDBusArgument::StructureType)
        return std::nullopt;
    T first{};
    QDBusObjectPath path;
    argument.beginStructure();
    // The object path is read only to step over the structure's second field.
    argument >> first >> path;
    argument.endStructure();
    return first;
}

// What logind says: whether it answered at all, and its console user.
struct LogindAnswer
{
    bool answered = false;
    bool hasUser = false;
    uid_t uid = 0;
};

LogindAnswer logindConsoleUser()
{
    LogindAnswer answer;
    const std::optional<QVariant> active =
        property(QStringLiteral("/org/freedesktop/login1/seat/seat0"),
                 QStringLiteral("org.freedesktop.login1.Seat"), QStringLiteral("ActiveSession"));
    if (!active)
        return answer;
    // Set before the reply is parsed, so a reply of an unexpected shape means nobody is at the
    // console, not that logind is absent.
    answer.answered = true;
    if (!active->canConvert<QDBusArgument>())
        return answer;
    QString sessionId;
    QDBusObjectPath sessionPath;
    {
        const QDBusArgument argument = active->value<QDBusArgument>();
        argument.beginStructure();
        argument >> sessionId >> sessionPath;
        argument.endStructure();
    }
    // No active session on the seat: nobody is at the console.
    if (sessionId.isEmpty() || sessionPath.path().isEmpty() || sessionPath.path() == QLatin1String("/"))
        return answer;
    const std::optional<QVariant> user = property(
        sessionPath.path(), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("User"));
    // The session's User is a (uid, path) structure; a missing or malformed reply leaves hasUser
    // false.
    const std::optional<uint> uid = user ? firstField<uint>(*user) : std::nullopt;
    if (uid) {
        answer.hasUser = true;
        answer.uid = static_cast<uid_t>(*uid);
    }
    return answer;
}

} // namespace

std::optional<uid_t> ConsoleUser::uid()
{
    const LogindAnswer logind = logindConsoleUser();
    // No reply from logind at all: the calling process's own uid is taken instead.
    if (!logind.answered)
        return getuid();
    if (!logind.hasUser)
        return std::nullopt;
    return logind.uid;
}
