#pragma once

#include <QObject>

class QApplication;

// Return (or Enter) on a focused push or tool button presses it as Space
// does. Outside a dialog the toolkit leaves Return to a dialog's default
// button, so a user who clicked into a window and pressed Return on the
// button in focus got nothing.
class ReturnPressesButton : public QObject
{
    Q_OBJECT

public:
    // Watches every push and tool button of the application, in every
    // window, popover and sheet, also those made later, for as long as
    // `owner` lives.
    ReturnPressesButton(QApplication* application, QObject* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
