#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Centres the window on the primary screen, keeping its size. Only the
// screen's size counts, not its origin: on a screen that does not start at
// (0, 0) the window lands where the centre of one that does would be.
// Without a screen nothing moves.
void centerOnScreen(QWidget* window);
// The same on a screen of the given geometry (tests give one).
void centerOnScreen(QWidget* window, const QRect& screenGeometry);
// Shows the window, brought back first if it was minimised (show() alone
// leaves it minimised), raised and active.
void bringToFront(QWidget* window);

// Where `rect`'s top-left corner goes for the whole of it to lie within
// `area`, moved no further than needed. One larger than `area` keeps its
// top-left corner in it, so its title or first lines stay reachable. An empty
// `area` (no screen known) moves nothing.
QPoint keptWithin(const QRect& rect, const QRect& area);

// The frame a window opens with in `area`: where it was when it was placed
// before and lies wholly within `area`; moved in when it was placed before and
// overlaps it; otherwise centred in it. A frame larger than `area` is cut to
// it. An empty `area` changes nothing.
QRect openingFrame(const QRect& frame, bool placedBefore, const QRect& area);

// Shows `window` (raised and active) wholly on the screen the user works on:
// that of the active window, else that of the pointer, else the primary one.
// A window the user left wholly on that screen stays where it is.
void showOnScreen(QWidget* window);
