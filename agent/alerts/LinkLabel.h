#pragma once

class QEvent;
class QLabel;

// The alert's switch texts ("more options...", "show pf options...") work as
// buttons: a click presses them, and so do Space, Return and Enter once Tab
// has brought the keyboard focus to them, which underlines them.
namespace LinkLabel {

// Puts `label` in the window's Tab chain.
void makeFocusable(QLabel* label);
// Whether `event`, sent to `label`, presses it from the keyboard; a focus
// change underlines or plainly shows it.
bool pressedByKey(QLabel* label, QEvent* event);

} // namespace LinkLabel
