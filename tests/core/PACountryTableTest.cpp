#include "core/PACountryTable.h"

#include "core/PAFlagsController.h"
#include "core/TLMatchIP.h"
#include "platform/Resources.h"
#include "support/CapturedLog.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ThreadGate.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using PACountryTable::Zone;
using PACountryTable::Zones;

const QString kSibling = QString::fromLatin1(PAFlagsController::kSiblingZonesFolder);

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QString dotted(uint32_t value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xff)
        .arg((value >> 8) & 0xff)
        .arg(value & 0xff);
}

// The table as code -> "first-last" ranges, in table order, for readable
// failures.
std::vector<std::pair<QString, QStringList>> tableOf(const QList<PACountryTable::ZoneRanges>& zones)
{
    std::vector<std::pair<QString, QStringList>> out;
    for (const PACountryTable::ZoneRanges& zone : zones) {
        QStringList ranges;
        for (const PACountryTable::Range& range : zone.ranges)
            ranges << dotted(range.first) + u'-' + dotted(range.last);
        out.emplace_back(zone.code, ranges);
    }
    return out;
}

// A root of the test's own for the sibling's folder, a resources folder of
// its own for ours, and an empty table afterwards.
class CountryZones : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid() && m_resources.isValid());
        m_rootVariable =
            std::make_unique<ScopedEnvironmentVariable>("PALISOR_ROOT", m_root.path().toLocal8Bit());
        m_oldResources = Resources::resourcesPath();
        Resources::setResourcesPath(m_resources.path());
    }
    void TearDown() override
    {
        Resources::setResourcesPath(m_oldResources);
        PACountryTable::setCountryZones({});
    }

    QString sibling(const QString& relative = {}) const
    {
        return m_root.path() + kSibling + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }
    QString ours(const QString& relative = {}) const
    {
        return m_resources.path() + QStringLiteral("/aggregated") +
               (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }

    // Loads as the composition root does; gives the folder walked.
    QString load()
    {
        PAFlagsController flags;
        flags.makeDict();
        return flags.thePath();
    }

    QTemporaryDir m_root;
    QTemporaryDir m_resources;
    std::unique_ptr<ScopedEnvironmentVariable> m_rootVariable;
    QString m_oldResources;
};

} // namespace

