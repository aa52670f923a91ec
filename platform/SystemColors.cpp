/*
 * Gives fixed colours as constant values and dynamic ones from the application palette's Active
 * group, read anew at each call so a theme change is seen at once. foreground() turns a colour
 * into a view role's value.
 */
#include "platform/SystemColors.h"

#include <QGuiApplication>
#include <QPalette>

QColor SystemColors::red()
{
    return QColor::fromRgbF(1.0f, 0.0f, 0.0f, 1.0f);
}

QColor SystemColors::systemRed()
{
    // Given in 0–255 steps, unlike the fractional values of the fixed colours around it.
    return QColor::fromRgb(255, 59, 48);
}

QColor SystemColors::orange()
{
    return QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f);
}

QColor SystemColors::magenta()
{
    return QColor::fromRgbF(1.0f, 0.0f, 1.0f, 1.0f);
}

QColor SystemColors::grey()
{
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
}

QColor SystemColors::labelColor()
{
    // Not kept between calls: each call reads the palette as it stands then.
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

QColor SystemColors::controlTextColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::ButtonText);
}

QColor SystemColors::textColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Text);
}

QVariant SystemColors::foreground(const QColor& colour)
{
    return colour.isValid() ? QVariant(colour) : QVariant();
}

QColor SystemColors::windowBackgroundColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
}
