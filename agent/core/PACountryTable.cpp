/*
 * Keeps one process-wide table that maps IPv4 addresses to zone codes, and looks up country names
 * and flag pictures by code. Zones arrive either as ranges (setCountryZones,
 * setCountryZoneRanges), which compile turns into sorted runs at once, or as a loader
 * (setZoneLoader), which the first reader through table() runs, with no lock held. Every lookup
 * takes a shared_ptr snapshot of the table under the mutex and searches it outside. Each
 * replacement bumps a generation count, so a load it overtook is thrown away. The flag folders are
 * kept under a mutex of their own.
 */
#include "core/PACountryTable.h"

#include "core/TLMatchIP.h"
#include "platform/FreedMemory.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <algorithm>
#include <arpa/inet.h>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

namespace PACountryTable {

namespace {

// Marks a run that belongs to no zone; a zone index is the position of its code in Table::codes.
constexpr uint32_t kNoZone = UINT32_MAX;

// The zones as runs of addresses: run i starts at starts[i] and ends where
// the next one starts, and belongs to the zone owners[i] (kNoZone: none).
// Where zones overlap, the earlier one in table order owns the run, as it
// was the first to match when the lines were walked. A few hundred thousand
// zone lines become about a megabyte, searched by bisection. A range with
// first > last stands for no address and is passed over.
struct Table
{
    // Index z here is the zone number that owners and overlapping hold.
    QStringList codes; // table order
    // Strictly ascending, as std::upper_bound in the lookups needs; empty when no zone has a
    // usable range.
    std::vector<uint32_t> starts;
    // Parallel to starts: owners[i] owns the addresses from starts[i] up to starts[i + 1] - 1, or
    // up to the top of the address space for the last run.
    std::vector<uint32_t> owners;
    // Only where zones overlap: every range with its zone, by first address,
    // for the questions that want every zone holding an address.
    std::vector<std::pair<Range, uint32_t>> overlapping;
};

// Where zones overlap (never in the files the build makes, but the sibling's
// or a hand-made table may), the lowest open zone owns each address: every
// range opens at its first address and closes after its last, and at each
// address where the set of open zones changes, its lowest member owns what
// follows.
void compileOverlapping(const QList<ZoneRanges>& zones, Table& table)
{
    // One boundary of a range: where it opens, or one past where it closes.
    struct Edge
    {
        uint64_t at;
        uint32_t zone;
        bool opens;
    };
    std::vector<Edge> edges;
    for (qsizetype z = 0; z < zones.size(); ++z) {
        for (const Range& range : zones.at(z).ranges) {
            if (range.last < range.first)
                continue;
            edges.push_back({range.first, uint32_t(z), true});
            edges.push_back({uint64_t{range.last} + 1, uint32_t(z), false});
        }
    }
    // The sort need not be stable: every edge at one address is applied before the owner is
    // chosen, so their order within the group changes nothing.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
    // A zone may hold several ranges that overlap each other, so it stays open until its count of
    // open ranges falls back to zero.
    std::vector<uint32_t> openRanges(size_t(zones.size()), 0);
    std::set<uint32_t> openZones;
    uint32_t owner = kNoZone;
    for (size_t i = 0; i < edges.size();) {
        const uint64_t at = edges[i].at;
        for (; i < edges.size() && edges[i].at == at; ++i) {
            const Edge& edge = edges[i];
            if (edge.opens) {
                if (openRanges[edge.zone]++ == 0)
                    openZones.insert(edge.zone);
            } else if (--openRanges[edge.zone] == 0) {
                openZones.erase(edge.zone);
            }
        }
        // Only a closing edge can lie past UINT32_MAX; no address follows it, so the run before it
        // reaches the end of the address space.
        if (at > UINT32_MAX)
            break;
        // std::set keeps its members sorted, so begin() is the lowest index, the zone earliest in
        // table order.
        const uint32_t next = openZones.empty() ? kNoZone : *openZones.begin();
        // A run starts only where the owner changes, so adjacent or overlapping stretches with one
        // owner stay a single run.
        if (next != owner) {
            table.starts.push_back(uint32_t(at));
            table.owners.push_back(next);
            owner = next;
        }
    }
}

// Builds the runs by a single pass over the ranges sorted by first address. It falls back to
// compileOverlapping at the first range that starts before the previous one ended. Ranges with
// first > last are dropped, but their zone's code is still kept in codes.
std::shared_ptr<const Table> compile(const QList<ZoneRanges>& zones)
{
    auto table = std::make_shared<Table>();
    struct Owned
    {
        Range range;
        uint32_t zone;
    };
    std::vector<Owned> all;
    size_t count = 0;
    for (const ZoneRanges& zone : zones)
        count += zone.ranges.size();
    all.reserve(count);
    for (qsizetype z = 0; z < zones.size(); ++z) {
        table->codes.append(zones.at(z).code);
        for (const Range& range : zones.at(z).ranges)
            if (range.first <= range.last)
                all.push_back({range, uint32_t(z)});
    }
    // Sorting by first address alone is enough for the pass below, which only compares each range
    // with the end of the one before it.
    std::sort(all.begin(), all.end(),
              [](const Owned& a, const Owned& b) { return a.range.first < b.range.first; });
    // Ranges that never overlap are laid end to end, a gap where one does
    // not start where the last ended.
    bool overlapping = false;
    uint32_t owner = kNoZone;
    uint64_t end = 0; // one past the last range's last address
    for (const Owned& owned : all) {
        // Any overlap, even between two ranges of one zone, sends the whole table through
        // compileOverlapping.
        if (owned.range.first < end) {
            overlapping = true;
            break;
        }
        // A gap gets a no-zone run. At the very start owner is kNoZone, so an address below the
        // first range finds no run at all. Example: A [10,19] and B [30,39] give starts 10, 20,
        // 30, 40 with owners A, none, B, none.
        if (owned.range.first > end && owner != kNoZone) {
            table->starts.push_back(uint32_t(end));
            table->owners.push_back(kNoZone);
            owner = kNoZone;
        }
        // Back-to-back ranges of one zone merge. A [10,19] and A [20,29] make a single run
        // starting at 10.
        if (owned.zone != owner) {
            table->starts.push_back(owned.range.first);
            table->owners.push_back(owned.zone);
            owner = owned.zone;
        }
        end = uint64_t{owned.range.last} + 1;
    }
    // The runs built so far are discarded, and the sorted ranges are kept as well, so that
    // countriesOfAddress can name every zone holding an address.
    if (overlapping) {
        table->starts.clear();
        table->owners.clear();
        compileOverlapping(zones, *table);
        table->overlapping.reserve(all.size());
        for (const Owned& owned : all)
            table->overlapping.emplace_back(owned.range, owned.zone);
    } else if (owner != kNoZone && end <= UINT32_MAX) {
        table->starts.push_back(uint32_t(end));
        table->owners.push_back(kNoZone);
    }
    // The vectors grew by push_back; trimming them keeps a table held for long at its real size.
    table->starts.shrink_to_fit();
    table->owners.shrink_to_fit();
    return table;
}

// The table, and the load that will fill it. Readers take the table under
// the lock and search it outside; only a load still to run makes them wait.
struct State
{
    QMutex mutex;
    QWaitCondition loadEnded;
    // Starts as an empty table, so lookups before any zones are set find nothing rather than null.
    std::shared_ptr<const Table> table = std::make_shared<const Table>();
    // Set by setZoneLoader and taken by the first table() call, so it runs at most once per
    // setting.
    std::function<QList<ZoneRanges>()> loader;
    // True while one thread runs the loader with the mutex released; others wait on loadEnded
    // instead of running a second load.
    bool loading = false;
    // Counts replacements, so that a load overtaken by one does not land.
    uint64_t generation = 0;
};

State& state()
{
    static State instance;
    return instance;
}

// Puts `next` in place and gives back the table it replaces, which goes when
// its last reader lets go: the caller lets go of it outside the lock.
std::shared_ptr<const Table> replace(State& s, std::shared_ptr<const Table> next)
{
    return std::exchange(s.table, std::move(next));
}

// Gives the current table, first running a pending loader if there is one. The loader runs outside
// the lock, and its table lands only if no replacement came meanwhile.
std::shared_ptr<const Table> table()
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    for (;;) {
        // Another thread is loading; the loop checks again after it ends, because that load may
        // have been overtaken or followed by a new loader.
        if (s.loading) {
            s.loadEnded.wait(&s.mutex);
            continue;
        }
        if (!s.loader)
            return s.table;
        // Taking the loader out before unlocking means a later caller sees no loader and is not
        // sent to run it a second time. A load that throws is therefore not retried, and the table
        // it would have replaced stays.
        const std::function<QList<ZoneRanges>()> loader = std::exchange(s.loader, {});
        const uint64_t generation = s.generation;
        s.loading = true;
        lock.unlock();
        std::shared_ptr<const Table> next;
        try {
            next = compile(loader());
        } catch (...) {
            // Waiters must be woken even on failure, or they would wait on loading forever.
            lock.relock();
            s.loading = false;
            s.loadEnded.wakeAll();
            throw;
        }
        lock.relock();
        s.loading = false;
        // The generation differs when setCountryZoneRanges or setZoneLoader ran during the load.
        // That replacement wins, and the compiled table is dropped with next.
        if (generation == s.generation)
            next = replace(s, std::move(next));
        s.loadEnded.wakeAll();
        // A replacement that came while the load ran may itself be a load.
        if (!s.loader) {
            // Holding the table before unlocking keeps the returned snapshot alive even if it is
            // replaced straight after.
            std::shared_ptr<const Table> current = s.table;
            lock.unlock();
            // Drops the replaced table here, outside the lock, so that freeing a large table does
            // not hold up other readers.
            next.reset();
            // The files' texts and the ranges read from them are gone: their
            // pages, in this worker's own heap, go back to the system rather
            // than staying in the agent's resident size.
            FreedMemory::release();
            return current;
        }
    }
}

QMutex& flagFoldersMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList& currentFlagFolders()
{
    // The folders searched before setFlagFolders is called, in the order they are tried.
    static QStringList folders{QStringLiteral("/usr/share/iso-flags-svg/country-4x3"),
                               QStringLiteral("/usr/share/flags/countries/16x11")};
    return folders;
}

// matchIP(address, line) is contains(network, address): the host bits of
// both are masked away, so a line such as "10.1.2.3/8" holds all of 10/8.
std::optional<Range> rangeOfNetwork(const std::optional<TLMatchIP::IPv4Network>& network)
{
    if (!network)
        return std::nullopt;
    const uint32_t mask = ntohl(network->mask);
    const uint32_t first = ntohl(network->address) & mask;
    return Range{first, first | ~mask};
}

// A code names a picture file only when it is letters alone: zone codes come
// from file names, and one such as "../x" must not reach outside the folders.
bool isPictureName(const QString& code)
{
    // Exactly two ASCII letters of either case; anything else, including a longer code, names no
    // picture.
    if (code.size() != 2)
        return false;
    for (const QChar c : code) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')))
            return false;
    }
    return true;
}

} // namespace

