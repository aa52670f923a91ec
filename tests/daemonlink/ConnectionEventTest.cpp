/*
 * Checks the path from a connection report line to a log line. connectionEventFields splits and
 * validates the line, parseConnectionEvent turns the fields into a ParsedConnection, and
 * connectionLogLine writes it out. For each pid, parseConnectionEvent asks a ConnectionLookups for
 * the process path, the uid and a service description, and from these it finds a service's host
 * process. FakeLookups plays the system and counts each question, so the batch test can prove that
 * RememberedConnectionLookups asks about each pid and kind only once. Separate tests pin down the
 * host-pid parsing, the time format, control-character escaping and the naming of a process by its
 * bundle.
 */
#include "daemonlink/ConnectionEvent.h"

#include <QHash>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Processes as a test describes them; any other pid is gone.
class FakeLookups : public ConnectionLookups
{
public:
    // What the fake reports for one pid; a default entry has uid 0 and no description.
    struct Process
    {
        QString path;
        int uid = 0;
        QString description;
    };
    QHash<quint32, Process> processes;

    // An unknown pid gives "error" as path and -1 as uid, the values the parse test expects for a
    // process that has gone; its description comes out empty through value()'s default.
    QString infoprocess(quint32 pid) const override
    {
        // The count goes up before the lookup, so questions about unknown pids are counted too;
        // asked is mutable so these const overrides can write it, and keys read like "path 17".
        ++asked[QStringLiteral("path %1").arg(pid)];
        return processes.contains(pid) ? processes.value(pid).path : QStringLiteral("error");
    }
    int infoRootProcess(quint32 pid) const override
    {
        ++asked[QStringLiteral("uid %1").arg(pid)];
        return processes.contains(pid) ? processes.value(pid).uid : -1;
    }
    QString xpcpid(quint32 pid) const override
    {
        ++asked[QStringLiteral("description %1").arg(pid)];
        return processes.value(pid).description;
    }
    // How often each answer was asked for, by kind and pid.
    mutable QHash<QString, int> asked;
};

// The caller's own uid as parseConnectionEvent receives it; a process with any other uid, root's 0
// and the gone pid's -1 included, is reported as otherUser.
constexpr qint64 kMe = 501;

TEST(ConnectionEventFieldsTest, KeepsOnlyLinesTheRoadCanRead)
{
    struct Case
    {
        const char* line;
        qsizetype fields; // 0: ignored
    };
    // Line ends are removed anywhere before the line is split on single spaces: "4\n43" becomes
    // port 443, and a path with a blank splits into two fields (8 in all). Field 0 must be exactly
    // "0" and there must be at least four fields. Port (field 2) and pid (field 3) must be plain
    // decimal digits within 0..65535 and 0..4294967295. A sign, hex, an empty field from a double
    // space, or overflow rejects the line.
    const Case cases[] = {
        {"0 10.0.0.5 443 17 6 0", 6},
        {"0 10.0.0.5 443 17 6 0 /usr/bin/curl", 7},
        {"0 10.0.0.5 443 17 6 0 /opt/My App/bin/x\n", 8},
        {"0 10.0.0.5 443 17", 4},
        {"\n0 10.0.0.5 4\n43 17 6 0", 6},
        // Field 0 is "0" exactly.
        {"1 10.0.0.5 443 17 6 0", 0},
        {"00 10.0.0.5 443 17 6 0", 0},
        {" 0 10.0.0.5 443 17 6 0", 0},
        // Too few fields for the pid.
        {"0 10.0.0.5 443", 0},
        {"0", 0},
        {"", 0},
        // Pids and ports that are no plain decimal numbers of their range.
        {"0 10.0.0.5 443 x 6 0", 0},
        {"0 10.0.0.5 443 +17 6 0", 0},
        {"0 10.0.0.5 443 -1 6 0", 0},
        {"0 10.0.0.5 443 4294967296 6 0", 0},
        {"0 10.0.0.5 443 99999999999999999999999 6 0", 0},
        {"0 10.0.0.5 443  6 0", 0},
        {"0 10.0.0.5 65536 17 6 0", 0},
        {"0 10.0.0.5 0x1bb 17 6 0", 0},
        {"0 10.0.0.5 443 4294967295 6 0", 6},
        {"0 10.0.0.5 65535 17 6 0", 6},
    };
    for (const Case& c : cases) {
        // A rejected line gives an empty optional, counted here as 0 fields.
        const auto fields = connectionEventFields(QString::fromUtf8(c.line));
        EXPECT_EQ(fields ? fields->size() : 0, c.fields) << c.line;
    }
}

