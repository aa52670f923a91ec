/*
 * Turns an app's match strings into the rows of its rules popover and takes matches back out by
 * row. buildRecordTables sorts each match into eight lists with PAMatchStrings, then makes one
 * PARecord per match in a fixed order of kinds. Each row keeps its exact match text and the number
 * of earlier matches with that same text. removeMatchesOfRows counts the same way over the app's
 * list in order, so each row takes out its own match and no other copy.
 */
#include "ruleeditors/PARecord.h"

#include "core/PAMatchStrings.h"
#include "core/SharedState.h"
#include "platform/Resources.h"
#include "platform/SystemColors.h"

#include <QHash>
#include <QSet>

namespace {

QString withoutMarkers(QString text)
{
    // Removes the markers wherever they stand in the text, not only at the front.
    text.remove(QLatin1Char('@'));
    text.remove(QLatin1Char('#'));
    return text;
}

} // namespace

PARecord::PARecord(const QString& address, const QString& type, const QString& imageName, qint64 rule,
                   bool alertsEnabled)
    : recordAddress(withoutMarkers(address))
    , recordType(type)
    , recordImageName(imageName)
{
    // Only "Everyone" can be disabled, and only while alerts are off; every other row is enabled.
    recordIsEnabled = !(recordAddress == QLatin1String("Everyone") && !alertsEnabled);
    recordLabel = recordAddress;
    // isBlock() reads this prefix, so the rule value matters here only as zero or not.
    recordPrefix = rule != 0 ? QStringLiteral("#") : QStringLiteral("@");
}

void PARecord::displayIP()
{
    recordLabel = recordAddress;
}

void PARecord::prepareForDisplay()
{
    recordImage = Resources::image(recordImageName);
    // The rule picture and the red label both follow the prefix; a pass row's colour stays
    // invalid.
    recordRuleImage = isBlock() ? blockedUpImage() : passedUpImage();
    labelColor = isBlock() ? SystemColors::red() : QColor();
}

PARecord::List PARecord::buildRecordTables(const QStringList& matches, qint64 state, bool alertsEnabled)
{
    PAMatchLists lists;
    for (const QString& match : matches)
        PAMatchStrings::classifyMatch(match, lists);

    struct Kind
    {
        const QStringList* list;
        qint64 rule;
        const char* type;
        const char* image;
    };
    const Kind kinds[] = {
        {&lists.blockedAddresses, 1, "address", "icon_ip"},
        {&lists.passedAddresses, 0, "address", "icon_ip"},
        {&lists.blockedSubnets, 1, "subnet", "icon_subnet"},
        {&lists.passedSubnets, 0, "subnet", "icon_subnet"},
        {&lists.blockedPorts, 1, "port", "icon_port"},
        {&lists.passedPorts, 0, "port", "icon_port"},
        {&lists.blockedPortRanges, 1, "range", "icon_portrange"},
        {&lists.passedPortRanges, 0, "range", "icon_portrange"},
    };
    List rows;
    // One more slot for a possible "Everyone" row.
    rows.reserve(static_cast<size_t>(matches.size()) + 1);
    // Equal texts fall in one kind, whose list keeps the matches' order.
    QHash<QString, int> seen;
    for (const Kind& kind : kinds) {
        const bool range = qstrcmp(kind.type, "range") == 0;
        for (const QString& match : *kind.list) {
            QString shown = match;
            if (range)
                shown.remove(QStringLiteral("_range"));
            auto row = std::make_shared<PARecord>(shown, QLatin1String(kind.type), QLatin1String(kind.image),
                                                  kind.rule, alertsEnabled);
            row->recordMatch = match;
            // Counts run across all kinds per text. Example: matches "@a", "#b", "@a" give the two
            // "@a" rows occurrences 0 and 1, in list order.
            row->recordOccurrence = seen[match]++;
            rows.push_back(std::move(row));
        }
    }
    if (state >= 0 && state <= 3) {
        // States 0 and 2 give a pass row and 1 and 3 a block row; any other state gives no
        // "Everyone" row.
        const qint64 rule = state == 0 || state == 2 ? 0 : 1;
        rows.push_back(std::make_shared<PARecord>(QStringLiteral("Everyone"), QStringLiteral("Everyone"),
                                                  QStringLiteral("grp_everyone"), rule, alertsEnabled));
    }
    return rows;
}

bool PARecord::removeMatchesOfRows(QStringList& matches, const List& rows)
{
    QSet<std::pair<QString, int>> chosen;
    for (const auto& row : rows)
        if (!row->isEveryone())
            chosen.insert({row->recordMatch, row->recordOccurrence});
    if (chosen.isEmpty())
        return false;
    QHash<QString, int> seen;
    const qsizetype before = matches.size();
    // seen counts each text in list order, so the n-th copy is tested with occurrence n. Example:
    // "@a", "@a" with the row ("@a", 1) removes only the second.
    matches.removeIf([&](const QString& match) { return chosen.contains({match, seen[match]++}); });
    // Nothing matched, for example after the list changed, gives false.
    return matches.size() != before;
}
