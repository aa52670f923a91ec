/*
 * Counts pixels in pictures of widgets. pixelsStandingOut paints a view cell afresh and counts
 * pixels far from the cell's corner colour. pixelsShown grabs what the window system shows now and
 * counts exact colour matches.
 */
#include "support/widgets/CellPictures.h"

#include <QAbstractItemView>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

int pixelsStandingOut(QAbstractItemView& view, int row, int column)
{
    // The score adds the grey difference to the three channel differences, giving a range of 0 to
    // 1020. A grey shifted by 50 in every channel scores 50 + 150 = 200, which the strict > 200
    // test does not count; black against white scores 1020.
    const auto contrast = [](QColor a, QColor b) {
        return std::abs(qGray(a.rgb()) - qGray(b.rgb())) + std::abs(a.red() - b.red()) +
               std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const QRect cell = view.visualRect(view.model()->index(row, column));
    // grab() paints the viewport area afresh into a pixmap. The pixel at (1, 1) is then taken as
    // the background.
    const QImage picture = view.viewport()->grab(cell).toImage();
    const QColor background = picture.pixelColor(1, 1);
    int standingOut = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            standingOut += contrast(picture.pixelColor(x, y), background) > 200 ? 1 : 0;
    return standingOut;
}

int pixelsShown(QWidget& widget, const QRect& area, const QColor& colour)
{
    QWidget* window = widget.window();
    // grabWindow takes coordinates in the native window, so the area is mapped from the widget to
    // its top-level window first.
    const QRect shown(widget.mapTo(window, area.topLeft()), area.size());
    const QImage picture =
        window->screen()
            ->grabWindow(window->winId(), shown.x(), shown.y(), shown.width(), shown.height())
            .toImage();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += picture.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    return count;
}
