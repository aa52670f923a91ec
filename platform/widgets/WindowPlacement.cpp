#include "platform/widgets/WindowPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

void centerOnScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen)
        return;
    centerOnScreen(window, screen->geometry());
}

void centerOnScreen(QWidget* window, const QRect& screenGeometry)
{
    if (!window || screenGeometry.isEmpty())
        return;
    // The frame, title bar included, is what gets centred; move() places it.
    const QSize size = window->frameGeometry().size();
    const double x = screenGeometry.width() * 0.5 - size.width() * 0.5;
    const double y = screenGeometry.height() * 0.5 - size.height() * 0.5;
    window->move(int(std::lround(x)), int(std::lround(y)));
}

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QPoint keptWithin(const QRect& rect, const QRect& area)
{
    if (area.isEmpty())
        return rect.topLeft();
    return QPoint(std::clamp(rect.x(), area.left(), std::max(area.left(), area.right() + 1 - rect.width())),
                  std::clamp(rect.y(), area.top(), std::max(area.top(), area.bottom() + 1 - rect.height())));
}

QRect openingFrame(const QRect& frame, bool placedBefore, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    if (placedBefore && area.contains(frame))
        return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    if (!placedBefore || !area.intersects(frame))
        fitted.moveCenter(area.center());
    fitted.moveTopLeft(keptWithin(fitted, area));
    return fitted;
}

namespace {

const QScreen* workingScreen(const QWidget* window)
{
    const QWidget* active = QApplication::activeWindow();
    if (active && active != window && active->isVisible() && active->screen())
        return active->screen();
    if (const QScreen* pointed = QGuiApplication::screenAt(QCursor::pos()))
        return pointed;
    return QGuiApplication::primaryScreen();
}

// The window manager's frame around `window`. Before a window's first show
// its frame is not known yet; the frame of a window already shown stands in
// for it, since the same window manager draws both.
QMargins frameMargins(const QWidget* window)
{
    const auto marginsOf = [](const QWidget* w) {
        const QRect frame = w->frameGeometry();
        const QRect inner = w->geometry();
        return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                        frame.bottom() - inner.bottom());
    };
    if (window->testAttribute(Qt::WA_WState_Created) && window->frameGeometry() != window->geometry())
        return marginsOf(window);
    for (const QWidget* shown : QApplication::topLevelWidgets())
        if (shown != window && shown->isVisible() && shown->frameGeometry() != shown->geometry())
            return marginsOf(shown);
    return {};
}

} // namespace

void showOnScreen(QWidget* window)
{
    if (!window)
        return;
    QRect area;
    if (!window->isVisible()) {
        // Not yet sized, it would take its size only as it shows.
        if (!window->testAttribute(Qt::WA_Resized))
            window->adjustSize();
        const QScreen* screen = workingScreen(window);
        area = screen ? screen->availableGeometry() : QRect();
        const QMargins margins = frameMargins(window);
        const QRect frame = window->geometry().marginsAdded(margins);
        // Moved or shown before, it has a place of its own; otherwise the
        // window manager would choose one, maybe partly off the screen.
        const bool placed =
            window->testAttribute(Qt::WA_Moved) || window->testAttribute(Qt::WA_WState_Created);
        const QRect opening = openingFrame(frame, placed, area);
        if (opening.size() != frame.size())
            window->resize(opening.marginsRemoved(margins).size().expandedTo(window->minimumSize()));
        if (opening != frame)
            window->move(opening.topLeft());
    }
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    // Its frame known now on a platform that frames at once, it may reach
    // past the one guessed.
    const QRect frame = window->frameGeometry();
    if (const QPoint inside = keptWithin(frame, area); inside != frame.topLeft())
        window->move(inside);
    window->raise();
    window->activateWindow();
}
