#include "platform/widgets/LineEditFit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QObject>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace {

// QLineEdit keeps this much room on each side of its text.
constexpr int kTextSideMargin = 2;
// A style's frame never takes more than this beyond what it says it adds.
constexpr int kMostExtra = 32;
const QString kFitName = QStringLiteral("palisorPlaceholderFit");

// Keeps its line edit wide enough for the placeholder whenever the font or
// the style that measure it change: the edit is built before its window is
// polished, and a desktop's font or the application's style may come later.
class PlaceholderFit : public QObject
{
public:
    explicit PlaceholderFit(QLineEdit* edit)
        : QObject(edit)
        , m_edit(edit)
        , m_ownMinimum(edit->minimumWidth())
    {
        setObjectName(kFitName);
        edit->installEventFilter(this);
        fit();
    }

    void fit()
    {
        if (m_edit->placeholderText().isEmpty())
            return;
        // Qt elides the placeholder against its exact width, fractions of a
        // pixel included: the rounded advance can be a pixel short.
        const qreal text = QFontMetricsF(m_edit->font()).horizontalAdvance(m_edit->placeholderText());
        const QMargins margins = m_edit->textMargins() + m_edit->contentsMargins();
        const int inner = int(std::ceil(text)) + 2 * kTextSideMargin + margins.left() + margins.right();
        QStyleOptionFrame option;
        option.initFrom(m_edit);
        option.lineWidth = m_edit->hasFrame()
                               ? m_edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_edit)
                               : 0;
        const int height = m_edit->sizeHint().height();
        int width = m_edit->style()
                        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, height), m_edit)
                        .width();
        // The room the text gets as the style lays the field out, which may
        // take more of its width than sizeFromContents allowed for.
        const auto room = [&](int outer) {
            option.rect = QRect(0, 0, outer, height);
            const QRect contents =
                m_edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, m_edit);
            return contents.width() - margins.left() - margins.right() - 2 * kTextSideMargin;
        };
        for (int step = 0; step < kMostExtra && room(width) < text; ++step)
            ++width;
        // Only ever its own least width or the text's: a smaller font gives
        // back what a larger one took.
        m_edit->setMinimumWidth(std::max(m_ownMinimum, width));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_edit) {
            switch (event->type()) {
            case QEvent::Polish:
            case QEvent::FontChange:
            case QEvent::StyleChange:
                fit();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    QLineEdit* m_edit;
    int m_ownMinimum;
};

} // namespace

void widenToPlaceholder(QLineEdit* edit)
{
    if (!edit)
        return;
    // Named, since a class without its own meta-object cannot be told from
    // the edit's other children by its type.
    if (QObject* fit = edit->findChild<QObject*>(kFitName, Qt::FindDirectChildrenOnly)) {
        static_cast<PlaceholderFit*>(fit)->fit();
        return;
    }
    new PlaceholderFit(edit);
}
