/*
 * Helpers that centre a window's frame on a screen's size and bring a window to the front.
 */
#include "platform/widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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
    // A 1920×1080 screen and an 800×600 frame give (560, 240), also on a screen starting at x
    // 1920.
    const double x = screenGeometry.width() * 0.5 - size.width() * 0.5;
    const double y = screenGeometry.height() * 0.5 - size.height() * 0.5;
    window->move(int(std::lround(x)), int(std::lround(y)));
}

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    // Only the minimised bit is cleared; a maximised window stays maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
