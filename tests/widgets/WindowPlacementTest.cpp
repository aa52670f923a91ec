/*
 * Checks the window placement helpers. centerOnScreen puts a widget at the middle of a screen's
 * size. keptWithin shifts a rectangle into an area by the least distance. openingFrame picks the
 * frame a window opens with. showOnScreen shows a widget so that its frame lies in the primary
 * screen's available area. Each case sets a size and a starting position, calls the helper and
 * compares the resulting point or rectangle, and the empty-screen cases expect nothing to move.
 */
#include "platform/widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

// Each expected point is half the screen size minus half the window size, with no screen origin
// added: 1440/2 - 400/2 = 520 and 900/2 - 300/2 = 300. A 300x200 screen gives -50, -50, so a
// window larger than the screen is not clamped.
TEST(WindowPlacementTest, CentresBySizeOfScreenOnly)
{
    struct Case
    {
        QRect screen;
        QPoint expected;
    };
    // A screen that does not start at (0, 0) gives the same place.
    const Case cases[] = {
        {QRect(0, 0, 1440, 900), QPoint(520, 300)},
        {QRect(1920, 200, 1440, 900), QPoint(520, 300)},
        {QRect(0, 0, 300, 200), QPoint(-50, -50)},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(400, 300);
        // The starting position 7, 9 differs from every expected point, so a helper that leaves
        // the position unchanged fails the check.
        window.move(7, 9);
        centerOnScreen(&window, c.screen);
        EXPECT_EQ(window.pos(), c.expected);
        EXPECT_EQ(window.size(), QSize(400, 300));
    }
}

TEST(WindowPlacementTest, UsesThePrimaryScreen)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QWidget window;
    window.resize(400, 300);
    centerOnScreen(&window);
    EXPECT_EQ(window.pos(),
              QPoint(screen->geometry().width() / 2 - 200, screen->geometry().height() / 2 - 150));
}

TEST(WindowPlacementTest, NoScreenMovesNothing)
{
    QWidget window;
    window.resize(400, 300);
    window.move(7, 9);
    centerOnScreen(&window, QRect());
    EXPECT_EQ(window.pos(), QPoint(7, 9));
    // A null widget must be accepted without a crash, and there is nothing to check afterwards.
    centerOnScreen(nullptr);
}

// The area spans x 100 to 1100 and y 50 to 850, so the 200x100 rectangle at 1000, 800 goes to 1100
// - 200 = 900 and 850 - 100 = 750.
TEST(WindowPlacementTest, KeptWithinMovesTheLeastWayIn)
{
    const QRect area(100, 50, 1000, 800);
    const struct
    {
        QRect rect;
        QPoint expected;
    } cases[] = {
        {QRect(300, 300, 200, 100), QPoint(300, 300)},
        // Past the right and bottom edges, and the left and top ones.
        {QRect(1000, 800, 200, 100), QPoint(900, 750)},
        {QRect(20, -40, 200, 100), QPoint(100, 50)},
        // Larger than the area: its top-left corner stays in it.
        {QRect(500, 500, 1200, 900), QPoint(100, 50)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keptWithin(c.rect, area), c.expected) << c.rect.x() << "," << c.rect.y();
    EXPECT_EQ(keptWithin(QRect(-5, -5, 10, 10), QRect()), QPoint(-5, -5)) << "no screen, no move";
}

// The area starts at x 1600 and is 1600x1000. Centring gives 1600 + (1600 - 600)/2 = 2100 and
// (1000 - 400)/2 = 300. The 900x1200 frame is cut to height 1000 and centred at x 1600 + (1600 -
// 900)/2 = 1950.
TEST(WindowPlacementTest, AWindowOpensWhollyInTheArea)
{
    const QRect area(1600, 0, 1600, 1000);
    const struct
    {
        QRect frame;
        bool placedBefore;
        QRect expected;
    } cases[] = {
        // Left where the user put it.
        {QRect(1700, 100, 600, 400), true, QRect(1700, 100, 600, 400)},
        // Partly off the screen: moved in.
        {QRect(2900, 800, 600, 400), true, QRect(2600, 600, 600, 400)},
        {QRect(1500, -30, 600, 400), true, QRect(1600, 0, 600, 400)},
        // On another screen, or never placed: centred.
        {QRect(100, 100, 600, 400), true, QRect(2100, 300, 600, 400)},
        {QRect(0, 0, 600, 400), false, QRect(2100, 300, 600, 400)},
        // Larger than the screen: cut to it.
        {QRect(1700, 100, 2000, 1200), true, QRect(1600, 0, 1600, 1000)},
        {QRect(0, 0, 900, 1200), false, QRect(1950, 0, 900, 1000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openingFrame(c.frame, c.placedBefore, area), c.expected)
            << c.frame.x() << "," << c.frame.y() << " " << c.frame.width() << "x" << c.frame.height();
    EXPECT_EQ(openingFrame(QRect(-5, -5, 10, 10), true, QRect()), QRect(-5, -5, 10, 10));
}

TEST(WindowPlacementTest, ShowOnScreenBringsAWindowLeftPartlyOffBackWhole)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    QWidget window;
    window.resize(300, 200);
    // Placing the top-left corner 100 by 50 pixels short of the area's far corner leaves most of
    // the 300x200 window outside it.
    window.move(area.right() - 100, area.bottom() - 50);
    showOnScreen(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    EXPECT_EQ(window.size(), QSize(300, 200));

    // Put wholly on the screen by the user, it opens there again.
    window.hide();
    window.move(area.topLeft() + QPoint(20, 30));
    const QPoint left = window.pos();
    showOnScreen(&window);
    EXPECT_EQ(window.pos(), left);
}
