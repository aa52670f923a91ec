#include "alerts/AnswerButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

// A title shows an "&" as itself, never as a keyboard mnemonic.
QString escaped(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

AnswerButton::AnswerButton(QWidget* parent)
    : QPushButton(parent)
{
}

void AnswerButton::setTitle(const QString& fixed, const QString& shortenable)
{
    m_fixed = fixed;
    m_shortenable = shortenable;
    setText(escaped(fixed + shortenable));
}

int AnswerButton::m_roomFor(int width) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style's frame and margins around an empty face: the rest is the
    // title's. (With a text, some styles round the whole button up.)
    option.text.clear();
    option.icon = QIcon();
    const QSize chrome =
        style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, fontMetrics().height()), this);
    return width - chrome.width();
}

QString AnswerButton::shownTitle() const
{
    const QString whole = m_fixed + m_shortenable;
    if (m_fixed.isEmpty() && m_shortenable.isEmpty())
        return text();
    const QFontMetrics metrics = fontMetrics();
    const int room = m_roomFor(width());
    if (m_shortenable.isEmpty() || metrics.horizontalAdvance(whole) <= room)
        return whole;
    return m_fixed +
           metrics.elidedText(m_shortenable, Qt::ElideMiddle, room - metrics.horizontalAdvance(m_fixed));
}

int AnswerButton::widthFor(const QString& title) const
{
    // As the button's own size hint measures its title.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = escaped(title);
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this).width();
}

QSize AnswerButton::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    if (m_shortenable.isEmpty())
        return whole;
    // The fixed part and four characters either side of the cut.
    const QFontMetrics metrics = fontMetrics();
    const QString least = m_fixed + m_shortenable.left(4) + QChar(0x2026) + m_shortenable.right(4);
    const int needed = metrics.horizontalAdvance(least) + (whole.width() - m_roomFor(whole.width()));
    return QSize(std::min(whole.width(), needed), whole.height());
}

void AnswerButton::paintEvent(QPaintEvent* event)
{
    if (m_fixed.isEmpty() && m_shortenable.isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = escaped(shownTitle());
    painter.drawControl(QStyle::CE_PushButton, option);
}
