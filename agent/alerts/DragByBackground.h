#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

// Moves the alert when it is dragged by any part that is not a control. The
// alert moves itself: a move handed to the window manager at the press goes on
// after a quick tap, as the manager takes the pointer only once the button is
// already up, and the alert then follows the pointer until the next click.
// Wayland lets no window place itself, so there the compositor moves it, and
// only once the pointer moves with the button still down.
class DragByBackground : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_follow(QObject* watched, QEvent* event);
    void m_end();

    QPointer<QWidget> m_window;
    QPoint m_pressedAt;
    QPoint m_windowAt;
    bool m_moved = false;
};
