#include "platform/widgets/Appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// How far the most distinct pixel of an empty check box's or radio button's
// mark stands out from the window behind it.
double markContrast(QAbstractButton& button, QStyle::SubElement element)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    const QRect mark = button.style()->subElementRect(element, &option, &button);
    const QImage picture = button.grab().toImage();
    const QColor window = button.palette().color(QPalette::Window);
    double most = 1.0;
    for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x)
            most = std::max(most, Appearance::contrastRatio(picture.pixelColor(x, y), window));
    return most;
}

// An empty mark is as plain on the dark look as on the light one, where the
// style was made for it.
TEST(AppearanceTest, EmptyCheckBoxesAndRadioButtonsStandOutOnTheDarkLookAsOnTheLight)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* check = new QCheckBox(QStringLiteral("Alerts"), &window);
    auto* radio = new QRadioButton(QStringLiteral("Dark"), &window);
    layout->addWidget(check);
    layout->addWidget(radio);
    window.show();

    const struct
    {
        const char* name;
        QAbstractButton* button;
        QStyle::SubElement mark;
    } marks[] = {{"check box", check, QStyle::SE_CheckBoxIndicator},
                 {"radio button", radio, QStyle::SE_RadioButtonIndicator}};
    for (const auto& mark : marks) {
        SCOPED_TRACE(mark.name);
        Appearance::applyTheme(&window, 0);
        const double light = markContrast(*mark.button, mark.mark);
        Appearance::applyTheme(&window, 1);
        const double dark = markContrast(*mark.button, mark.mark);
        EXPECT_GE(dark, light);
    }
    QApplication::setPalette(Appearance::lightPalette());
}

} // namespace
