// What a user types into an app's add popover, against the app's matches:
// the checker decides the kind, then the add step of that kind runs on the
// list as the rule editor runs it. Input: the text, then optionally a NUL
// and the matches, one a line (a configuration file may hold any).

#include "FuzzCheck.h"
#include "core/PAAppEntries.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    QStringList matches;
    if (nul >= 0)
        matches = QString::fromUtf8(bytes.mid(nul + 1)).split(QLatin1Char('\n'));

    const PAAppEntries::Decision decision = PAAppEntries::parseEntry(text, matches);
    FUZZ_CHECK((decision.kind == PAAppEntries::Kind::Nothing) == text.isEmpty());
    if (decision.kind == PAAppEntries::Kind::Duplicate)
        FUZZ_CHECK(matches.contains(QLatin1Char('@') + text) || matches.contains(QLatin1Char('#') + text));
    const QString prefix = PAAppEntries::prefixFor(qint64(size % 2));
    const qsizetype before = matches.size();
    PAAppEntries::Outcome outcome;
    switch (decision.kind) {
    case PAAppEntries::Kind::Subnet:
        outcome = PAAppEntries::addSubnet(matches, prefix, text);
        break;
    case PAAppEntries::Kind::Address:
        outcome = PAAppEntries::addAddress(matches, prefix, text);
        break;
    case PAAppEntries::Kind::Port:
        outcome = PAAppEntries::addPort(matches, prefix, text);
        break;
    case PAAppEntries::Kind::PortRange:
        outcome = PAAppEntries::addPortRange(matches, prefix, text);
        break;
    case PAAppEntries::Kind::HostName:
        outcome = PAAppEntries::addWildcard(matches, prefix, text);
        break;
    default:
        return 0;
    }
    // One entry at most, and only at the end.
    FUZZ_CHECK(matches.size() == before || matches.size() == before + 1);
    if (matches.size() == before + 1)
        FUZZ_CHECK(matches.last().startsWith(prefix) && matches.last().endsWith(text));
    PAAppEntries::addAddresses(matches, prefix, {text, text});
    (void)PAAppEntries::everyoneChange(qint64(size % 6) - 1, int(size % 3), matches);
    return 0;
}
