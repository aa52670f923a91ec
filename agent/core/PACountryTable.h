#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TLMatchIP;

// The country zones and names that the alert and the connections window use
// to place an IPv4 address. The zones come from their files once, off the
// main thread and after the agent has started answering (see
// setZoneLoader); only read afterwards, from any thread, without a lock.
namespace PACountryTable {

// One zone as its file gives it: a code as spelled in its zone file's name,
// and the file's lines in order (a final line feed gives a final empty line).
// Tests and benchmarks fill the table with these.
struct Zone
{
    QString code;
    QStringList lines;
};
using Zones = QList<Zone>;

// Addresses first..last, both included, in host order.
struct Range
{
    uint32_t first = 0;
    uint32_t last = 0;
    friend bool operator==(const Range&, const Range&) = default;
};
// One zone as the table takes it: its code, and the addresses of its lines
// that name an IPv4 network, in any order, overlapping or not.
struct ZoneRanges
{
    QString code;
    std::vector<Range> ranges;
};

// The addresses of the network a zone line names, read as TLMatchIP::matchIP
// reads a network ("a.b.c.d/len", the address's host bits ignored); none for
// a line that is empty or no IPv4 network, which matches nothing.
std::optional<Range> rangeOfLine(QByteArrayView utf8);

// Zones may wait for a loader; these three wait until it has run (see
// setZoneLoader), so a worker thread may ask before the load has ended and
// still get the country the zones give. The main thread never asks.
//
// countryZones holds at least one country.
bool hasZones();
// The code (as spelled in its zone file's name) of the first zone, in table
// order, one of whose lines contains the address.
std::optional<QString> findCountryOfAddress(const QString& address, const TLMatchIP& matcher);
// The codes of every zone one of whose lines contains the address, in table
// order; empty for an address that is not IPv4.
QStringList countriesOfAddress(const QString& address, const TLMatchIP& matcher);
// Per code in table order, the addresses the table answers it for, joined
// where they touch: a code hidden behind an earlier zone keeps only what
// shows. For tests and tools; the search never makes it.
QList<ZoneRanges> countryZones();

// countryNames at the code in upper case; none when the table lacks it.
std::optional<QString> countryName(const QString& code);
// The flag picture's file for a zone code; empty when there is none.
QString flagImagePath(const QString& code);

// Replace the zones whole, at once: the loader with the ranges it read,
// tests with lines. A pending loader is dropped.
void setCountryZoneRanges(const QList<ZoneRanges>& zones);
void setCountryZones(const Zones& zones);
// Empties the table and names the function that fills it: it runs once, on
// the first thread that calls loadZones() or one of the readers above, and
// its zones replace the table. Readers that come while it runs wait for it.
void setZoneLoader(std::function<QList<ZoneRanges>()> loader);
// Runs a pending loader now, on this thread, or waits for the one running.
void loadZones();

// countryNames: upper-case code to English name, 252 entries.
const QHash<QString, QString>& countryNames();

// Where flag pictures are looked for, in order: folders of "<code>.svg" or
// "<code>.png" files named in lower case. By default those of Debian's flag
// packages; tests point elsewhere.
QStringList flagFolders();
void setFlagFolders(const QStringList& folders);

} // namespace PACountryTable