// An empty line is no range. Other lines go through the same network parsing as setCountryZones,
// so both read a line alike.
std::optional<Range> rangeOfLine(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return std::nullopt;
    return rangeOfNetwork(TLMatchIP::ipv4Network(utf8));
}

// Calling table() runs a pending loader, so this can block while the zones load. A table with
// codes but no usable ranges still counts as having zones.
bool hasZones()
{
    return !table()->codes.isEmpty();
}

std::optional<QString> findCountryOfAddress(const QString& address, const TLMatchIP&)
{
    const std::shared_ptr<const Table> current = table();
    if (current->starts.empty())
        return std::nullopt;
    const std::optional<uint32_t> value = TLMatchIP::ipv4Address(address);
    if (!value)
        return std::nullopt;
    // upper_bound finds the first run starting above the address; the run just before it holds the
    // address. Begin means the address lies below every run.
    const auto after = std::upper_bound(current->starts.begin(), current->starts.end(), ntohl(*value));
    if (after == current->starts.begin())
        return std::nullopt;
    const uint32_t owner = current->owners[size_t(after - current->starts.begin() - 1)];
    if (owner == kNoZone)
        return std::nullopt;
    return current->codes.at(owner);
}

QStringList countriesOfAddress(const QString& address, const TLMatchIP&)
{
    const std::shared_ptr<const Table> current = table();
    const std::optional<uint32_t> value = TLMatchIP::ipv4Address(address);
    if (!value || current->starts.empty())
        return {};
    const uint32_t host = ntohl(*value);
    // Without overlaps each address has at most one zone, so the run search gives the whole
    // answer.
    if (current->overlapping.empty()) {
        const auto after = std::upper_bound(current->starts.begin(), current->starts.end(), host);
        if (after == current->starts.begin())
            return {};
        const uint32_t owner = current->owners[size_t(after - current->starts.begin() - 1)];
        return owner == kNoZone ? QStringList() : QStringList{current->codes.at(owner)};
    }
    // Overlaps never come from the files the build makes: a walk of the ranges
    // that start at or before the address is good enough for them.
    std::set<uint32_t> holders;
    // overlapping is sorted by first address, so the walk stops at the first range starting above
    // the address.
    for (const auto& [range, zone] : current->overlapping) {
        if (range.first > host)
            break;
        if (range.last >= host)
            holders.insert(zone);
    }
    // The set yields zone indexes in ascending order, so the codes come in table order, each once.
    QStringList codes;
    for (const uint32_t zone : holders)
        codes.append(current->codes.at(zone));
    return codes;
}