TEST(ParseConnectionEventTest, ReadsEachReportAsTheLogShowsIt)
{
    FakeLookups lookups;
    // Pid 20 is a service whose description names pid 21 as host; 22 names pid 23, which is not
    // listed and so has gone; 24 is root-owned and names 21.
    lookups.processes.insert(17, {QStringLiteral("/usr/bin/curl"), int(kMe), {}});
    lookups.processes.insert(18, {QStringLiteral("/usr/sbin/ntpd"), 0, {}});
    lookups.processes.insert(
        20, {QStringLiteral("/Library/Sync.xpc/Contents/MacOS/Sync"), int(kMe),
             QStringLiteral("pid/20 = {\n\tdomain = com.apple.xpc.launchd.domain.pid.21\n}")});
    lookups.processes.insert(21, {QStringLiteral("/Applications/Mail.app"), int(kMe), {}});
    lookups.processes.insert(22, {QStringLiteral("/Library/Other.xpc/Contents/MacOS/Other"), int(kMe),
                                  QStringLiteral("domain = com.apple.xpc.launchd.domain.pid.23")});
    lookups.processes.insert(24, {QStringLiteral("/Library/Root.xpc/Contents/MacOS/Root"), 0,
                                  QStringLiteral("domain = com.apple.xpc.launchd.domain.pid.21")});

    struct Case
    {
        const char* line;
        QString path;
        bool blocked;
        QString uid;
        bool otherUser;
        QString viaName;
        QString hostPath;
    };
    // A seventh field marks the report as blocked. A live process keeps its looked-up path
    // whatever the line says. A gone one takes its path from field 6 on, with the blanks put back.
    // An unblocked gone process keeps "error". The uid is the text of infoRootProcess. viaName and
    // hostPath are filled only for a service of the caller's own uid with a live host, and a gone
    // host leaves hostPath "error" and no name.
    const Case cases[] = {
        {"0 10.0.0.5 443 17 6 0", "/usr/bin/curl", false, "501", false, "", ""},
        {"0 10.0.0.5 443 17 6 0 /ignored/while/running", "/usr/bin/curl", true, "501", false, "", ""},
        // A gone process: a blocked report names it, blanks and all.
        {"0 10.0.0.5 443 99 6 0 /opt/My App/bin/tool", "/opt/My App/bin/tool", true, "-1", true, "", ""},
        {"0 10.0.0.5 443 99 6 0", "error", false, "-1", true, "", ""},
        {"0 10.0.0.5 443 18 6 0", "/usr/sbin/ntpd", false, "0", true, "", ""},
        {"0 10.0.0.5 443 20 6 0", "/Library/Sync.xpc/Contents/MacOS/Sync", false, "501", false, "Mail",
         "/Applications/Mail.app"},
        // The host has gone.
        {"0 10.0.0.5 443 22 6 0", "/Library/Other.xpc/Contents/MacOS/Other", false, "501", false, "",
         "error"},
        // Another user's service is not attributed.
        {"0 10.0.0.5 443 24 6 0", "/Library/Root.xpc/Contents/MacOS/Root", false, "0", true, "", ""},
    };
    for (const Case& c : cases) {
        const auto fields = connectionEventFields(QString::fromUtf8(c.line));
        ASSERT_TRUE(fields) << c.line;
        // The uid given here decides otherUser and whether a service may be attributed to a host.
        const ParsedConnection parsed = parseConnectionEvent(*fields, lookups, kMe);
        EXPECT_EQ(parsed.path, c.path) << c.line;
        EXPECT_EQ(parsed.blocked, c.blocked) << c.line;
        EXPECT_EQ(parsed.uid, c.uid) << c.line;
        EXPECT_EQ(parsed.otherUser, c.otherUser) << c.line;
        EXPECT_EQ(parsed.viaName, c.viaName) << c.line;
        EXPECT_EQ(parsed.hostPath, c.hostPath) << c.line;
        EXPECT_EQ(parsed.address, QStringLiteral("10.0.0.5")) << c.line;
        EXPECT_EQ(parsed.port, 443) << c.line;
    }
}