TEST_F(CountryZones, FileNamesGiveCodesAndContentGivesNetworks)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<QString, QByteArray>> files; // relative path -> content
        std::vector<std::pair<QString, QStringList>> expected;
    };
    const Case cases[] = {
        {"one network a line; a final line feed adds none, neighbours join",
         {{QStringLiteral("it-aggregated.zone"), "2.32.0.0/11\n"},
          {QStringLiteral("nl-aggregated.zone"), "2.0.0.0/12\n2.16.0.0/12"}},
         {{QStringLiteral("it"), {QStringLiteral("2.32.0.0-2.63.255.255")}},
          {QStringLiteral("nl"), {QStringLiteral("2.0.0.0-2.31.255.255")}}}},
        {"the code is the text before the first dash; other names are skipped",
         {{QStringLiteral("x-y-aggregated.zone"), "1.0.0.0/8"},
          {QStringLiteral("readme.txt"), "1.0.0.0/8"},
          {QStringLiteral("it-aggregated.zone.bak"), "1.0.0.0/8"},
          {QStringLiteral("it-Aggregated.zone"), "1.0.0.0/8"}},
         {{QStringLiteral("x"), {QStringLiteral("1.0.0.0-1.255.255.255")}}}},
        {"a later file of the same code replaces the earlier one in its place",
         {{QStringLiteral("aa-aggregated.zone"), "1.0.0.0/8"},
          {QStringLiteral("bb-aggregated.zone"), "2.0.0.0/8"},
          {QStringLiteral("aa-z-aggregated.zone"), "3.0.0.0/8"}},
         {{QStringLiteral("aa"), {QStringLiteral("3.0.0.0-3.255.255.255")}},
          {QStringLiteral("bb"), {QStringLiteral("2.0.0.0-2.255.255.255")}}}},
        {"a file that is not UTF-8 text, and a folder of a zone's name, enter a zone of no networks",
         {{QStringLiteral("de-aggregated.zone"), QByteArray("1.0.0.0/8\n\xff\xfe", 12)},
          {QStringLiteral("fr-aggregated.zone/readme"), "x"}},
         {{QStringLiteral("de"), {}}, {QStringLiteral("fr"), {}}}},
        {"files in folders below count, the folder in the code",
         {{QStringLiteral("nested/pt-aggregated.zone"), "5.0.0.0/8\n"}},
         {{QStringLiteral("nested/pt"), {QStringLiteral("5.0.0.0-5.255.255.255")}}}},
        {"an empty file is a zone of no networks",
         {{QStringLiteral("va-aggregated.zone"), ""}},
         {{QStringLiteral("va"), {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(sibling()).removeRecursively();
        QDir().mkpath(sibling());
        for (const auto& [relative, content] : c.files)
            writeFile(sibling(relative), content);
        EXPECT_EQ(load(), sibling());
        EXPECT_EQ(tableOf(PACountryTable::countryZones()), c.expected);
    }
}

TEST_F(CountryZones, SiblingFolderFirstOursOnlyWhenItIsMissing)
{
    writeFile(ours(QStringLiteral("us-aggregated.zone")), "8.0.0.0/8\n");
    const TLMatchIP matcher;

    // No sibling folder: ours, and thePath names it.
    EXPECT_EQ(load(), ours());
    EXPECT_EQ(PACountryTable::findCountryOfAddress(QStringLiteral("8.8.8.8"), matcher), QStringLiteral("us"));

    // The sibling's folder exists but holds no zone: nothing, ours unread.
    QDir().mkpath(sibling());
    writeFile(sibling(QStringLiteral("notes.txt")), "8.0.0.0/8\n");
    EXPECT_EQ(load(), sibling());
    EXPECT_FALSE(PACountryTable::hasZones());
    EXPECT_EQ(PACountryTable::findCountryOfAddress(QStringLiteral("8.8.8.8"), matcher), std::nullopt);

    // A file where the folder should be counts as the folder being there.
    QDir(sibling()).removeRecursively();
    writeFile(sibling(), "8.0.0.0/8\n");
    EXPECT_EQ(load(), sibling());
    EXPECT_FALSE(PACountryTable::hasZones());

    // Neither folder: nothing.
    QFile::remove(sibling());
    QDir(ours()).removeRecursively();
    load();
    EXPECT_FALSE(PACountryTable::hasZones());
}

// What a damaged or planted folder may hold must end in a logged line and an
// empty zone, never a hang, a crash or memory beyond the bounds.
TEST_F(CountryZones, HostileFilesAreBoundedAndLogged)
{
    QDir().mkpath(sibling());
    writeFile(sibling(QStringLiteral("ok-aggregated.zone")), "9.0.0.0/8\n");
    // A FIFO would block a plain open until a writer came.
    ASSERT_EQ(mkfifo(QFile::encodeName(sibling(QStringLiteral("ff-aggregated.zone"))).constData(), 0600), 0);
    // Larger than allowed, without writing it: a sparse file.
    writeFile(sibling(QStringLiteral("hg-aggregated.zone")), "");
    ASSERT_EQ(truncate(QFile::encodeName(sibling(QStringLiteral("hg-aggregated.zone"))).constData(),
                       PAFlagsController::kMaxZoneFileBytes + 1),
              0);
    // Small in bytes, yet more lines than the whole table may hold.
    writeFile(sibling(QStringLiteral("ln-aggregated.zone")),
              QByteArray(qsizetype(PAFlagsController::kMaxZoneLines), '\n'));
    // A name that would write a line of its own into the log.
    writeFile(sibling(QStringLiteral("cr\nforged-aggregated.zone")), "\xff");
    // A link back up the tree is not followed.
    ASSERT_TRUE(QFile::link(sibling(), sibling(QStringLiteral("loop"))));

    CapturedLog log;
    load();
    EXPECT_EQ(tableOf(PACountryTable::countryZones()),
              (std::vector<std::pair<QString, QStringList>>{
                  {QStringLiteral("cr\nforged"), {}},
                  {QStringLiteral("ff"), {}},
                  {QStringLiteral("hg"), {}},
                  {QStringLiteral("ln"), {}},
                  {QStringLiteral("ok"), {QStringLiteral("9.0.0.0-9.255.255.255")}}}));
    EXPECT_EQ(log.count(QStringLiteral("cannot read")), 1) << log.messages().join(u'\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("is larger than")), 1);
    EXPECT_EQ(log.count(QStringLiteral("past 1000000 lines")), 1);
    EXPECT_EQ(log.count(QStringLiteral("cr?forged-aggregated.zone is not UTF-8")), 1);
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains(u'\n')) << message.toStdString();
}

TEST(CountryTable, FirstMatchingLineInTableOrderWins)
{
    const TLMatchIP matcher;
    const Zones zones{
        {QStringLiteral("aa"), {QString(), QStringLiteral("junk"), QStringLiteral("10.0.0.0/8")}},
        {QStringLiteral("bb"), {QStringLiteral("10.1.0.0/16"), QStringLiteral("20.0.0.0/8")}}};
    PACountryTable::setCountryZones(zones);
    EXPECT_TRUE(PACountryTable::hasZones());
    EXPECT_EQ(PACountryTable::findCountryOfAddress(QStringLiteral("10.1.2.3"), matcher),
              QStringLiteral("aa"));
    EXPECT_EQ(PACountryTable::findCountryOfAddress(QStringLiteral("20.1.2.3"), matcher),
              QStringLiteral("bb"));
    for (const char* none : {"30.1.2.3", "2001:db8::1", "::ffff:10.1.2.3", "", "garbage"})
        EXPECT_EQ(PACountryTable::findCountryOfAddress(QString::fromLatin1(none), matcher), std::nullopt)
            << none;
    // The countries' order decides, not the narrower network.
    PACountryTable::setCountryZones({zones.at(1), zones.at(0)});
    EXPECT_EQ(PACountryTable::findCountryOfAddress(QStringLiteral("10.1.2.3"), matcher),
              QStringLiteral("bb"));
    PACountryTable::setCountryZones({});
    EXPECT_FALSE(PACountryTable::hasZones());
}

// Every holder of an address, in table order, whether zones overlap or not.
TEST(CountryTable, CountriesOfAnAddressAreEveryHolderInTableOrder)
{
    const TLMatchIP matcher;
    const struct
    {
        Zones zones;
        const char* address;
        QStringList codes;
    } cases[] = {
        {{{"aa", {"10.0.0.0/8"}}, {"bb", {"20.0.0.0/8"}}}, "20.1.2.3", {"bb"}},
        {{{"aa", {"10.0.0.0/8"}}, {"bb", {"20.0.0.0/8"}}}, "30.1.2.3", {}},
        {{{"aa", {"10.0.0.0/8"}}, {"bb", {"10.1.0.0/16", "20.0.0.0/8"}}, {"cc", {"10.1.2.0/24"}}},
         "10.1.2.3",
         {"aa", "bb", "cc"}},
        {{{"cc", {"10.1.2.0/24"}}, {"aa", {"10.0.0.0/8"}}, {"bb", {"10.1.0.0/16"}}},
         "10.1.2.3",
         {"cc", "aa", "bb"}},
        {{{"aa", {"10.0.0.0/8"}}, {"bb", {"10.1.0.0/16"}}}, "2001:db8::1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        PACountryTable::setCountryZones(c.zones);
        EXPECT_EQ(PACountryTable::countriesOfAddress(QString::fromLatin1(c.address), matcher), c.codes);
    }
    PACountryTable::setCountryZones({});
}

// The search reads each line once when the table is set; whatever it reads
// must be what the matcher says of the same line.
TEST(CountryTable, SearchAgreesWithTheMatcherLineByLine)
{
    const TLMatchIP matcher;
    const char* lines[] = {
        "10.0.0.0/8",   "10.0.0.0/24abc", "10.0.0.0/",   "10.0.0.0/-0",  "10.0.0.0/33",
        "10/8",         "10.0.0.0",       "0.0.0.0/0",   "0x0a.0.0.0/8", "10.0.0.0/24/7",
        "fe80::/10",    " 10.0.0.0/8",    "10.0.0.0/ 8", "1.2.3.4/32",   "10.0.0.0/99999999999",
        "010.0.0.0/8",  "10.0.0.00/24",   "1.2.3.4/032", "256.0.0.0/8",  "10.0.0.0/08",
        "10.0.0.0/8\r", "10.0.0.0/8 ",    "1.2.3.4/3 2", "10.0.0.0//8",  "1.2.3.4.5/32"};
    const char* addresses[] = {"10.0.0.5", "10.0.1.5", "10.1", "012.0.0.1", "1.2.3.4", "8.8.8.8", "fe80::1"};
    for (const char* line : lines) {
        PACountryTable::setCountryZones({{QStringLiteral("xx"), {QString::fromLatin1(line)}}});
        for (const char* address : addresses) {
            const bool matches = matcher.matchIP(QString::fromLatin1(address), QString::fromLatin1(line));
            EXPECT_EQ(PACountryTable::findCountryOfAddress(QString::fromLatin1(address), matcher).has_value(),
                      matches)
                << address << " in " << line;
        }
    }
    PACountryTable::setCountryZones({});
}

namespace {

// What the zones have always answered: the code of the first line, in table
// order, that the matcher says holds the address.
std::optional<QString> lineWalk(const Zones& zones, const QString& address)
{
    const TLMatchIP matcher;
    for (const Zone& zone : zones)
        for (const QString& line : zone.lines)
            if (!line.isEmpty() && matcher.matchIP(address, line))
                return zone.code;
    return std::nullopt;
}

// The first and last address of a line's network, as the matcher reads it.
std::optional<std::pair<uint32_t, uint32_t>> bounds(const QString& line)
{
    const auto network = TLMatchIP::ipv4Network(line);
    if (!network)
        return std::nullopt;
    const uint32_t mask = ntohl(network->mask);
    const uint32_t first = ntohl(network->address) & mask;
    return std::pair{first, first | ~mask};
}

// Each network's first and last address and the ones just outside it, for
// every `step`-th line.
QStringList edgesOf(const Zones& zones, int step = 1)
{
    QStringList addresses;
    int n = 0;
    for (const Zone& zone : zones) {
        for (const QString& line : zone.lines) {
            if (n++ % step != 0)
                continue;
            if (const auto range = bounds(line)) {
                addresses << dotted(range->first) << dotted(range->second);
                if (range->first > 0)
                    addresses << dotted(range->first - 1);
                if (range->second < UINT32_MAX)
                    addresses << dotted(range->second + 1);
            }
        }
    }
    return addresses;
}

// Tables whose networks overlap, touch, leave gaps of one address, reach
// both ends of the address space, and hold lines that are no IPv4 network.
const std::pair<const char*, Zones> kEdgeTables[] = {
    {"overlaps, neighbours and junk",
     {{QStringLiteral("aa"),
       {QString(), QStringLiteral("junk"), QStringLiteral("10.0.0.0/8"), QStringLiteral("1.2.3.4/32"),
        QStringLiteral("10.0.0.0/24abc"), QStringLiteral("1.2.3.4")}},
      {QStringLiteral("bb"),
       {QStringLiteral("10.1.0.0/16"), QStringLiteral("11.0.0.0/8"), QStringLiteral("12.0.0.0/31"),
        QStringLiteral("12.0.0.3/32"), QStringLiteral("20.0.0.0/8\r"), QStringLiteral("1.2.3.4/32")}},
      {QStringLiteral("cc"),
       {QStringLiteral("12.0.0.0/24"), QStringLiteral("9.255.255.255/32"), QStringLiteral("fe80::/10"),
        QStringLiteral("::ffff:13.0.0.0/104"), QStringLiteral("13.0.0.0/33")}},
      {QStringLiteral("dd"), {QStringLiteral("255.255.255.255/32"), QStringLiteral("0.0.0.0/32")}},
      {QStringLiteral("ee"), {QStringLiteral("30.1.2.3/8"), QStringLiteral("31.0.0.0/8")}}}},
    {"a zone of no networks first, a catch-all last",
     {{QStringLiteral("aa"), {QString()}},
      {QStringLiteral("bb"), {QStringLiteral("100.64.0.0/10"), QStringLiteral("100.64.0.0/10")}},
      {QStringLiteral("cc"), {QStringLiteral("0.0.0.0/0")}}}},
    {"networks that only touch, from the first address to the last",
     {{QStringLiteral("aa"), {QStringLiteral("20.0.0.0/8"), QStringLiteral("0.0.0.0/8")}},
      {QStringLiteral("bb"),
       {QStringLiteral("1.0.0.0/8"), QStringLiteral("255.255.255.255/32"), QStringLiteral("21.0.0.1/32")}},
      {QStringLiteral("cc"), {QStringLiteral("2.0.0.0/7"), QStringLiteral("21.0.0.0/32"), QString()}},
      {QStringLiteral("dd"), {QStringLiteral("4.0.0.0/8"), QStringLiteral("255.255.255.254/32")}}}},
    {"one code's networks out of order and nested",
     {{QStringLiteral("aa"),
       {QStringLiteral("200.0.0.0/8"), QStringLiteral("100.0.0.0/8"), QStringLiteral("200.1.0.0/16"),
        QStringLiteral("0.0.0.0/1")}},
      {QStringLiteral("bb"), {QStringLiteral("127.255.255.0/24"), QStringLiteral("128.0.0.0/24")}}}},
};

} // namespace

// The table is searched by bisection, not line by line: every address must
// still land where the walk over the lines put it.
TEST(CountryTable, AnswersAsTheLineWalkAtEveryEdge)
{
    const TLMatchIP matcher;
    const QStringList others{QStringLiteral("::ffff:10.1.2.3"),
                             QStringLiteral("2001:db8::1"),
                             QStringLiteral("10.1"),
                             QStringLiteral("012.0.0.1"),
                             QStringLiteral("0x0a000001"),
                             QStringLiteral("4294967295"),
                             QString(),
                             QStringLiteral("garbage"),
                             QStringLiteral("10.0.0.1 "),
                             QStringLiteral("256.0.0.1")};
    for (const auto& [what, zones] : kEdgeTables) {
        SCOPED_TRACE(what);
        PACountryTable::setCountryZones(zones);
        for (const QString& address : edgesOf(zones) + others)
            EXPECT_EQ(PACountryTable::findCountryOfAddress(address, matcher), lineWalk(zones, address))
                << address.toStdString();
    }
    PACountryTable::setCountryZones({});
}

// The same tables as zone files, read by the loader: files in name order,
// lines split at line feeds, a carriage return kept on its line.
TEST_F(CountryZones, LoadedFilesAnswerAsTheLineWalk)
{
    const TLMatchIP matcher;
    for (const auto& [what, zones] : kEdgeTables) {
        SCOPED_TRACE(what);
        QDir(sibling()).removeRecursively();
        for (const Zone& zone : zones)
            writeFile(sibling(zone.code + QLatin1String(PAFlagsController::kZoneSuffix)),
                      zone.lines.join(u'\n').toUtf8());
        load();
        for (const QString& address : edgesOf(zones))
            EXPECT_EQ(PACountryTable::findCountryOfAddress(address, matcher), lineWalk(zones, address))
                << address.toStdString();
    }
}

// The zones the build made from the machine's database, loaded as the agent
// loads them, against the walk over their lines at the edges of a sample of
// their networks and at addresses spread over the whole space.
TEST_F(CountryZones, BuiltZonesAnswerAsTheLineWalk)
{
    const QDir built(QStringLiteral(PALISOR_TEST_BUNDLE_DIR "/Contents/Resources/aggregated"));
    QStringList names = built.entryList({QStringLiteral("*-aggregated.zone")}, QDir::Files);
    if (names.isEmpty())
        GTEST_SKIP() << "the build made no zones (no libGeoIP or geoip-database)";
    std::sort(names.begin(), names.end());
    Zones zones;
    for (const QString& name : std::as_const(names)) {
        QFile file(built.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        zones.append({name.section(u'-', 0, 0), QString::fromUtf8(file.readAll()).split(u'\n')});
    }
    Resources::setResourcesPath(QFileInfo(built.path()).path());
    ASSERT_EQ(load(), built.path());

    // The walk of lineWalk over the networks read once: the lines number a
    // few hundred thousand.
    std::vector<std::pair<QString, std::vector<TLMatchIP::IPv4Network>>> networks;
    for (const Zone& zone : std::as_const(zones)) {
        networks.emplace_back(zone.code, std::vector<TLMatchIP::IPv4Network>());
        for (const QString& line : zone.lines)
            if (const auto network = TLMatchIP::ipv4Network(line))
                networks.back().second.push_back(*network);
    }
    const auto walk = [&](const QString& address) -> std::optional<QString> {
        const auto value = TLMatchIP::ipv4Address(address);
        if (!value)
            return std::nullopt;
        for (const auto& [code, list] : networks)
            for (const TLMatchIP::IPv4Network& network : list)
                if (TLMatchIP::contains(network, *value))
                    return code;
        return std::nullopt;
    };

    QStringList addresses = edgesOf(zones, 499);
    uint32_t state = 12345;
    for (int i = 0; i < 1000; ++i) {
        state = state * 1664525u + 1013904223u;
        addresses << dotted(state);
    }
    const TLMatchIP matcher;
    int placed = 0;
    for (const QString& address : std::as_const(addresses)) {
        const auto expected = walk(address);
        placed += expected.has_value();
        EXPECT_EQ(PACountryTable::findCountryOfAddress(address, matcher), expected) << address.toStdString();
    }
    EXPECT_GT(placed, addresses.size() / 2);
}

// At launch the folder is chosen and nothing is read: the files are read
// where the zones are first asked for.
TEST_F(CountryZones, LaunchChoosesTheFolderAndLeavesTheReadingForLater)
{
    writeFile(ours(QStringLiteral("us-aggregated.zone")), "8.0.0.0/8\n");
    PAFlagsController flags;
    flags.awakeFromNib();
    EXPECT_EQ(flags.thePath(), ours());
    // Written after launch, and still found: launch read no file.
    writeFile(ours(QStringLiteral("de-aggregated.zone")), "5.0.0.0/8\n");
    const TLMatchIP matcher;
    EXPECT_EQ(PACountryTable::findCountryOfAddress(QStringLiteral("5.1.2.3"), matcher), QStringLiteral("de"));
    EXPECT_EQ(PACountryTable::findCountryOfAddress(QStringLiteral("8.8.8.8"), matcher), QStringLiteral("us"));
}

// The zones load once, where they are first asked for or where the agent
// starts them; whoever asks meanwhile waits for them rather than hearing of
// no country, and a table set while a load runs is not overwritten by it.
TEST(CountryTable, ALoadRunsOnceAndLookUpsDuringItWaitForItsZones)
{
    const TLMatchIP matcher;
    ThreadGate gate;
    // Readers still held when an assertion ends the test are let go, then
    // joined.
    std::vector<std::jthread> readers;
    const auto openAtEnd = qScopeGuard([&] { gate.open(); });
    std::atomic<int> runs{0};
    PACountryTable::setZoneLoader([&] {
        ++runs;
        gate.pass();
        return QList<PACountryTable::ZoneRanges>{{QStringLiteral("it"), {{0x5db8d800, 0x5db8d8ff}}}};
    });
    EXPECT_EQ(runs, 0) << "nothing loads until asked";

    std::atomic<int> answered{0};
    std::optional<QString> found[3];
    bool has = false;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&, i] {
            found[i] = PACountryTable::findCountryOfAddress(QStringLiteral("93.184.216.34"), matcher);
            ++answered;
        });
    readers.emplace_back([&] {
        has = PACountryTable::hasZones();
        ++answered;
    });
    ASSERT_TRUE(gate.waitForWaiting(1));
    EXPECT_EQ(answered, 0) << "no look-up answers before the zones are in";
    gate.open();
    for (std::jthread& reader : readers)
        reader.join();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(has);
    for (const std::optional<QString>& code : found)
        EXPECT_EQ(code, QStringLiteral("it"));

    ThreadGate second;
    PACountryTable::setZoneLoader([&] {
        second.pass();
        return QList<PACountryTable::ZoneRanges>{{QStringLiteral("it"), {{0, UINT32_MAX}}}};
    });
    std::jthread loader([] { PACountryTable::loadZones(); });
    const auto openSecondAtEnd = qScopeGuard([&] { second.open(); });
    ASSERT_TRUE(second.waitForWaiting(1));
    PACountryTable::setCountryZones({{QStringLiteral("de"), {QStringLiteral("93.184.216.0/24")}}});
    second.open();
    loader.join();
    EXPECT_EQ(PACountryTable::findCountryOfAddress(QStringLiteral("93.184.216.34"), matcher),
              QStringLiteral("de"));
    EXPECT_EQ(PACountryTable::findCountryOfAddress(QStringLiteral("8.8.8.8"), matcher), std::nullopt);
    PACountryTable::setCountryZones({});
}

TEST(CountryTable, NamesHaveEveryCodeInPlainEnglish)
{
    const auto& names = PACountryTable::countryNames();
    EXPECT_EQ(names.size(), 252);
    const QRegularExpression code(QStringLiteral("^[A-Z]{2}$"));
    const QRegularExpression plain(QStringLiteral("^[A-Za-z]+([ -][A-Za-z]+)*$"));
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        EXPECT_TRUE(code.match(it.key()).hasMatch()) << it.key().toStdString();
        EXPECT_TRUE(plain.match(it.value()).hasMatch())
            << it.key().toStdString() << " " << it.value().toStdString();
    }
    const std::pair<const char*, const char*> rows[] = {
        {"ZZ", "Unknown"},   {"AP", "Asia Pacific"},  {"EU", "European Union"}, {"IT", "Italy"},
        {"it", "Italy"},     {"CI", "Cote d Ivoire"}, {"TL", "Timor-Leste"},    {"GB", "United Kingdom"},
        {"KP", "Korea DPR"}, {"KR", "Korea"},         {"CD", "Congo DPR"},      {"SX", "Sint Maarten NL"},
    };
    for (const auto& [key, name] : rows)
        EXPECT_EQ(PACountryTable::countryName(QString::fromLatin1(key)), QString::fromLatin1(name)) << key;
    for (const char* missing : {"XK", "A1", "", "ITA", "sub/it"})
        EXPECT_EQ(PACountryTable::countryName(QString::fromLatin1(missing)), std::nullopt) << missing;
}

TEST(CountryTable, FlagsByCodeFromTheFirstFolderThatHasOne)
{
    QTemporaryDir svg;
    QTemporaryDir png;
    writeFile(svg.path() + QStringLiteral("/it.svg"), "<svg/>");
    writeFile(png.path() + QStringLiteral("/it.png"), "png");
    writeFile(png.path() + QStringLiteral("/de.png"), "png");
    // Something outside the folders that a crafted code could name.
    writeFile(svg.path() + QStringLiteral("/../outside.svg"), "<svg/>");
    const QStringList previous = PACountryTable::flagFolders();
    PACountryTable::setFlagFolders({svg.path(), png.path()});

    const std::pair<const char*, QString> cases[] = {
        {"it", svg.path() + QStringLiteral("/it.svg")},
        {"IT", svg.path() + QStringLiteral("/it.svg")},
        {"de", png.path() + QStringLiteral("/de.png")},
        {"fr", QString()},
        {"", QString()},
        {"../outside", QString()},
        {"sub/it", QString()},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(PACountryTable::flagImagePath(QString::fromLatin1(code)), expected) << code;

    PACountryTable::setFlagFolders(previous);
    QFile::remove(svg.path() + QStringLiteral("/../outside.svg"));
}
