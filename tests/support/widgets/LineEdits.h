#pragma once

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

// True when `edit`, as its style lays it out, shows the whole of its
// placeholder text: QLineEdit keeps 2 pixels free on each side of its text
// besides its text margins, and elides the placeholder against the room left.
inline bool showsWholePlaceholder(QLineEdit& edit)
{
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    const int room = contents.width() - margins.left() - margins.right() - 4;
    return edit.fontMetrics().elidedText(edit.placeholderText(), Qt::ElideRight, room) ==
           edit.placeholderText();
}