// Both lookups must give identical results, while the remembering one questions the system at most
// once per pid and kind.
TEST(ParseConnectionEventTest, ABatchAsksForEachProcessOnceAndReadsItsReportsAlike)
{
    FakeLookups system;
    system.processes.insert(17, {QStringLiteral("/usr/bin/curl"), int(kMe), {}});
    system.processes.insert(
        20, {QStringLiteral("/Library/Sync.xpc/Contents/MacOS/Sync"), int(kMe),
             QStringLiteral("pid/20 = {\n\tdomain = com.apple.xpc.launchd.domain.pid.21\n}")});
    system.processes.insert(21, {QStringLiteral("/Applications/Mail.app"), int(kMe), {}});
    const char* const lines[] = {
        "0 10.0.0.1 443 17 6 0",          "0 10.0.0.2 80 20 6 0",
        "0 10.0.0.3 443 17 6 0 /blocked", "0 10.0.0.4 443 99 6 0 /gone/tool",
        "0 10.0.0.5 443 20 6 0",          "0 10.0.0.6 443 99 6 0",
        "0 10.0.0.7 22 21 6 0",
    };
    const RememberedConnectionLookups batch(system);
    // A copy of the fake, taken before any question, with its own process table and an empty
    // counter, so its counts stay apart from system's.
    FakeLookups alone = system;
    for (const char* line : lines) {
        const auto fields = connectionEventFields(QString::fromUtf8(line));
        ASSERT_TRUE(fields) << line;
        const ParsedConnection remembered = parseConnectionEvent(*fields, batch, kMe);
        const ParsedConnection asked = parseConnectionEvent(*fields, alone, kMe);
        EXPECT_EQ(remembered.path, asked.path) << line;
        EXPECT_EQ(remembered.address, asked.address) << line;
        EXPECT_EQ(remembered.port, asked.port) << line;
        EXPECT_EQ(remembered.uid, asked.uid) << line;
        EXPECT_EQ(remembered.blocked, asked.blocked) << line;
        EXPECT_EQ(remembered.viaName, asked.viaName) << line;
        EXPECT_EQ(remembered.hostPath, asked.hostPath) << line;
        EXPECT_EQ(remembered.otherUser, asked.otherUser) << line;
    }
    // Questions asked again after the loop, one of them for the unknown pid 99, must add no count:
    // a failed answer (-1) is remembered like any other.
    EXPECT_EQ(batch.infoprocess(20), QStringLiteral("/Library/Sync.xpc/Contents/MacOS/Sync"));
    EXPECT_EQ(batch.infoRootProcess(99), -1);
    for (auto asked = system.asked.cbegin(); asked != system.asked.cend(); ++asked)
        EXPECT_EQ(asked.value(), 1) << asked.key().toStdString();
    // Pid 17 appears in two lines, so without remembering its path is asked for more than once.
    EXPECT_GT(alone.asked.value(QStringLiteral("path 17")), 1);
}

