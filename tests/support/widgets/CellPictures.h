#pragma once

class QAbstractItemView;

// How many pixels of the cell at `row`, `column` of `view` differ plainly
// from the cell's background (its top-left corner): what of its picture and
// text can be told from, say, the selection it sits on.
int pixelsStandingOut(QAbstractItemView& view, int row, int column);
