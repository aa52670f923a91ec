/*
 * Tests Popover in a fixture whose content is a label and whose size is 200 by 100. The fixture
 * counts willShow signals and notes whether the window was already on screen when the signal went
 * out. The tests cover the background view created on request and placed beneath the content at
 * the next show, the background colour, placement under a rectangle of an anchor widget, and which
 * clicks and application state changes close each Behavior. They also cover Escape, resizing the
 * content while shown, and the placement calculation on its own. A last suite shows real windows
 * near the screen's corners.
 */
#include "platform/widgets/Popover.h"

#include "support/EventLoop.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class PopoverTest : public ::testing::Test
{
protected:
    PopoverTest()
    {
        m_content = new QLabel(QStringLiteral("content"));
        m_popover.setContentWidget(m_content);
        m_popover.resize(200, 100);
        QObject::connect(&m_popover, &Popover::willShow, [this] {
            ++m_willShowCount;
            // The window is not on screen yet when the signal goes out.
            m_onScreenAtWillShow = m_popover.windowHandle() && m_popover.windowHandle()->isVisible();
        });
    }

    // One show and close; the tests count one willShow for each call.
    void showAndClose()
    {
        m_popover.show();
        m_popover.close();
    }

    Popover m_popover;
    QLabel* m_content = nullptr;
    int m_willShowCount = 0;
    // Starts true, so it reads false only if willShow ran while the window was still off screen.
    bool m_onScreenAtWillShow = true;
};

// Position among the parent's children; Qt paints later siblings over earlier ones, so a lower
// index lies below. The cast is there because children() holds non-const pointers.
int stackIndex(const QWidget& parent, const QObject* child)
{
    return int(parent.children().indexOf(const_cast<QObject*>(child)));
}

} // namespace

// After the first show the content is the only direct child. Asking for the background builds it
// and returns the same object each time, but it gets no parent until the next show.
TEST_F(PopoverTest, BackgroundViewIsInsertedOnlyAfterItWasAskedFor)
{
    showAndClose();
    EXPECT_EQ(m_willShowCount, 1);
    EXPECT_FALSE(m_onScreenAtWillShow);
    EXPECT_EQ(m_popover.findChildren<QWidget*>(Qt::FindDirectChildrenOnly), QList<QWidget*>{m_content});

    QWidget* background = m_popover.backgroundView();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(m_popover.backgroundView(), background);
    EXPECT_EQ(background->parentWidget(), nullptr) << "not before the popover shows again";

    showAndClose();
    EXPECT_EQ(background->parentWidget(), &m_popover);
    EXPECT_LT(stackIndex(m_popover, background), stackIndex(m_popover, m_content)) << "below the content";
    // The view is inset 1 px on every side, so 200 by 100 gives (1, 1, 198, 98).
    EXPECT_EQ(background->geometry(), QRect(1, 1, 198, 98));

    // Shown again, it stays the one view and follows the popover's size.
    m_popover.resize(300, 150);
    showAndClose();
    EXPECT_EQ(m_willShowCount, 3);
    EXPECT_EQ(m_popover.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 2);
    EXPECT_EQ(background->geometry(), QRect(1, 1, 298, 148));
}

TEST_F(PopoverTest, BackgroundColour)
{
    // There is no colour until one is set, and creating the bare view does not give it one.
    EXPECT_EQ(m_popover.backgroundColor(), std::nullopt);
    m_popover.backgroundView();
    EXPECT_EQ(m_popover.backgroundColor(), std::nullopt) << "a view without a colour";

    m_popover.setBackgroundColor(QColor(Qt::red));
    EXPECT_EQ(m_popover.backgroundColor(), QColor(Qt::red));
    m_popover.show();
    const QImage image = m_popover.grab().toImage();
    m_popover.close();
    // Beside the label's text, the content lets the background show through.
    EXPECT_EQ(image.pixelColor(image.width() - 5, image.height() - 5), QColor(Qt::red));
}

