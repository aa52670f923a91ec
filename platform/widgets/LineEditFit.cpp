#include "platform/widgets/LineEditFit.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

// QLineEdit keeps this much room on each side of its text.
constexpr int kTextSideMargin = 2;

} // namespace

void widenToPlaceholder(QLineEdit* edit)
{
    if (!edit || edit->placeholderText().isEmpty())
        return;
    const QMargins text = edit->textMargins();
    const QMargins contents = edit->contentsMargins();
    const int inner = edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + 2 * kTextSideMargin +
                      text.left() + text.right() + contents.left() + contents.right();
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QSize outer = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option,
                                                        QSize(inner, edit->sizeHint().height()), edit);
    edit->setMinimumWidth(std::max(edit->minimumWidth(), outer.width()));
}
