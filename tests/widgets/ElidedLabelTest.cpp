#include "platform/widgets/ElidedLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

// Cut to its width with "…" at the end, whole when there is room, and never
// widening the row it stands in beyond the least width it is given.
TEST(ElidedLabelTest, ShowsWhatItsWidthAllowsEndingInAnEllipsis)
{
    const QString name =
        QStringLiteral("Extraordinarily Long Application Name For Remote Administration.app");
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* label = new ElidedLabel(&row);
    label->setMinimumWidth(140);
    layout->addWidget(label, 1);
    label->setFullText(name);
    row.show();
    EXPECT_EQ(row.minimumSizeHint().width(),
              140 + layout->contentsMargins().left() + layout->contentsMargins().right());

    const int whole = QFontMetrics(label->font()).horizontalAdvance(name);
    for (const int width : {140, 300, whole + 40}) {
        SCOPED_TRACE(width);
        row.resize(width + layout->contentsMargins().left() + layout->contentsMargins().right(), 40);
        const QString shown = label->text();
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(shown), label->contentsRect().width());
        if (width > whole) {
            EXPECT_EQ(shown, name);
        } else {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(name.startsWith(shown.chopped(1))) << shown.toStdString();
        }
        EXPECT_EQ(label->fullText(), name);
    }
}
