#pragma once

#include <QPalette>

#include <optional>

class QColor;
class QWidget;

// The desktop's light or dark setting ("follow the system"), and the two
// looks a window can be given.
class Appearance
{
public:
    // PALISOR_APPEARANCE=dark|light decides when set; otherwise the desktop
    // portal's org.freedesktop.appearance color-scheme (1 = prefer dark).
    // Light when neither answers.
    static bool systemPrefersDark();
    // Whether the theme setting (0 light, 1 dark, 2 follow the desktop) asks
    // for the dark look; nullopt for any other value.
    static std::optional<bool> themeIsDark(int theme);

    static QPalette darkPalette();
    static QPalette lightPalette();
    // Gives `window` a white background, keeping the rest of its look.
    static void setWhiteBackground(QWidget* window);
    // The agent's theme setting on one window: 0 light with a white
    // background, 1 dark, 2 follow the desktop (white background when light);
    // any other value leaves the window as it is. The application's palette
    // follows, so that menus, dialogs, sheets and popovers, which are windows
    // of their own and take nothing from their parent's palette, match it.
    static void applyTheme(QWidget* window, int theme);
    // The theme on the application alone, before any window shows.
    static void applyTheme(int theme);
    // Gives `window` the background `colour` and the look whose text reads on
    // it. The desktop's window background colour of either look stands for
    // "the window background" and follows the application's theme.
    static void setBackgroundColor(QWidget* window, const QColor& colour);
    // WCAG contrast ratio of two opaque colours, 1 to 21.
    static double contrastRatio(const QColor& a, const QColor& b);
};
