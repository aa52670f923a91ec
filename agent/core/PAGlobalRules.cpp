/*
 * Decides which kind of Global Rule a typed text is, and moves a dragged rule to its drop row.
 * classifyGlobalRule tries each kind in a fixed order, so an IPv6 address, which holds colons, is
 * taken before the port-range test sees it.
 */
#include "core/PAGlobalRules.h"

#include "core/PAMatchStrings.h"
#include "core/TLMatchIP.h"
#include "core/TLValidateIP.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr qint64 kLowestPort = 1;
constexpr qint64 kHighestPort = 65535;
constexpr qint64 kLongestIPv4Prefix = 32;

bool isPort(const std::optional<qint64>& value)
{
    return value && *value >= kLowestPort && *value <= kHighestPort;
}

} // namespace

std::optional<qint64> PAGlobalRules::classifyGlobalRule(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (TLValidateIP().isValidIpAddress(text))
        return PAManagedRecords::Address;
    if (TLMatchIP().validateIPV6cidr(text))
        return PAManagedRecords::IPv6Network;
    // Two pieces, both ports, strictly rising: "1000:2000" is a range, while "80:80" and "1:2:3"
    // are none.
    if (text.contains(QLatin1Char(':'))) {
        const QStringList ports = text.split(QLatin1Char(':'));
        if (ports.size() != 2)
            return std::nullopt;
        const std::optional<qint64> low = PAMatchStrings::decimalInteger(ports.at(0));
        const std::optional<qint64> high = PAMatchStrings::decimalInteger(ports.at(1));
        if (isPort(low) && isPort(high) && *low < *high)
            return PAManagedRecords::PortRange;
        return std::nullopt;
    }
    // With neither ':' nor '/', the whole text must be a port: "443" is Port, "70000" is none.
    if (!text.contains(QLatin1Char('/')))
        return isPort(PAMatchStrings::decimalInteger(text)) ? std::optional<qint64>(PAManagedRecords::Port)
                                                            : std::nullopt;
    // Exactly an address and a length: a third piece ("10.0.0.0/8/x") would
    // go to the firewall as a network it might read as something else.
    const QStringList pieces = text.split(QLatin1Char('/'));
    if (pieces.size() != 2 || !TLValidateIP().isValidIpAddress(pieces.at(0)))
        return std::nullopt;
    const std::optional<qint64> length = PAMatchStrings::decimalInteger(pieces.at(1));
    // A valid address with length 33 is none; 0 through 32 make a network.
    if (length && *length >= 0 && *length <= kLongestIPv4Prefix)
        return PAManagedRecords::IPv4Network;
    return std::nullopt;
}

int PAGlobalRules::dropTarget(int from, int dropRow)
{
    // Moving down loses one row to the rule's own removal: from 2 dropped at row 5 lands at 4;
    // from 5 dropped at row 2 lands at 2.
    return from < dropRow ? dropRow - 1 : dropRow;
}

bool PAGlobalRules::moveGlobalRule(ArrayController<PAManagedRecords>& rules,
                                   const std::shared_ptr<PAManagedRecords>& rule, int dropRow)
{
    const auto& arranged = rules.arrangedObjects();
    const auto found = std::find(arranged.begin(), arranged.end(), rule);
    if (!rule || found == arranged.end())
        return false;
    const int from = static_cast<int>(found - arranged.begin());
    const int count = rules.arrangedCount();
    // The list may have become shorter since the drop was made.
    const int target = std::clamp(dropTarget(from, std::clamp(dropRow, 0, count)), 0, count - 1);
    // Removal comes first, so target indexes the list without the rule, as dropTarget assumes.
    rules.removeObject(rule);
    rules.insertObject(rule, target);
    return true;
}
