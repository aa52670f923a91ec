#include "alerts/DragByBackground.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

bool DragByBackground::eventFilter(QObject* watched, QEvent* event)
{
    if (m_window)
        return m_follow(watched, event);
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto* press = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (press->button() != Qt::LeftButton || !widget)
        return false;
    m_window = widget->window();
    m_pressedAt = press->globalPosition().toPoint();
    m_windowAt = m_window->pos();
    m_moved = false;
    // Every event of the application passes here until the drag ends, so
    // a release another filter takes, or one on a control, still ends it.
    qApp->installEventFilter(this);
    return true;
}

bool DragByBackground::m_follow(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        // The release went somewhere no event of ours saw.
        if (!(move->buttons() & Qt::LeftButton)) {
            m_end();
            return false;
        }
        const QPoint offset = move->globalPosition().toPoint() - m_pressedAt;
        if (!m_moved && offset.manhattanLength() < QApplication::startDragDistance())
            return true;
        m_moved = true;
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            QWindow* handle = m_window->windowHandle();
            m_end();
            if (handle)
                handle->startSystemMove();
            return true;
        }
        m_window->move(m_windowAt + offset);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_end();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::UngrabMouse:
    case QEvent::ApplicationDeactivate:
        m_end();
        return false;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
    case QEvent::Close:
        // The alert's own window lost the focus or went away.
        if (watched == m_window || watched == m_window->windowHandle())
            m_end();
        return false;
    default:
        return false;
    }
}

void DragByBackground::m_end()
{
    qApp->removeEventFilter(this);
    m_window = nullptr;
}