TEST_F(PopoverTest, ShowsUnderTheGivenPlace)
{
    QWidget anchor;
    anchor.setGeometry(300, 200, 100, 40);
    anchor.show();
    // The rectangle is in the anchor's coordinates. The popover's top is expected at the
    // rectangle's bottom edge (y 10), and its centre at the rectangle's centre x (10).
    m_popover.showRelativeTo(QRect(0, 0, 20, 10), &anchor);
    EXPECT_TRUE(m_popover.isVisible());
    EXPECT_EQ(m_popover.geometry().top(), anchor.mapToGlobal(QPoint(0, 10)).y());
    EXPECT_EQ(m_popover.geometry().left() + m_popover.width() / 2, anchor.mapToGlobal(QPoint(10, 0)).x());
    m_popover.close();
    EXPECT_FALSE(m_popover.isVisible());
}

TEST_F(PopoverTest, ClicksOutsideCloseByBehaviourAndClicksInItsOwnWindowsNever)
{
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto* anchor = new QPushButton(QStringLiteral("anchor"), &window);
    window.show();
    QPushButton otherWindow(QStringLiteral("other window"));
    otherWindow.show();
    // A window the popover opened from one of its controls (a menu, another
    // popover) belongs to it.
    auto* child = new Popover(m_content);
    child->setContentWidget(new QLabel(QStringLiteral("child")));

    const struct
    {
        Popover::Behavior behavior;
        bool closesOnClickInOtherWindow;
        bool closesOnClickInAnchorWindow;
        bool closesWhenTheApplicationGoesInactive;
    } cases[] = {
        {Popover::Behavior::ApplicationDefined, false, false, false},
        {Popover::Behavior::Transient, true, true, true},
        {Popover::Behavior::Semitransient, false, true, false},
    };
    // The first popover is reshown after each check that may have closed it, so each check starts
    // from a visible popover. didClose must fire once for each expected closing.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.behavior));
        m_popover.setBehavior(c.behavior);
        m_popover.showRelativeTo(QRect(), anchor);
        child->showRelativeTo(QRect(), m_content);
        QSignalSpy closed(&m_popover, &Popover::didClose);

        QTest::mouseClick(m_content, Qt::LeftButton);
        QTest::mouseClick(child->contentWidget(), Qt::LeftButton);
        EXPECT_TRUE(m_popover.isVisible()) << "clicks inside";

        QTest::mouseClick(&otherWindow, Qt::LeftButton);
        EXPECT_EQ(!m_popover.isVisible(), c.closesOnClickInOtherWindow);
        m_popover.show();
        QTest::mouseClick(anchor, Qt::LeftButton);
        EXPECT_EQ(!m_popover.isVisible(), c.closesOnClickInAnchorWindow);
        EXPECT_EQ(closed.count(), int(c.closesOnClickInOtherWindow) + int(c.closesOnClickInAnchorWindow));

        m_popover.show();
        // As the platform reports another program taking the focus.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        EXPECT_EQ(!m_popover.isVisible(), c.closesWhenTheApplicationGoesInactive);

        m_popover.show();
        QTest::keyClick(&m_popover, Qt::Key_Escape);
        EXPECT_FALSE(m_popover.isVisible()) << "Escape closes every kind";
        child->close();
    }
}

TEST_F(PopoverTest, ContentSizeSetsThePopoverAroundItAlsoWhileShown)
{
    // The content gets exactly the size given.
    m_popover.setContentSize(QSize(360, 465));
    EXPECT_EQ(m_content->size(), QSize(360, 465));
    const QSize closedSize = m_popover.size();
    m_popover.show();
    m_popover.setContentSize(QSize(700, 465));
    EXPECT_EQ(m_content->size(), QSize(700, 465));
    // Widening the content by 340 while shown widens the popover by the same 340, so the border
    // around the content stays fixed.
    EXPECT_EQ(m_popover.size(), closedSize + QSize(340, 0));
    m_popover.performClose();
    EXPECT_FALSE(m_popover.isVisible());
}

