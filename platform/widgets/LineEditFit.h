#pragma once

class QLineEdit;

// Keeps `edit` at least wide enough to show its whole placeholder text, the
// examples of what it takes, in the font and style it has now and in those it
// is given later (when its window is polished, or the desktop's font or the
// application's style changes). Calling it again measures again.
void widenToPlaceholder(QLineEdit* edit);
