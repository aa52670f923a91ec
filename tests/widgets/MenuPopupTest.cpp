#include "platform/widgets/MenuPopup.h"

#include "support/EventLoop.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A menu that decides as it opens whether its one item shows, and counts
// its openings and closings as a menu's delegate may.
class MenuPopupTest : public ::testing::Test
{
protected:
    MenuPopupTest()
    {
        m_item = m_menu.addAction(QStringLiteral("Item"));
        QObject::connect(&m_menu, &QMenu::aboutToShow, [this] { m_item->setVisible(m_offers); });
    }
    ~MenuPopupTest() override
    {
        m_menu.hide();
        drainEvents();
    }

    QMenu m_menu;
    QAction* m_item = nullptr;
    bool m_offers = true;
    QSignalSpy m_opened{&m_menu, &QMenu::aboutToShow};
    QSignalSpy m_closed{&m_menu, &QMenu::aboutToHide};
};

} // namespace

// The menu decides once; with nothing to offer it stays down and holds no
// pointer, and its delegate hears it close as for any menu.
TEST_F(MenuPopupTest, ComesUpOnlyWithSomethingToShowAndDecidesOnce)
{
    for (const bool offers : {false, true, false}) {
        SCOPED_TRACE(offers ? "an item" : "nothing");
        m_offers = offers;
        m_opened.clear();
        m_closed.clear();
        EXPECT_EQ(MenuPopup::popUp(&m_menu, QPoint(40, 40)), offers);
        EXPECT_EQ(m_menu.isVisible(), offers);
        EXPECT_EQ(QApplication::activePopupWidget(), offers ? &m_menu : nullptr);
        EXPECT_EQ(m_opened.count(), 1);
        m_menu.hide();
        EXPECT_EQ(m_closed.count(), 1);
        EXPECT_GE(m_menu.minimumWidth(), 1) << "a size the display maps";
        EXPECT_GE(m_menu.minimumHeight(), 1);
    }
}

// Brought up by something else, or emptied while open, a guarded menu goes
// on the next turn of the event loop; one with an item stays.
TEST_F(MenuPopupTest, AGuardedMenuDoesNotStayUpEmpty)
{
    MenuPopup::guard(&m_menu);
    m_offers = false;
    m_menu.popup(QPoint(40, 40));
    EXPECT_TRUE(processEventsUntil([this] { return !m_menu.isVisible(); })) << "brought up empty";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    m_offers = true;
    m_menu.popup(QPoint(40, 40));
    drainEvents();
    EXPECT_TRUE(m_menu.isVisible());
    m_item->setVisible(false);
    EXPECT_TRUE(processEventsUntil([this] { return !m_menu.isVisible(); })) << "emptied while open";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}
