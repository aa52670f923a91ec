#pragma once

#include "core/PAManagedRecords.h"
#include "platform/ArrayController.h"

#include <QString>

#include <memory>
#include <optional>

// What the Global Rules editor decides without a window: which kind of rule
// a typed text is, and where a dragged rule lands. Main thread only, like the
// lists it works on.
class PAGlobalRules
{
public:
    // The PAManagedRecords type of a typed Global Rule: an IPv4 or IPv6
    // address (0), an IPv6 network (16), a port range "low:high" (3), a port
    // (2) or an IPv4 network "address/length" (1), tested in that order.
    // None for any other text (host names, wildcards, blanks around the
    // text, out-of-range numbers, an empty text): such a text is no rule.
    static std::optional<qint64> classifyGlobalRule(const QString& text);

    // The index at which the rule that stood at `from` lands when dropped at
    // row `dropRow` (0 to the number of rules: above the rule there, or at
    // the end). The drop row counts the dragged rule itself, which leaves its
    // place first.
    static int dropTarget(int from, int dropRow);

    // Moves `rule`, wherever it stands now, to drop row `dropRow` through
    // `rules` (a drop row past the list's end is the end). False, and nothing
    // changes, when the rule is no longer in the list.
    static bool moveGlobalRule(ArrayController<PAManagedRecords>& rules,
                               const std::shared_ptr<PAManagedRecords>& rule, int dropRow);
};
