#pragma once

#include <QObject>

class QWidget;

// Return (or Enter) on a focused push or tool button of a window presses it
// as Space does. Outside a dialog the toolkit leaves Return to the dialog's
// default button, so a user who clicked into the window and pressed Return
// on the button in focus got nothing.
class ReturnPressesButton : public QObject
{
    Q_OBJECT

public:
    // Watches the push and tool buttons in `window` as it is now.
    explicit ReturnPressesButton(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
