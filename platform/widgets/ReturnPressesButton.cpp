#include "platform/widgets/ReturnPressesButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace {

bool isPressable(QObject* object)
{
    return qobject_cast<QPushButton*>(object) || qobject_cast<QToolButton*>(object);
}

} // namespace

ReturnPressesButton::ReturnPressesButton(QApplication* application, QObject* owner)
    : QObject(owner)
{
    application->installEventFilter(this);
}

bool ReturnPressesButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || modifiers != Qt::NoModifier ||
        !isPressable(watched))
        return QObject::eventFilter(watched, event);
    // The button's own Space handling: down on the press, clicked on the
    // release, nothing for a key held down or for a release whose press went
    // elsewhere.
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    QCoreApplication::sendEvent(watched, &space);
    return true;
}
