/*
 * Tests ManualPageShape::tooCostly, which scans page text, either HTML or plain, and returns an
 * empty string when the page may be laid out, or otherwise a refusal sentence. Each case names the
 * word that the sentence must contain. Inputs are built from the class's own constants
 * (kDeepestTables, kDeepestNesting, kMostElements, kCostOfARow, kLongestWord), so each bound is
 * tried at its value and one past it. Other inputs are HTML spellings that a naive scan could
 * over- or under-count.
 */
#include "core/ManualPageShape.h"

#include <gtest/gtest.h>

namespace {

// Wraps QString::repeated so that nested inputs read as calls.
QString repeated(const QString& part, int times)
{
    return part.repeated(times);
}

// Pages at and past each bound, and the spellings of HTML that a scan could
// take for deeper, longer or larger than they are: ends left out, tags in
// comments, scripts and quoted values, runs of spaces, preformatted lines.
TEST(ManualPageShapeTest, EachBoundTakesWhatIsWithinItAndNoMore)
{
    using Shape = ManualPageShape;
    const QString word = QStringLiteral("x");
    // nested("<div>", "</div>", 3) gives "<div><div><div>x</div></div></div>". With an empty
    // close, the opening tags are left unended.
    const auto nested = [](const char* open, const char* close, int depth) {
        return repeated(QString::fromLatin1(open), depth) + QStringLiteral("x") +
               repeated(QString::fromLatin1(close), depth);
    };
    // Worked bounds from the table: 7000 "word " (35000 chars) in one paragraph is refused, while
    // 30 paragraphs of 2000 words (10000 chars each) pass, so the paragraph limit applies to each
    // paragraph alone. A <br> does not end a paragraph. kMostElements / kCostOfARow list items are
    // refused, so each item is weighed as kCostOfARow elements. Inside kDeepestTables nested
    // tables, 8 paragraphs of 200 words (8000 chars) pass but 9 (9000 chars) are refused, while
    // 120000 chars in a single table pass, so text is weighed by the depth of the tables around
    // it.
    const struct
    {
        const char* name;
        QString text;
        bool html;
        // Unended tags such as <li>, <p>, <td> and <tr> must not pile up depth, and end tags with
        // no opening must not drive it below zero.
        const char* refusal; // a word of the sentence; empty: laid out
    } cases[] = {
        {"a plain page", QStringLiteral("<h1>Help</h1><p>Some <b>words</b>.</p>"), true, ""},
        {"tables at the bound", nested("<table><tr><td>", "</td></tr></table>", Shape::kDeepestTables), true,
         ""},
        {"tables past it", nested("<table><tr><td>", "</td></tr></table>", Shape::kDeepestTables + 1), true,
         "tables"},
        {"tables side by side", repeated(QStringLiteral("<table><tr><td>a</td></tr></table>"), 200), true,
         ""},
        {"blocks at the bound", nested("<div>", "</div>", Shape::kDeepestNesting), true, ""},
        {"blocks past it", nested("<div>", "</div>", Shape::kDeepestNesting + 1), true, "nests"},
        {"bold past it, never ended", repeated(QStringLiteral("<b>"), Shape::kDeepestNesting + 1), true,
         "nests"},
        {"list items without their ends",
         QStringLiteral("<ul>") + repeated(QStringLiteral("<li>item<p>more"), 400) + QStringLiteral("</ul>"),
         true, ""},
        {"cells and rows without their ends",
         QStringLiteral("<table>") + repeated(QStringLiteral("<tr><td>a<th>b"), 300) +
             QStringLiteral("</table>"),
         true, ""},
        {"paragraphs without their ends", repeated(QStringLiteral("<p>text"), 3000), true, ""},
        {"ends of what never began", repeated(QStringLiteral("</div></table>"), 3000), true, ""},
        {"too many elements", repeated(QStringLiteral("<p>a</p>"), Shape::kMostElements + 1), true,
         "elements"},
        {"too many list items",
         QStringLiteral("<ol>") +
             repeated(QStringLiteral("<li>a"), Shape::kMostElements / Shape::kCostOfARow) +
             QStringLiteral("</ol>"),
         true, "elements"},
        {"a word at the bound",
         QStringLiteral("<p>") + repeated(word, Shape::kLongestWord) + QStringLiteral("</p>"), true, ""},
        {"a word past it", QStringLiteral("<p>") + repeated(word, Shape::kLongestWord + 1), true, "word"},
        {"a word past it across inline tags",
         QStringLiteral("<p>") + repeated(word, Shape::kLongestWord) + QStringLiteral("<b>x</b>"), true,
         "word"},
        {"two words parted by a block",
         repeated(word, Shape::kLongestWord) + QStringLiteral("<div>") + repeated(word, Shape::kLongestWord),
         true, ""},
        {"a word in a line of plain text", repeated(word, Shape::kLongestWord + 1), false, "word"},
        {"a paragraph past the bound", QStringLiteral("<p>") + repeated(QStringLiteral("word "), 7000), true,
         "paragraph"},
        {"a paragraph past it across line breaks",
         QStringLiteral("<p>") + repeated(QStringLiteral("three words<br>"), 3000), true, "paragraph"},
        {"paragraphs within the bound",
         repeated(QStringLiteral("<p>") + repeated(QStringLiteral("word "), 2000), 30), true, ""},
        {"a run of spaces", QStringLiteral("<p>a") + QString(200000, u' ') + QStringLiteral("b</p>"), true,
         ""},
        {"preformatted lines",
         QStringLiteral("<pre>") + repeated(repeated(QStringLiteral("ab "), 30) + u'\n', 2000) +
             QStringLiteral("</pre>"),
         true, ""},
        {"lines of plain text", repeated(repeated(QStringLiteral("ab "), 30) + u'\n', 2000), false, ""},
        {"a line of plain text past the bound", repeated(QStringLiteral("ab "), 20000), false, "paragraph"},
        {"text within one table",
         nested("<table><tr><td>", "</td></tr></table>", 1)
             .replace(QStringLiteral("x"),
                      repeated(QStringLiteral("<p>") + repeated(QStringLiteral("word "), 200), 120)),
         true, ""},
        {"text within tables as deep as they may be",
         nested("<table><tr><td>", "</td></tr></table>", Shape::kDeepestTables)
             .replace(QStringLiteral("x"),
                      repeated(QStringLiteral("<p>") + repeated(QStringLiteral("word "), 200), 8)),
         true, ""},
        {"more text within them",
         nested("<table><tr><td>", "</td></tr></table>", Shape::kDeepestTables)
             .replace(QStringLiteral("x"),
                      repeated(QStringLiteral("<p>") + repeated(QStringLiteral("word "), 200), 9)),
         true, "text"},
        {"text within tables, each doubling it",
         nested("<table><tr><td>", "</td></tr></table>", Shape::kDeepestTables)
             .replace(QStringLiteral("x"),
                      repeated(QStringLiteral("<p>") + repeated(QStringLiteral("word "), 200), 250)),
         true, "text"},
        {"tags in a comment",
         QStringLiteral("<!--") + nested("<div>", "", 100) + QStringLiteral("-->") +
             QStringLiteral("<p>after</p>"),
         true, ""},
        {"tags in a script and a style",
         QStringLiteral("<script>") + nested("<div>", "", 100) + QStringLiteral("</SCRIPT><style>") +
             repeated(word, Shape::kLongestWord * 2) + QStringLiteral("</style>"),
         true, ""},
        {"a quoted '>' in a value", nested("<div title=\"a>b\">", "</div>", Shape::kDeepestNesting), true,
         ""},
        {"a '<' that begins no tag",
         QStringLiteral("<p>1 < 2 and 3 <= 4</p>") + nested("<div>", "</div>", 30), true, ""},
        {"a tag never closed", QStringLiteral("<p>text <img src=\"a.png\""), true, ""},
        {"a quote inside an unquoted value",
         QStringLiteral("<img src=don't.png>") + nested("<table><tr><td>", "</td></tr></table>", 20), true,
         "tables"},
        {"a quote inside a name",
         QStringLiteral("<p x'>") + nested("<table><tr><td>", "</td></tr></table>", 20), true, "tables"},
        {"a quoted value after spaces", nested("<div title = 'a>b'>", "</div>", Shape::kDeepestNesting), true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The html flag chooses the plain-text cases, where a word or a line with no markup is
        // measured directly.
        const QString refusal = ManualPageShape::tooCostly(c.text, c.html);
        // An empty refusal word in the table means the page is expected to be accepted. In that
        // case, any refusal sentence is printed to show why it was refused.
        if (*c.refusal == 0)
            EXPECT_TRUE(refusal.isEmpty()) << qPrintable(refusal);
        else
            EXPECT_TRUE(refusal.contains(QLatin1String(c.refusal))) << qPrintable(refusal);
    }
}

} // namespace
