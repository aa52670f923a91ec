#pragma once

#include <QString>

// What makes a manual page costly to lay out, found by one pass over its
// text before it is given to the text layout, which would otherwise hold the
// main thread for as long as the page makes it: tables within tables double
// the work at each level, a long paragraph or an unbroken word grows it with
// the square of its length, and the parser walks every element's ancestors.
// The pass keeps only a stack of open elements no deeper than the bound, so
// it is linear in the page, and it errs towards counting more: an element
// whose end the page leaves out counts as open until an ancestor ends.
class ManualPageShape
{
public:
    // Elements open within each other, of any kind.
    static constexpr int kDeepestNesting = 32;
    // Tables within tables.
    static constexpr int kDeepestTables = 4;
    // Letters without a place to break the line.
    static constexpr int kLongestWord = 4096;
    // Letters of one paragraph (or line of plain text).
    static constexpr int kLongestParagraph = 32 * 1024;
    // Elements of the page; rows, cells and list items count as
    // kCostOfARow each, as laying them out costs as much.
    static constexpr int kMostElements = 5000;
    static constexpr int kCostOfARow = 5;
    // Letters within tables: what a table holds is laid out in full, and
    // about twice over for each table around it, so each letter counts one
    // less than 2 to the power of the tables around it.
    static constexpr qint64 kMostTableText = 128 * 1024;

    // Why `text` (HTML, or plain text when `html` is false) would cost too
    // much to lay out, in a sentence; empty when it may be laid out.
    static QString tooCostly(const QString& text, bool html);
};