// Only the first "domain =" line of the description is read. A pid suffix from 1 to 99998 names
// the host; 0, 99999, a non-number or a non-pid domain falls back to the service's own pid. An
// empty description falls back the same way.
TEST(ParseConnectionEventTest, XpcHostIsTheLaunchdDomainsPidWithinItsRange)
{
    struct Case
    {
        const char* description;
        quint32 host;
    };
    const Case cases[] = {
        {"", 7},
        {"domain = com.apple.xpc.launchd.domain.pid.321", 321},
        {"name = x\n\tdomain = com.apple.xpc.launchd.domain.pid.321\n", 321},
        {"domain = com.apple.xpc.launchd.domain.pid.99998", 99998},
        {"domain = com.apple.xpc.launchd.domain.pid.99999", 7},
        {"domain = com.apple.xpc.launchd.domain.pid.0", 7},
        {"domain = com.apple.xpc.launchd.domain.pid.x", 7},
        {"domain = com.apple.xpc.launchd.domain.system", 7},
        // Only the first domain line counts.
        {"domain = system\ndomain = com.apple.xpc.launchd.domain.pid.321", 7},
        {"no domain here", 7},
    };
    for (const Case& c : cases) {
        FakeLookups lookups;
        // The service itself is pid 7, so any fallback shows as 7.
        lookups.processes.insert(7, {QStringLiteral("/x"), 0, QString::fromUtf8(c.description)});
        EXPECT_EQ(xpcHostPid(7, lookups), c.host) << c.description;
    }
}

// Fields are wrapped in '#'. Without a VIA name, the process name is followed by "###" and no VIA
// field. The process name is the last path part, even for the "error" path. A whole-second time
// still gets ".0".
TEST(ConnectionLogLineTest, WritesTheLineExactly)
{
    ParsedConnection passed;
    passed.path = QStringLiteral("/usr/bin/curl");
    passed.address = QStringLiteral("10.0.0.5");
    passed.port = 443;
    passed.pid = 17;
    passed.uid = QStringLiteral("501");
    EXPECT_EQ(
        connectionLogLine(passed, 1765432109.25),
        QStringLiteral("[CONN] #1765432109.25# #PASS# PROC:#curl### PID:#17# UID:#501# PATH:#/usr/bin/curl# "
                       "ADDR:#10.0.0.5#443"));

    ParsedConnection blocked = passed;
    blocked.blocked = true;
    blocked.path = QStringLiteral("/Library/Sync.xpc/Contents/MacOS/Sync");
    blocked.viaName = QStringLiteral("Mail");
    blocked.hostPath = QStringLiteral("/Applications/Mail.app");
    // A blocked report writes #BLOCK# and adds a VIA field; the name comes from the host's bundle,
    // while PROC stays the service's own last path part.
    EXPECT_EQ(connectionLogLine(blocked, 1765432109),
              QStringLiteral("[CONN] #1765432109.0# #BLOCK# PROC:#Sync# VIA:#Mail# PID:#17# UID:#501# "
                             "PATH:#/Library/Sync.xpc/Contents/MacOS/Sync# ADDR:#10.0.0.5#443"));

    ParsedConnection gone;
    gone.path = QStringLiteral("error");
    gone.address = QStringLiteral("1.1.1.1");
    gone.port = 53;
    gone.pid = 99;
    gone.uid = QStringLiteral("-1");
    EXPECT_EQ(
        connectionLogLine(gone, 0.5),
        QStringLiteral("[CONN] #0.5# #PASS# PROC:#error### PID:#99# UID:#-1# PATH:#error# ADDR:#1.1.1.1#53"));

    // A "%" is text.
    gone.path = QStringLiteral("/tmp/100%s");
    // The path goes into the line as plain text, so "%s" comes out unchanged rather than being
    // treated as a format.
    EXPECT_TRUE(connectionLogLine(gone, 1).contains(QStringLiteral("PROC:#100%s###")));
}

