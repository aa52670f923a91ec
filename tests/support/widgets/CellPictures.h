#pragma once

class QAbstractItemView;
class QColor;
class QRect;
class QWidget;

// How many pixels of the cell at `row`, `column` of `view` differ plainly
// from the cell's background (its top-left corner): what of its picture and
// text can be told from, say, the selection it sits on.
int pixelsStandingOut(QAbstractItemView& view, int row, int column);

// How many pixels of `area` of `widget` are `colour` as the screen shows them
// now: what the widget last drew, never drawn anew for the count.
int pixelsShown(QWidget& widget, const QRect& area, const QColor& colour);
