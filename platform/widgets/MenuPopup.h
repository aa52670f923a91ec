#pragma once

class QMenu;
class QPoint;

// Every menu of the agent comes up through here. A menu decides its items as
// it opens (its aboutToShow), and may decide to show none. A menu with no
// visible item is nothing the user can see or choose, yet once up it holds
// the pointer: the next click anywhere would only close it. Worse, a menu
// put up empty has no size, and the display never maps its window again,
// not even when the menu next opens with items.
namespace MenuPopup {

// Lets `menu` decide its items and brings it up at `globalPos` (a point on
// the screen) when it has one to show; an empty menu does not come up.
// Returns whether the menu came up. The menu hears one aboutToShow, and when
// it stays down, one aboutToHide as well, as for any menu that closed.
bool popUp(QMenu* menu, const QPoint& globalPos);

// For a menu that something else may bring up as well (a tray host, a menu
// bar): it keeps a size the display maps, and whenever it is up with no
// visible item (brought up so, or emptied while open) it closes on the next
// turn of the event loop. popUp() guards its menus itself.
void guard(QMenu* menu);

} // namespace MenuPopup
