/*
 * Turns a daemon's connection report line into a ParsedConnection and then into an escaped log
 * line. connectionEventFields checks the line's shape first. parseConnectionEvent then asks a
 * ConnectionLookups for the process path and user id, and, for this user's XPC services, for the
 * host process. connectionLogLine formats the result. SystemConnectionLookups asks the system on
 * every call. RememberedConnectionLookups wraps another lookups object and keeps each answer per
 * pid, so one object asks the system at most once per pid and kind of lookup.
 */
#include "daemonlink/ConnectionEvent.h"

#include "core/XPCpid.h"
#include "daemonlink/managesocketagent.h"

#include <charconv>
#include <limits>

namespace {

// Digits only: no sign, blank or exponent that a looser conversion lets by.
std::optional<quint64> decimal(const QString& text, quint64 largest)
{
    // Every 64-bit value has at most 20 digits, so a longer text is rejected before the loop.
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - '0');
        // This overflow test uses integer division. With largest 65535 and value 6553, digit 5
        // passes ((65535-5)/10 = 6553) and gives 65535. Digit 6 fails, because (65535-6)/10 =
        // 6552.
        if (value > (largest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Decimal seconds, never an exponent: the shortest digits that read back the
// same, with a fraction always shown. The buffer holds the longest fixed form
// of a double (about 330 characters for the smallest subnormal).
QString secondsText(double seconds)
{
    char buffer[400];
    // Fixed format without a precision gives the shortest digits that round-trip. 1700000000.0
    // prints as "1700000000", so ".0" is appended. "nan" and "inf" contain 'n' or 'i' and are left
    // as they are.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('n')) &&
        !text.contains(QLatin1Char('i')))
        text += QLatin1String(".0");
    return text;
}

QString withoutControlCharacters(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            result += QStringLiteral("\\x%1").arg(unsigned(code), 2, 16, QLatin1Char('0'));
        else if (code == 0x2028 || code == 0x2029 || code == 0x85)
            result += QStringLiteral("\\u%1").arg(unsigned(code), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

// Whatever ask returns is stored, including an "error" answer, and it is returned for that pid
// from then on without asking again.
template <typename Answer, typename Ask>
Answer remembered(QHash<quint32, Answer>& answers, quint32 pid, Ask ask)
{
    const auto found = answers.constFind(pid);
    if (found != answers.constEnd())
        return found.value();
    return answers.insert(pid, ask()).value();
}

} // namespace

QString SystemConnectionLookups::infoprocess(quint32 pid) const
{
    return managesocketagent::infoprocess(pid);
}

int SystemConnectionLookups::infoRootProcess(quint32 pid) const
{
    return managesocketagent::infoRootProcess(pid);
}

QString SystemConnectionLookups::xpcpid(quint32 pid) const
{
    return XPCpid().xpcpid(pid);
}

QString RememberedConnectionLookups::infoprocess(quint32 pid) const
{
    return remembered(m_paths, pid, [&] { return m_lookups.infoprocess(pid); });
}

int RememberedConnectionLookups::infoRootProcess(quint32 pid) const
{
    return remembered(m_uids, pid, [&] { return m_lookups.infoRootProcess(pid); });
}

QString RememberedConnectionLookups::xpcpid(quint32 pid) const
{
    return remembered(m_descriptions, pid, [&] { return m_lookups.xpcpid(pid); });
}

std::optional<QStringList> connectionEventFields(const QString& line)
{
    QString text = line;
    text.remove(QLatin1Char('\n'));
    const QStringList fields = text.split(QLatin1Char(' '));
    if (fields.size() < 4 || fields.at(0) != QLatin1String("0"))
        return std::nullopt;
    if (!decimal(fields.at(3), std::numeric_limits<quint32>::max()) || !decimal(fields.at(2), 65535))
        return std::nullopt;
    return fields;
}

ParsedConnection parseConnectionEvent(const QStringList& fields, const ConnectionLookups& lookups,
                                      qint64 myUID)
{
    ParsedConnection connection;
    // The value_or(0) fallbacks only matter for fields that connectionEventFields did not check.
    const quint32 pid = quint32(decimal(fields.value(3), std::numeric_limits<quint32>::max()).value_or(0));
    connection.pid = pid;
    connection.path = lookups.infoprocess(pid);
    connection.uid = QString::number(lookups.infoRootProcess(pid));
    connection.address = fields.value(1);
    connection.port = qint64(decimal(fields.value(2), 65535).value_or(0));
    // Blocking is judged by field count alone: 7 or more fields means blocked.
    connection.blocked = fields.size() >= 7;
    // A process that has gone is still named by the path that came with a
    // blocked report; a path with blanks came split over several fields.
    if (connection.blocked && connection.path == QLatin1String("error"))
        connection.path = fields.mid(6).join(QLatin1Char(' '));
    bool isNumber = false;
    const qint64 uid = connection.uid.toLongLong(&isNumber);
    // A uid that is not a number counts as another user's, and no XPC host is looked up for
    // another user's process.
    connection.otherUser = !isNumber || uid != myUID;
    if (!connection.otherUser && connection.path.contains(QLatin1String(".xpc/Contents/"))) {
        connection.hostPath = lookups.infoprocess(xpcHostPid(pid, lookups));
        if (connection.hostPath != QLatin1String("error")) {
            // A hostPath of "/Applications/Foo.app" gives viaName "Foo".
            QString name = connection.hostPath.section(QLatin1Char('/'), -1);
            if (name.endsWith(QLatin1String(".app")))
                name.chop(4);
            connection.viaName = name;
        }
    }
    return connection;
}

quint32 xpcHostPid(quint32 pid, const ConnectionLookups& lookups)
{
    const QString description = lookups.xpcpid(pid);
    if (description.isEmpty())
        return pid;
    QString line;
    // Only the first line containing "domain = " is used. If there is none, the line stays empty
    // and the next test returns the pid itself.
    for (const QString& candidate : description.split(QLatin1Char('\n'))) {
        if (candidate.contains(QLatin1String("domain = "))) {
            line = candidate;
            break;
        }
    }
    if (!line.contains(QLatin1String("domain = com.apple.xpc.launchd.domain.pid.")))
        return pid;
    // The host pid is the text after the last dot, so "…domain.pid.512" gives 512. Text that is
    // not digits, or a value outside 1 to 99998, keeps the service's own pid.
    const QStringList parts = line.split(QLatin1Char('.'));
    const std::optional<quint64> host = decimal(parts.last().trimmed(), std::numeric_limits<quint32>::max());
    if (parts.size() >= 2 && host && *host >= 1 && *host < 99999)
        return quint32(*host);
    return pid;
}

QString connectionProcessName(const QString& path)
{
    const QStringList components = path.split(QLatin1Char('/'));
    // Outside a bundle the name is the last component: "/usr/bin/curl" gives "curl". Inside a
    // bundle it is the first component ending in ".app":
    // "/Applications/Foo.app/Contents/MacOS/Foo" gives "Foo".
    if (!path.contains(QLatin1String(".app/Contents/")))
        return components.last();
    for (const QString& component : components) {
        if (component.endsWith(QLatin1String(".app")))
            return component.chopped(4);
    }
    return QString();
}

QString connectionLogLine(const ParsedConnection& connection, double secondsSince1970)
{
    const QString via =
        connection.viaName.isEmpty() ? QStringLiteral("#") : QStringLiteral(" VIA:#") + connection.viaName;
    const QString line = QStringLiteral("[CONN] #") + secondsText(secondsSince1970) + QStringLiteral("# #") +
                         (connection.blocked ? QStringLiteral("BLOCK") : QStringLiteral("PASS")) +
                         QStringLiteral("# PROC:#") + connectionProcessName(connection.path) +
                         QStringLiteral("#") + via + QStringLiteral("# PID:#") +
                         QString::number(connection.pid) + QStringLiteral("# UID:#") + connection.uid +
                         QStringLiteral("# PATH:#") + connection.path + QStringLiteral("# ADDR:#") +
                         connection.address + QStringLiteral("#") + QString::number(connection.port);
    // The whole line is escaped once it is built, so the path, address and process name are all
    // covered.
    return withoutControlCharacters(line);
}
