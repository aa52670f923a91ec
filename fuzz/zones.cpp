// The country zone files: the agent's table reads every line of every zone
// file as an IPv4 network, and the build's generator writes the networks that
// cover each country's address ranges. Input: the zone texts, one zone after
// each NUL; its first eight bytes are also one address range, first and last,
// for the generator.

#include "FuzzCheck.h"
#include "ZoneAggregator.h"
#include "core/PACountryTable.h"
#include "core/TLMatchIP.h"

#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

uint32_t ipv4Value(const std::string& text)
{
    const std::optional<uint32_t> value = TLMatchIP::ipv4Address(QString::fromStdString(text));
    FUZZ_CHECK(value.has_value());
    return qFromBigEndian(*value);
}

// The networks cover first..last exactly, in order and without overlap.
void checkBlocks(uint32_t first, uint32_t last)
{
    uint64_t next = first;
    for (const std::string& block : ZoneAggregator::cidrBlocks(first, last)) {
        const size_t slash = block.find('/');
        FUZZ_CHECK(slash != std::string::npos);
        const uint32_t start = ipv4Value(block.substr(0, slash));
        const int length = std::stoi(block.substr(slash + 1));
        FUZZ_CHECK(length >= 0 && length <= 32);
        FUZZ_CHECK(start == next);
        next = uint64_t(start) + (uint64_t(1) << (32 - length));
    }
    FUZZ_CHECK(next == uint64_t(last) + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // Each zone's lines, and the ranges the loader reads from them, one line
    // at a time as it reads a zone file.
    QList<QList<QByteArray>> lines;
    QList<PACountryTable::ZoneRanges> zones;
    int number = 0;
    for (const QByteArray& text : bytes.split('\0')) {
        PACountryTable::ZoneRanges& zone = zones.emplace_back();
        zone.code = QStringLiteral("z%1").arg(number++);
        // The loader leaves the zone of a file that is no UTF-8 text empty.
        lines.append(QUtf8StringView(text).isValidUtf8() ? text.split('\n') : QList<QByteArray>());
        for (const QByteArray& line : lines.last())
            if (const std::optional<PACountryTable::Range> range = PACountryTable::rangeOfLine(line))
                zone.ranges.push_back(*range);
    }
    PACountryTable::setCountryZoneRanges(zones);

    // The table answers as matching the address against each line in turn
    // would.
    const TLMatchIP matcher;
    for (const char* address : {"10.1.2.3", "0.0.0.0", "255.255.255.255", "192.168.1.1"}) {
        const QString text = QString::fromLatin1(address);
        std::optional<QString> expected;
        for (qsizetype zone = 0; zone < zones.size() && !expected; ++zone)
            for (const QByteArray& line : lines.at(zone))
                if (!line.isEmpty() && matcher.matchIP(text, QString::fromUtf8(line))) {
                    expected = zones.at(zone).code;
                    break;
                }
        FUZZ_CHECK(PACountryTable::findCountryOfAddress(text, matcher) == expected);
    }

    if (size >= 8) {
        uint32_t range[2];
        std::memcpy(range, data, sizeof range);
        const uint32_t first = std::min(range[0], range[1]);
        const uint32_t last = std::max(range[0], range[1]);
        checkBlocks(first, last);
        ZoneAggregator aggregator;
        aggregator.add(first, last, std::string(reinterpret_cast<const char*>(data) + 8, size >= 10 ? 2 : 0));
        for (const auto& [code, networks] : aggregator.zones())
            FUZZ_CHECK(ZoneAggregator::isCountryCode(code) && !networks.empty());
    }
    return 0;
}
