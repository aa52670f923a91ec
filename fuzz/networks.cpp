// The address and network texts the rules, the alerts and the zone files
// hold: IPv4 and IPv6 addresses, networks in CIDR form, ports and port
// numbers. Input: an address, then optionally a NUL and a network.

#include "FuzzCheck.h"
#include "core/PAMatchStrings.h"
#include "core/PARange.h"
#include "core/TLMatchIP.h"
#include "core/TLValidateIP.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray addressBytes = nul < 0 ? bytes : bytes.left(nul);
    const QByteArray networkBytes = nul < 0 ? bytes : bytes.mid(nul + 1);
    const QString address = QString::fromUtf8(addressBytes);
    const QString network = QString::fromUtf8(networkBytes);

    const TLMatchIP matcher;
    const bool valid = TLValidateIP().isValidIpAddress(address);
    const bool matched = matcher.matchIP(address, network);
    const bool matchedV6 = matcher.matchIPV6(address, network);
    (void)matcher.validateIPV4cidr(network);
    (void)matcher.validateIPV6cidr(network);

    // matchIP is its two readings, and both readings of a network agree.
    const std::optional<uint32_t> ipv4 = TLMatchIP::ipv4Address(address);
    const std::optional<TLMatchIP::IPv4Network> fromText = TLMatchIP::ipv4Network(network);
    const std::optional<TLMatchIP::IPv4Network> fromBytes =
        TLMatchIP::ipv4Network(QByteArrayView(networkBytes));
    FUZZ_CHECK(fromText.has_value() == fromBytes.has_value());
    if (fromText)
        FUZZ_CHECK(fromText->address == fromBytes->address && fromText->mask == fromBytes->mask);
    FUZZ_CHECK(matched == (ipv4 && fromText && TLMatchIP::contains(*fromText, *ipv4)));
    // The rules read an IPv4 address leniently ("80" is 0.0.0.80), as they
    // always have; the editors' check is the strict one.
    FUZZ_CHECK(!valid || address.contains(QLatin1Char(':')) || ipv4);
    FUZZ_CHECK(!matchedV6 || !address.isEmpty());
    // Every address lies in its own network of one.
    if (ipv4 && !address.contains(QLatin1Char('/')))
        FUZZ_CHECK(matcher.matchIP(address, address + QStringLiteral("/32")));
    if (valid && address.contains(QLatin1Char(':')))
        FUZZ_CHECK(matcher.matchIPV6(address, address) &&
                   matcher.matchIPV6(address, address + QStringLiteral("/128")));

    const std::optional<qint64> integer = PAMatchStrings::decimalInteger(address);
    if (integer) {
        bool ok = false;
        FUZZ_CHECK(address.toLongLong(&ok) == *integer && ok);
        (void)PAMatchStrings::portIsValid(QStringList{network}, *integer);
    }
    (void)PAMatchStrings::portRangeIsValid(QStringList{network}, address);
    PAMatchLists lists;
    PAMatchStrings::classifyMatch(address, lists);
    PAMatchStrings::classifyMatch(network, lists);

    bool isNumber = false;
    const double number = address.toDouble(&isNumber);
    if (isNumber)
        FUZZ_CHECK(!PARange::timerSeconds().contains(number) || number >= 0);
    return 0;
}
