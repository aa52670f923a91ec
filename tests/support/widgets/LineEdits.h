#pragma once

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

// True when `edit`, as its style lays it out, has room for the whole of its
// placeholder text (QLineEdit keeps 2 pixels free on each side of its text).
inline bool showsWholePlaceholder(QLineEdit& edit)
{
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    const QRect text = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    return text.width() - 4 >= edit.fontMetrics().horizontalAdvance(edit.placeholderText());
}
