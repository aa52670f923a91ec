/*
 * A label that lays out its text in a cached text document and takes its size hints and its
 * painting from that document, not from the label's own layout. m_document sets the content again
 * only when the text, the font or the alignment changed, and the width only when it differs, so
 * heightForWidth, sizeHint and paintEvent work from one layout. The hint asks for the text on one
 * line, but no wider than about 60 average characters; the minimum is a few characters wide and
 * one line high. Vertical alignment is placed by hand when painting.
 */
#include "platform/widgets/WrappingLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

// What a label of wrapped text asks for by default: a line of about this
// many characters.
constexpr int kPreferredCharacters = 60;
// The narrowest it gets: a few characters to a line still read.
constexpr int kNarrowestCharacters = 4;

} // namespace

WrappingLabel::WrappingLabel(QWidget* parent)
    : QLabel(parent)
{
    // With word wrap on, layouts ask the label for its height at a width.
    setWordWrap(true);
    // No document margin, so the document's size is the text's own; the label's margins are added
    // separately.
    m_laidOut.setDocumentMargin(0);
    m_laidOut.setUndoRedoEnabled(false);
}

int WrappingLabel::m_textWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // At least 1: a width of 10 with margins of 6 and 6 gives 1, never 0 or less.
    return std::max(1, width - margins.left() - margins.right() - 2 * margin());
}

QTextDocument& WrappingLabel::m_document(qreal textWidth) const
{
    // The content is set only when what it is made from changed, which keeps the layout between
    // calls.
    if (m_laidText != text() || m_laidOut.defaultFont() != font() ||
        m_laidOut.defaultTextOption().alignment() != alignment()) {
        m_laidText = text();
        m_laidOut.setDefaultFont(font());
        QTextOption option(alignment());
        // Words wrap at their ends; only one that does not fit on a line of
        // its own breaks inside.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_laidOut.setDefaultTextOption(option);
        // Auto text is judged per text, as a plain label judges it.
        const bool rich =
            textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(m_laidText));
        if (rich)
            m_laidOut.setHtml(m_laidText);
        else
            m_laidOut.setPlainText(m_laidText);
    }
    // Set only when different, so calls at the same width reuse the layout.
    if (m_laidOut.textWidth() != textWidth)
        m_laidOut.setTextWidth(textWidth);
    return m_laidOut;
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const qreal height = m_document(m_textWidth(width)).size().height();
    // Rounded up so no part of a line is cut: 41.2 becomes 42.
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom() + 2 * margin();
}

QSize WrappingLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin();
    // A text width of -1 does not wrap, so this is the width of the widest unwrapped line.
    const qreal oneLine = m_document(-1).idealWidth();
    // With an average character 7 wide the cap is 420: text 300 wide asks for 300, text 900 wide
    // for 420, margins added.
    const int width = std::min(static_cast<int>(std::ceil(oneLine)),
                               fontMetrics().averageCharWidth() * kPreferredCharacters) +
                      extra;
    return QSize(width, heightForWidth(width));
}

QSize WrappingLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().averageCharWidth() * kNarrowestCharacters + margins.left() +
                      margins.right() + 2 * margin();
    // One line high.
    return QSize(width, fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin());
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextDocument& document = m_document(room.width());
    const qreal height = document.size().height();
    qreal top = room.top();
    // The document always starts at its top, so the alignment is applied here: a room 100 high
    // from top 0 and text 40 high centred give top 30.
    if (alignment() & Qt::AlignBottom)
        top = room.bottom() + 1 - height;
    else if (alignment() & Qt::AlignVCenter)
        top = room.top() + (room.height() - height) / 2;
    painter.translate(room.left(), top);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The label's own text colour, as a plain label draws it.
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    // In translated coordinates, so nothing is drawn outside the room.
    context.clip = QRectF(0, room.top() - top, room.width(), room.height());
    document.documentLayout()->draw(&painter, context);
}
