#pragma once

class QLineEdit;

// Keeps `edit` at least wide enough to show its whole placeholder text, the
// examples of what it takes, in its current font and style.
void widenToPlaceholder(QLineEdit* edit);