TEST(ConnectionLogLineTest, WritesTheTimeAsDecimalSeconds)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    // The time is always written in plain decimal, never with an exponent, and with at least one
    // fractional digit. 1e21 is spelled out in full, 1e-7 becomes "0.0000001", and a negative sign
    // is kept.
    const Case cases[] = {
        {1765432109.25, "1765432109.25"},
        {1765432109, "1765432109.0"},
        // Round and far times are where a shortest form turns to an exponent.
        {1797000000.0, "1797000000.0"},
        {1e9, "1000000000.0"},
        {1e10, "10000000000.0"},
        {4102444800.5, "4102444800.5"},
        {1e21, "1000000000000000000000.0"},
        {0, "0.0"},
        {0.5, "0.5"},
        {0.001, "0.001"},
        {1e-7, "0.0000001"},
        {-1.5, "-1.5"},
    };
    ParsedConnection connection;
    connection.path = QStringLiteral("/usr/bin/curl");
    connection.uid = QStringLiteral("0");
    for (const Case& c : cases) {
        const QString line = connectionLogLine(connection, c.seconds);
        EXPECT_TRUE(
            line.startsWith(QStringLiteral("[CONN] #") + QLatin1String(c.text) + QStringLiteral("# #PASS#")))
            << c.text << " -> " << line.toStdString();
    }
    // The smallest and largest doubles still come out whole.
    for (const double extreme :
         {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()}) {
        const QString line = connectionLogLine(connection, extreme);
        // The text between the first and second '#' is the time field.
        const QString time = line.section(QLatin1Char('#'), 1, 1);
        EXPECT_FALSE(time.contains(QLatin1Char('e'))) << time.toStdString();
        // Reading the field back must give exactly the same double, so no precision is lost at
        // either extreme.
        EXPECT_EQ(time.toDouble(), extreme) << time.toStdString();
    }
}

TEST(ConnectionLogLineTest, ControlCharactersNeverBreakTheLine)
{
    ParsedConnection connection;
    connection.path = QStringLiteral("/tmp/evil\nname\r\x1b[2J");
    connection.address = QStringLiteral("10.0.0.5\t\x7f");
    connection.viaName = QString(QChar(0x2028)) + QStringLiteral("x") + QChar(0x85);
    connection.uid = QStringLiteral("0");
    const QString line = connectionLogLine(connection, 1);
    // No character below 0x20, nor 0x7f, 0x85 or U+2028, may survive in the line.
    for (const QChar c : line)
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() != 0x7f && c.unicode() != 0x85 &&
                    c.unicode() != 0x2028)
            << "U+" << std::hex << unsigned(c.unicode());
    EXPECT_TRUE(line.contains(QStringLiteral("PATH:#/tmp/evil\\x0aname\\x0d\\x1b[2J#")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("ADDR:#10.0.0.5\\x09\\x7f#"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("VIA:#\\u2028x\\x85#"))) << line.toStdString();
}

TEST(ConnectionLogLineTest, NamesAProcessByItsOutermostBundle)
{
    struct Case
    {
        const char* path;
        const char* name;
    };
    // The outermost directory that ends in ".app" and has a Contents part names the process,
    // without its ".app"; "Outer" wins over the inner bundle. Anything else goes by its last path
    // part, so "/opt/x.app" stays "x.app". "Tool.app.d" does not end in ".app" and is not taken
    // for a bundle.
    const Case cases[] = {
        {"/usr/bin/curl", "curl"},
        {"curl", "curl"},
        {"/Applications/Mail.app/Contents/MacOS/Mail", "Mail"},
        {"/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner", "Outer"},
        // Bundle-like names without a bundle's contents go by their last part.
        {"/opt/Tool.app/tool", "tool"},
        {"/opt/x.app", "x.app"},
        {"/opt/Tool.app.d/Contents/x.app/Contents/MacOS/x", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connectionProcessName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

} // namespace
