#include "platform/widgets/Appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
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

// The alert's background: a colour of the user's own is kept under text that
// reads on it, whatever the theme; the desktop's window colour of either look
// stands for the window background and follows the theme.
TEST(AppearanceTest, ABackgroundColourComesWithTextThatReadsOnIt)
{
    const QColor lightWindow = Appearance::lightPalette().color(QPalette::Window);
    const QColor darkWindow = Appearance::darkPalette().color(QPalette::Window);
    const struct
    {
        const char* name;
        int theme;
        QColor colour;
        QColor background;
    } rows[] = {
        {"pale yellow on dark", 1, QColor(0xff, 0xf4, 0xb0), QColor(0xff, 0xf4, 0xb0)},
        {"navy on light", 0, QColor(0x10, 0x20, 0x50), QColor(0x10, 0x20, 0x50)},
        {"light window colour on dark", 1, lightWindow, darkWindow},
        {"dark window colour on light", 0, darkWindow, lightWindow},
        {"light window colour on light", 0, lightWindow, lightWindow},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        auto* label = new QLabel(QStringLiteral("is trying a"), &window);
        auto* button = new QPushButton(QStringLiteral("Disable alerts"), &window);
        Appearance::applyTheme(&window, row.theme);
        Appearance::setBackgroundColor(&window, row.colour);
        EXPECT_EQ(window.palette().color(QPalette::Window).rgb(), row.background.rgb());
        EXPECT_TRUE(window.autoFillBackground());
        EXPECT_GE(Appearance::contrastRatio(label->palette().color(QPalette::WindowText), row.background),
                  4.5);
        EXPECT_GE(Appearance::contrastRatio(label->palette().color(QPalette::Link), row.background), 4.5);
        EXPECT_GE(Appearance::contrastRatio(button->palette().color(QPalette::ButtonText),
                                            button->palette().color(QPalette::Button)),
                  4.5);
    }
    QApplication::setPalette(Appearance::lightPalette());
}

} // namespace
