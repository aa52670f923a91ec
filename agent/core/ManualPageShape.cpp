#include "core/ManualPageShape.h"

#include <QList>
#include <QSet>

#include <algorithm>

namespace {

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r' || c == u'\f';
}

bool isNameLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Elements that never hold others.
const QSet<QString>& voidElements()
{
    static const QSet<QString> names{
        QStringLiteral("area"),  QStringLiteral("base"), QStringLiteral("br"),      QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),   QStringLiteral("img"),     QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"), QStringLiteral("param"),   QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),  QStringLiteral("!doctype")};
    return names;
}

// Elements within a line: the word and the paragraph go on across them.
const QSet<QString>& inlineElements()
{
    static const QSet<QString> names{
        QStringLiteral("a"),      QStringLiteral("abbr"),   QStringLiteral("b"),     QStringLiteral("big"),
        QStringLiteral("cite"),   QStringLiteral("code"),   QStringLiteral("del"),   QStringLiteral("dfn"),
        QStringLiteral("em"),     QStringLiteral("font"),   QStringLiteral("i"),     QStringLiteral("img"),
        QStringLiteral("ins"),    QStringLiteral("kbd"),    QStringLiteral("nobr"),  QStringLiteral("q"),
        QStringLiteral("s"),      QStringLiteral("samp"),   QStringLiteral("small"), QStringLiteral("span"),
        QStringLiteral("strike"), QStringLiteral("strong"), QStringLiteral("sub"),   QStringLiteral("sup"),
        QStringLiteral("tt"),     QStringLiteral("u"),      QStringLiteral("var")};
    return names;
}

// Elements whose text is not shown as words.
const QSet<QString>& rawTextElements()
{
    static const QSet<QString> names{QStringLiteral("script"), QStringLiteral("style"),
                                     QStringLiteral("title"), QStringLiteral("textarea")};
    return names;
}

bool isRow(const QString& name)
{
    return name == QLatin1String("tr") || name == QLatin1String("td") || name == QLatin1String("th") ||
           name == QLatin1String("li") || name == QLatin1String("dt") || name == QLatin1String("dd");
}

// An element the page may leave open: the next of its kind, or the end of
// the element around it, ends it. For each, the kinds that end it when they
// begin, and those it does not reach past.
struct ImpliedEnd
{
    QStringList endedBy;
    QStringList within;
};

const ImpliedEnd* impliedEndOf(const QString& name)
{
    static const ImpliedEnd paragraph{{QStringLiteral("p")}, {}};
    static const ImpliedEnd item{{QStringLiteral("li")}, {QStringLiteral("ul"), QStringLiteral("ol")}};
    static const ImpliedEnd term{{QStringLiteral("dt"), QStringLiteral("dd")}, {QStringLiteral("dl")}};
    static const ImpliedEnd row{{QStringLiteral("tr")}, {QStringLiteral("table")}};
    static const ImpliedEnd cell{{QStringLiteral("td"), QStringLiteral("th")},
                                 {QStringLiteral("tr"), QStringLiteral("table")}};
    if (name == QLatin1String("p"))
        return &paragraph;
    if (name == QLatin1String("li"))
        return &item;
    if (name == QLatin1String("dt") || name == QLatin1String("dd"))
        return &term;
    if (name == QLatin1String("tr"))
        return &row;
    if (name == QLatin1String("td") || name == QLatin1String("th"))
        return &cell;
    return nullptr;
}

class Scan
{
public:
    explicit Scan(const QString& text)
        : m_text(text)
    {
    }

    QString run(bool html)
    {
        const qsizetype length = m_text.size();
        for (qsizetype i = 0; i < length && m_refusal.isEmpty();) {
            if (html && m_text[i] == u'<')
                i = m_tag(i);
            else
                m_letter(m_text[i++], html);
        }
        return m_refusal;
    }

private:
    void m_refuse(const QString& why)
    {
        if (m_refusal.isEmpty())
            m_refusal = why;
    }

    void m_letter(QChar c, bool html)
    {
        // A line of plain text, or of preformatted text, is a paragraph of its own.
        if (c == u'\n' && (!html || m_preformatted > 0)) {
            m_endParagraph();
            return;
        }
        // HTML shows a run of spaces as one, outside preformatted text.
        const bool space = isSpace(c);
        if (space && m_lastWasSpace && html && m_preformatted == 0)
            return;
        m_lastWasSpace = space;
        m_tableText += (qint64(1) << m_tables) - 1;
        if (m_tableText > ManualPageShape::kMostTableText)
            m_refuse(QStringLiteral("The page has too much text within tables."));
        if (++m_paragraph > ManualPageShape::kLongestParagraph)
            m_refuse(QStringLiteral("The page has a paragraph longer than %1 letters.")
                         .arg(ManualPageShape::kLongestParagraph));
        if (space) {
            m_word = 0;
        } else if (++m_word > ManualPageShape::kLongestWord) {
            m_refuse(QStringLiteral("The page has a word longer than %1 letters.")
                         .arg(ManualPageShape::kLongestWord));
        }
    }

