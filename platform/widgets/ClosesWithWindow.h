#pragma once

class QDialog;

// A sheet goes with the window it belongs to: `dialog` is rejected, as Escape
// would, when its parent's window is hidden or closed. A window the user
// minimises keeps it. A dialog without a parent is left alone.
void rejectWithParentWindow(QDialog* dialog);
