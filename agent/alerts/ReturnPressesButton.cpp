/*
 * Makes Return or Enter on a focused push or tool button press it as Space does. An event filter
 * on each such button turns an unmodified Return or Enter key press or release into a Space event,
 * sends it to that same button, and swallows the original.
 */
#include "alerts/ReturnPressesButton.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

ReturnPressesButton::ReturnPressesButton(QWidget* window)
    : QObject(window)
{
    // Only buttons that exist at construction are filtered; buttons added later are not.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))
            button->installEventFilter(this);
}

bool ReturnPressesButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad Enter carries KeypadModifier, so that modifier is masked off and the key still counts
    // as unmodified.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || modifiers != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    // The button's own Space handling: down on the press, clicked on the
    // release, nothing for a key held down.
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    QCoreApplication::sendEvent(watched, &space);
    // Returning true stops the original Return from reaching the button.
    return true;
}
