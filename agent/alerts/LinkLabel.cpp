/*
 * Lets a label work as a keyboard button. makeFocusable gives it strong focus so Tab reaches it,
 * and pressedByKey, called from an event filter, underlines it while focused and reports a press
 * of Space, Return or Enter.
 */
#include "alerts/LinkLabel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>

namespace LinkLabel {

void makeFocusable(QLabel* label)
{
    label->setFocusPolicy(Qt::StrongFocus);
}

bool pressedByKey(QLabel* label, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // A label draws no focus frame: the underline shows where Tab is.
        QFont font = label->font();
        font.setUnderline(event->type() == QEvent::FocusIn);
        label->setFont(font);
        return false;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int code = key->key();
        // Holding a key down gives one press, not a stream of them.
        return !key->isAutoRepeat() &&
               (code == Qt::Key_Space || code == Qt::Key_Return || code == Qt::Key_Enter);
    }
    default:
        return false;
    }
}

} // namespace LinkLabel
