#include "app/PALockedWindows.h"

#include "core/PASettingsTable.h"
#include "core/SharedState.h"
#include "platform/widgets/Popover.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <utility>

PALockedWindows::PALockedWindows(QObject* parent)
    : QObject(parent)
{
}

void PALockedWindows::watch(std::function<QWidget*()> window)
{
    m_windows.append(std::move(window));
}

void PALockedWindows::follow()
{
    PASettingsTable::follow(this, {isLocked.name()}, [this] { m_apply(isLocked && !m_wasLocked); });
    // A window made after the lock is found when it first takes the focus,
    // before anything typed or clicked reaches it.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { m_apply(false); });
    m_apply(isLocked);
}

void PALockedWindows::m_apply(bool locking)
{
    m_wasLocked = isLocked;
    for (const auto& window : std::as_const(m_windows)) {
        QWidget* widget = window();
        if (!widget)
            continue;
        m_watchShowing(widget);
        widget->setEnabled(!isLocked);
        if (!locking)
            continue;
        // What was open on it goes, as with a window that closes: a popover
        // hides, a sheet is cancelled.
        if (qobject_cast<Popover*>(widget))
            widget->hide();
        for (QDialog* sheet : widget->window()->findChildren<QDialog*>())
            if (sheet->isVisible())
                sheet->reject();
    }
}

void PALockedWindows::m_watchShowing(QWidget* widget)
{
    if (m_filtered.contains(widget))
        return;
    m_filtered.append(widget);
    widget->installEventFilter(this);
}

bool PALockedWindows::eventFilter(QObject* watched, QEvent* event)
{
    // A window made or shown again while locked takes no input either.
    if (event->type() == QEvent::Show)
        if (auto* widget = qobject_cast<QWidget*>(watched))
            widget->setEnabled(!isLocked);
    return QObject::eventFilter(watched, event);
}