TEST_F(PopoverTest, ShowsOnThePreferredEdgeUnlessTheScreenHasNoRoomThere)
{
    // The screen area is 1000 by 800 and the popover 200 by 100. MinY places it below the anchor
    // and MaxY above, with y growing downward.
    const QRect area(0, 0, 1000, 800);
    const QSize size(200, 100);
    const struct
    {
        QRect anchor;
        Popover::Edge edge;
        QPoint origin;
    } cases[] = {
        {QRect(400, 300, 100, 20), Popover::Edge::MinY, QPoint(350, 320)},
        {QRect(400, 300, 100, 20), Popover::Edge::MaxY, QPoint(350, 200)},
        {QRect(400, 300, 100, 20), Popover::Edge::MinX, QPoint(200, 260)},
        {QRect(400, 300, 100, 20), Popover::Edge::MaxX, QPoint(500, 260)},
        // No room below: above; none above: below.
        {QRect(400, 750, 100, 20), Popover::Edge::MinY, QPoint(350, 650)},
        {QRect(400, 10, 100, 20), Popover::Edge::MaxY, QPoint(350, 30)},
        // No room to the left: to the right; none to the right: to the left.
        {QRect(50, 300, 100, 20), Popover::Edge::MinX, QPoint(150, 260)},
        {QRect(900, 300, 50, 20), Popover::Edge::MaxX, QPoint(700, 260)},
        // Kept on the screen along the edge.
        {QRect(0, 300, 20, 20), Popover::Edge::MinY, QPoint(0, 320)},
    };
    // Traced for the anchor at (400, 300, 100, 20): x is centred at 450 - 100 = 350 and MinY gives
    // y = 320, its bottom. At y 750, below would end at 870, past 800, so it flips above to 650.
    // At x 900 and MaxX, 950 + 200 passes 1000, so x becomes 900 - 200 = 700. At x 0, the centred
    // x of -90 is clamped to 0.
    for (const auto& c : cases)
        EXPECT_EQ(Popover::placement(c.anchor, size, c.edge, area), c.origin)
            << static_cast<int>(c.edge) << " at " << c.anchor.x() << "," << c.anchor.y();
}

namespace {

// Suites named "...OnDisplay" also run on a real X server, where a window
// manager and the screen's real edges are in play.
class PopoverOnDisplay : public PopoverTest
{
};

} // namespace

// Opened in a corner of the screen, beside or under its place, and grown
// there, the popover stays wholly on the screen.
TEST_F(PopoverOnDisplay, NearTheScreensEdgesItStaysWhollyOnItAlsoAsItGrows)
{
    // The available area, so the test can demand that the whole frame stays inside it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget anchor(nullptr, Qt::FramelessWindowHint);
    const QRect corners[] = {
        QRect(area.right() - 120, area.bottom() - 50, 100, 30),
        QRect(area.left() + 10, area.bottom() - 40, 100, 30),
    };
    for (const QRect& corner : corners) {
        anchor.setGeometry(corner);
        anchor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
        // Each edge is tried from both corners: bottom-right and bottom-left.
        for (const Popover::Edge edge : {Popover::Edge::MinY, Popover::Edge::MaxX, Popover::Edge::MinX}) {
            SCOPED_TRACE(testing::Message()
                         << "edge " << int(edge) << " at " << corner.x() << "," << corner.y());
            m_popover.setContentSize(QSize(300, 150));
            m_popover.showRelativeTo(QRect(), &anchor, edge);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_popover));
            // The test waits until events show the frame inside the area; on a real display the
            // window's final place can arrive after it is shown.
            EXPECT_TRUE(processEventsUntil([&] { return area.contains(m_popover.frameGeometry()); }))
                << "opened at " << m_popover.frameGeometry().y();
            // Grown to 340 by 420, it must reach the new height and still lie wholly inside the
            // area.
            m_popover.setContentSize(QSize(340, 420));
            EXPECT_TRUE(processEventsUntil([&] {
                return m_popover.height() >= 420 && area.contains(m_popover.frameGeometry());
            })) << "grown to "
                << m_popover.frameGeometry().bottom() << " of " << area.bottom();
            m_popover.close();
        }
        anchor.hide();
    }
}