// Rebuilds ranges from the runs, not from what was given. Adjacent ranges of one zone come back
// merged, and where zones overlap, each address is listed only under its owner. Every code is
// listed, even one with no range.
QList<ZoneRanges> countryZones()
{
    const std::shared_ptr<const Table> current = table();
    QList<ZoneRanges> zones;
    zones.reserve(current->codes.size());
    for (const QString& code : current->codes)
        zones.append({code, {}});
    for (size_t i = 0; i < current->starts.size(); ++i) {
        const uint32_t owner = current->owners[i];
        if (owner == kNoZone)
            continue;
        // The last run has no following start, so it reaches UINT32_MAX; compile leaves it
        // unclosed only when its range already ends there.
        const uint32_t last = i + 1 < current->starts.size() ? current->starts[i + 1] - 1 : UINT32_MAX;
        zones[owner].ranges.push_back({current->starts[i], last});
    }
    return zones;
}

std::optional<QString> countryName(const QString& code)
{
    const auto& names = countryNames();
    // The table's keys are upper case, so "de" and "DE" find the same name.
    const auto found = names.constFind(code.toUpper());
    if (found == names.constEnd())
        return std::nullopt;
    return found.value();
}

// Gives the first existing file found, trying the folders in order and, within each, .svg before
// .png. The result is empty when the code is not two letters or no file exists.
QString flagImagePath(const QString& code)
{
    if (!isPictureName(code))
        return {};
    const QString name = code.toLower();
    for (const QString& folder : flagFolders()) {
        for (const char* suffix : {".svg", ".png"}) {
            const QString path = folder + QLatin1Char('/') + name + QLatin1String(suffix);
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return {};
}

void setCountryZoneRanges(const QList<ZoneRanges>& zones)
{
    // Compiling before taking the lock keeps readers from waiting on a long compile.
    std::shared_ptr<const Table> next = compile(zones);
    State& s = state();
    QMutexLocker lock(&s.mutex);
    // The bump discards a load already running, and clearing the loader keeps a pending one from
    // running over these zones.
    ++s.generation;
    s.loader = {};
    // next now holds the old table, which is freed when the function returns, after the unlock.
    next = replace(s, std::move(next));
    lock.unlock();
}

// Lines that are empty or do not parse as an IPv4 network are skipped. A zone left with no range
// still keeps its code.
void setCountryZones(const Zones& zones)
{
    QList<ZoneRanges> ranges;
    ranges.reserve(zones.size());
    for (const Zone& zone : zones) {
        ZoneRanges& entry = ranges.emplace_back(ZoneRanges{zone.code, {}});
        for (const QString& line : zone.lines)
            if (!line.isEmpty())
                if (const std::optional<Range> range = rangeOfNetwork(TLMatchIP::ipv4Network(line)))
                    entry.ranges.push_back(*range);
    }
    setCountryZoneRanges(ranges);
}

// The table is emptied at once, and lookups made before the load finds nothing there. The loader
// itself runs only on the next read or loadZones, on that caller's thread.
void setZoneLoader(std::function<QList<ZoneRanges>()> loader)
{
    std::shared_ptr<const Table> empty = std::make_shared<const Table>();
    State& s = state();
    QMutexLocker lock(&s.mutex);
    ++s.generation;
    s.loader = std::move(loader);
    empty = replace(s, std::move(empty));
    lock.unlock();
}

void loadZones()
{
    // Runs a pending loader now, on the calling thread, so that later lookups need not wait for
    // it.
    table();
}

const QHash<QString, QString>& countryNames()
{
    // Built once, on first use; the initialisation of a function-local static is thread-safe, so
    // concurrent first callers share one table.
    static const QHash<QString, QString> names = [] {
        static const std::pair<const char*, const char*> rows[] = {
            {"AD", "Andorra"},
            {"AE", "United Arab Emirates"},
            {"AF", "Afghanistan"},
            {"AG", "Antigua and Barbuda"},
            {"AI", "Anguilla"},
            {"AL", "Albania"},
            {"AM", "Armenia"},
            {"AO", "Angola"},
            {"AP", "Asia Pacific"},
            {"AQ", "Antarctica"},
            {"AR", "Argentina"},
            {"AS", "American Samoa"},
            {"AT", "Austria"},
            {"AU", "Australia"},
            {"AW", "Aruba"},
            {"AX", "Aland Islands"},
            {"AZ", "Azerbaijan"},
            {"BA", "Bosnia and Herzegovina"},
            {"BB", "Barbados"},
            {"BD", "Bangladesh"},
            {"BE", "Belgium"},
            {"BF", "Burkina Faso"},
            {"BG", "Bulgaria"},
            {"BH", "Bahrain"},
            {"BI", "Burundi"},
            {"BJ", "Benin"},
            {"BL", "Saint Barthelemy"},
            {"BM", "Bermuda"},
            {"BN", "Brunei Darussalam"},
            {"BO", "Bolivia"},
            {"BQ", "Bonaire"},
            {"BR", "Brazil"},
            {"BS", "Bahamas"},
            {"BT", "Bhutan"},
            {"BV", "Bouvet Island"},
            {"BW", "Botswana"},
            {"BY", "Belarus"},
            {"BZ", "Belize"},
            {"CA", "Canada"},
            {"CC", "Cocos Islands"},
            {"CD", "Congo DPR"},
            {"CF", "Central African Republic"},
            {"CG", "Congo"},
            {"CH", "Switzerland"},
            {"CI", "Cote d Ivoire"},
            {"CK", "Cook Islands"},
            {"CL", "Chile"},
            {"CM", "Cameroon"},
            {"CN", "China"},
            {"CO", "Colombia"},
            {"CR", "Costa Rica"},
            {"CU", "Cuba"},
            {"CV", "Cape Verde"},
            {"CW", "Curacao"},
            {"CX", "Christmas Island"},
            {"CY", "Cyprus"},
            {"CZ", "Czech Republic"},
            {"DE", "Germany"},
            {"DJ", "Djibouti"},
            {"DK", "Denmark"},
            {"DM", "Dominica"},
            {"DO", "Dominican Republic"},
            {"DZ", "Algeria"},
            {"EC", "Ecuador"},
            {"EE", "Estonia"},
            {"EG", "Egypt"},
            {"EH", "Western Sahara"},
            {"ER", "Eritrea"},
            {"ES", "Spain"},
            {"ET", "Ethiopia"},
            {"EU", "European Union"},
            {"FI", "Finland"},
            {"FJ", "Fiji"},
            {"FK", "Falkland Islands Malvinas"},
            {"FM", "Micronesia"},
            {"FO", "Faroe Islands"},
            {"FR", "France"},
            {"GA", "Gabon"},
            {"GB", "United Kingdom"},
            {"GD", "Grenada"},
            {"GE", "Georgia"},
            {"GF", "French Guiana"},
            {"GG", "Guernsey"},
            {"GH", "Ghana"},
            {"GI", "Gibraltar"},
            {"GL", "Greenland"},
            {"GM", "Gambia"},
            {"GN", "Guinea"},
            {"GP", "Guadeloupe"},
            {"GQ", "Equatorial Guinea"},
            {"GR", "Greece"},
            {"GS", "South Georgia South Sandwich"},
            {"GT", "Guatemala"},
            {"GU", "Guam"},
            {"GW", "Guinea-Bissau"},
            {"GY", "Guyana"},
            {"HK", "Hong Kong"},
            {"HM", "Heard Island McDonald Islands"},
            {"HN", "Honduras"},
            {"HR", "Croatia"},
            {"HT", "Haiti"},
            {"HU", "Hungary"},
            {"ID", "Indonesia"},
            {"IE", "Ireland"},
            {"IL", "Israel"},
            {"IM", "Isle of Man"},
            {"IN", "India"},
            {"IO", "British Indian Ocean Territory"},
            {"IQ", "Iraq"},
            {"IR", "Iran"},
            {"IS", "Iceland"},
            {"IT", "Italy"},
            {"JE", "Jersey"},
            {"JM", "Jamaica"},
            {"JO", "Jordan"},
            {"JP", "Japan"},
            {"KE", "Kenya"},
            {"KG", "Kyrgyzstan"},
            {"KH", "Cambodia"},
            {"KI", "Kiribati"},
            {"KM", "Comoros"},
            {"KN", "Saint Kitts and Nevis"},
            {"KP", "Korea DPR"},
            {"KR", "Korea"},
            {"KW", "Kuwait"},
            {"KY", "Cayman Islands"},
            {"KZ", "Kazakhstan"},
            {"LA", "Laos"},
            {"LB", "Lebanon"},
            {"LC", "Saint Lucia"},
            {"LI", "Liechtenstein"},
            {"LK", "Sri Lanka"},
            {"LR", "Liberia"},
            {"LS", "Lesotho"},
            {"LT", "Lithuania"},
            {"LU", "Luxembourg"},
            {"LV", "Latvia"},
            {"LY", "Libya"},
            {"MA", "Morocco"},
            {"MC", "Monaco"},
            {"MD", "Moldova"},
            {"ME", "Montenegro"},
            {"MF", "Saint Martin FR"},
            {"MG", "Madagascar"},
            {"MH", "Marshall Islands"},
            {"MK", "Macedonia"},
            {"ML", "Mali"},
            {"MM", "Myanmar"},
            {"MN", "Mongolia"},
            {"MO", "Macao"},
            {"MP", "Northern Mariana Islands"},
            {"MQ", "Martinique"},
            {"MR", "Mauritania"},
            {"MS", "Montserrat"},
            {"MT", "Malta"},
            {"MU", "Mauritius"},
            {"MV", "Maldives"},
            {"MW", "Malawi"},
            {"MX", "Mexico"},
            {"MY", "Malaysia"},
            {"MZ", "Mozambique"},
            {"NA", "Namibia"},
            {"NC", "New Caledonia"},
            {"NE", "Niger"},
            {"NF", "Norfolk Island"},
            {"NG", "Nigeria"},
            {"NI", "Nicaragua"},
            {"NL", "Netherlands"},
            {"NO", "Norway"},
            {"NP", "Nepal"},
            {"NR", "Nauru"},
            {"NU", "Niue"},
            {"NZ", "New Zealand"},
            {"OM", "Oman"},
            {"PA", "Panama"},
            {"PE", "Peru"},
            {"PF", "French Polynesia"},
            {"PG", "Papua New Guinea"},
            {"PH", "Philippines"},
            {"PK", "Pakistan"},
            {"PL", "Poland"},
            {"PM", "Saint Pierre Miquelon"},
            {"PN", "Pitcairn"},
            {"PR", "Puerto Rico"},
            {"PS", "Palestine"},
            {"PT", "Portugal"},
            {"PW", "Palau"},
            {"PY", "Paraguay"},
            {"QA", "Qatar"},
            {"RE", "Reunion"},
            {"RO", "Romania"},
            {"RS", "Serbia"},
            {"RU", "Russia"},
            {"RW", "Rwanda"},
            {"SA", "Saudi Arabia"},
            {"SB", "Solomon Islands"},
            {"SC", "Seychelles"},
            {"SD", "Sudan"},
            {"SE", "Sweden"},
            {"SG", "Singapore"},
            {"SH", "Saint Helena"},
            {"SI", "Slovenia"},
            {"SJ", "Svalbard Jan Mayen"},
            {"SK", "Slovakia"},
            {"SL", "Sierra Leone"},
            {"SM", "San Marino"},
            {"SN", "Senegal"},
            {"SO", "Somalia"},
            {"SR", "Suriname"},
            {"SS", "South Sudan"},
            {"ST", "Sao Tome Principe"},
            {"SV", "El Salvador"},
            {"SX", "Sint Maarten NL"},
            {"SY", "Syria"},
            {"SZ", "Swaziland"},
            {"TC", "Turks and Caicos"},
            {"TD", "Chad"},
            {"TF", "French Southern Territories"},
            {"TG", "Togo"},
            {"TH", "Thailand"},
            {"TJ", "Tajikistan"},
            {"TK", "Tokelau"},
            {"TL", "Timor-Leste"},
            {"TM", "Turkmenistan"},
            {"TN", "Tunisia"},
            {"TO", "Tonga"},
            {"TR", "Turkey"},
            {"TT", "Trinidad and Tobago"},
            {"TV", "Tuvalu"},
            {"TW", "Taiwan"},
            {"TZ", "Tanzania"},
            {"UA", "Ukraine"},
            {"UG", "Uganda"},
            {"UM", "United States Islands"},
            {"US", "United States"},
            {"UY", "Uruguay"},
            {"UZ", "Uzbekistan"},
            {"VA", "Vatican City"},
            {"VC", "Saint Vincent"},
            {"VE", "Venezuela"},
            {"VG", "Virgin Islands UK"},
            {"VI", "Virgin Islands US"},
            {"VN", "Viet Nam"},
            {"VU", "Vanuatu"},
            {"WF", "Wallis and Futuna"},
            {"WS", "Samoa"},
            {"YE", "Yemen"},
            {"YT", "Mayotte"},
            {"ZA", "South Africa"},
            {"ZM", "Zambia"},
            {"ZW", "Zimbabwe"},
            {"ZZ", "Unknown"},
        };
        QHash<QString, QString> table;
        table.reserve(qsizetype(std::size(rows)));
        for (const auto& [code, name] : rows)
            table.insert(QString::fromLatin1(code), QString::fromLatin1(name));
        return table;
    }();
    return names;
}

QStringList flagFolders()
{
    QMutexLocker lock(&flagFoldersMutex());
    // Returns a copy taken under the lock, so callers such as flagImagePath iterate it while
    // setFlagFolders may run.
    return currentFlagFolders();
}

void setFlagFolders(const QStringList& folders)
{
    QMutexLocker lock(&flagFoldersMutex());
    // Replaces the whole list; an empty list makes flagImagePath find nothing.
    currentFlagFolders() = folders;
}

} // namespace PACountryTable