    void m_endParagraph()
    {
        m_word = 0;
        m_paragraph = 0;
    }

    // The tag at `at` ('<'); where the text goes on after it.
    qsizetype m_tag(qsizetype at)
    {
        const qsizetype length = m_text.size();
        if (QStringView(m_text).mid(at, 4) == QLatin1String("<!--")) {
            const qsizetype end = m_text.indexOf(QLatin1String("-->"), at + 4);
            return end < 0 ? length : end + 3;
        }
        qsizetype i = at + 1;
        const bool closing = i < length && m_text[i] == u'/';
        if (closing)
            ++i;
        const qsizetype nameStart = i;
        if (i < length && (m_text[i] == u'!' || m_text[i] == u'?'))
            ++i;
        while (i < length && isNameLetter(m_text[i]))
            ++i;
        if (i == nameStart || (i == nameStart + 1 && !isNameLetter(m_text[nameStart]))) {
            // A '<' that begins no tag is a letter.
            m_letter(m_text[at], true);
            return at + 1;
        }
        const QString name = m_text.mid(nameStart, i - nameStart).toLower();
        // To the end of the tag, past quoted values that may hold a '>'. A
        // quote opens a value only as its first letter, right after '=': one
        // inside a name or an unquoted value (src=don't.png) is a letter, as
        // the page's reader takes it, and must not hide the rest of the page.
        QChar quote;
        bool valueNext = false;
        bool selfClosing = false;
        for (; i < length; ++i) {
            const QChar c = m_text[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (valueNext && (c == u'"' || c == u'\'')) {
                quote = c;
                valueNext = false;
            } else if (c == u'>') {
                selfClosing = m_text[i - 1] == u'/';
                break;
            } else if (c == u'=') {
                valueNext = true;
            } else if (!c.isSpace()) {
                valueNext = false;
            }
        }
        const qsizetype after = i < length ? i + 1 : length;
        // A line break ends the word; the paragraph goes on, as one block.
        if (name == QLatin1String("br"))
            m_word = 0;
        else if (!inlineElements().contains(name))
            m_endParagraph();
        if (closing) {
            m_close(name);
            return after;
        }
        m_elements += isRow(name) ? ManualPageShape::kCostOfARow : 1;
        if (m_elements > ManualPageShape::kMostElements)
            m_refuse(
                QStringLiteral("The page has more than %1 elements.").arg(ManualPageShape::kMostElements));
        if (rawTextElements().contains(name)) {
            const qsizetype end = m_text.indexOf(QLatin1String("</") + name, after, Qt::CaseInsensitive);
            return end < 0 ? length : end;
        }
        if (selfClosing || voidElements().contains(name) || name.startsWith(u'!') || name.startsWith(u'?'))
            return after;
        m_open(name);
        return after;
    }

    void m_open(const QString& name)
    {
        if (const ImpliedEnd* implied = impliedEndOf(name)) {
            for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
                if (implied->within.contains(m_stack[i]))
                    break;
                if (impliedEndOf(m_stack[i]) == implied || implied->endedBy.contains(m_stack[i])) {
                    m_popTo(i);
                    break;
                }
            }
        } else if (!inlineElements().contains(name) && !m_stack.isEmpty() &&
                   m_stack.last() == QLatin1String("p")) {
            // A block ends the paragraph it would begin in.
            m_popTo(m_stack.size() - 1);
        }
        m_stack.append(name);
        if (name == QLatin1String("table") && ++m_tables > ManualPageShape::kDeepestTables)
            m_refuse(QStringLiteral("The page has tables more than %1 deep.")
                         .arg(ManualPageShape::kDeepestTables));
        if (name == QLatin1String("pre"))
            ++m_preformatted;
        if (m_stack.size() > ManualPageShape::kDeepestNesting)
            m_refuse(QStringLiteral("The page nests elements more than %1 deep.")
                         .arg(ManualPageShape::kDeepestNesting));
    }

    void m_close(const QString& name)
    {
        // An end with no beginning open is passed over, as the parser does.
        for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
            if (m_stack[i] == name) {
                m_popTo(i);
                return;
            }
        }
    }

    // Ends the open element at `index` and those within it.
    void m_popTo(qsizetype index)
    {
        while (m_stack.size() > index) {
            const QString last = m_stack.takeLast();
            if (last == QLatin1String("table"))
                --m_tables;
            else if (last == QLatin1String("pre"))
                --m_preformatted;
        }
    }

    const QString& m_text;
    QString m_refusal;
    // The open elements, innermost last; never deeper than the bound.
    QStringList m_stack;
    int m_tables = 0;
    int m_preformatted = 0;
    qint64 m_elements = 0;
    qint64 m_tableText = 0;
    qint64 m_word = 0;
    qint64 m_paragraph = 0;
    bool m_lastWasSpace = false;
};

} // namespace

QString ManualPageShape::tooCostly(const QString& text, bool html)
{
    return Scan(text).run(html);
}
