#include "platform/widgets/Appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

// The application's style with what the dark look needs besides its palette.
class ThemedStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (option && isDarkPalette(option->palette)) {
            const bool mark = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton ||
                              element == PE_IndicatorItemViewItemCheck;
            if (mark) {
                drawDarkMark(element, option, painter, widget);
                return;
            }
            const bool panel = element == PE_PanelButtonCommand || element == PE_PanelButtonTool;
            if (panel && chosen(*option)) {
                drawChosenFace(option->rect, option->palette, painter);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (!option || !isDarkPalette(option->palette)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const bool selectedTab = (element == CE_TabBarTabShape || element == CE_TabBarTabLabel) &&
                                 (option->state & State_Selected) && (option->state & State_Enabled);
        if (element == CE_TabBarTabShape && selectedTab) {
            // The tab's own outline, then the chosen face inside it.
            QProxyStyle::drawControl(element, option, painter, widget);
            drawChosenFace(option->rect.adjusted(1, 1, -1, -1), option->palette, painter);
            return;
        }
        const bool label = element == CE_PushButtonLabel || element == CE_ToolButtonLabel;
        if (selectedTab || (label && chosen(*option))) {
            withChosenText(option, [&] { QProxyStyle::drawControl(element, option, painter, widget); });
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    // The style draws an empty check box or radio button as the field colour
    // inside a rim a shade darker than the window: on a dark window both all
    // but vanish. On a dark palette the marks are drawn from a lighter window
    // colour and the button colour, which gives a rim and a well that stand
    // out.
    void drawDarkMark(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                      const QWidget* widget) const
    {
        const QColor well = option->palette.color(QPalette::Button);
        lendPalette(
            option,
            [&](QPalette& palette) {
                for (const QPalette::ColorGroup group :
                     {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                    palette.setColor(group, QPalette::Window, QColor(0xc8, 0xc8, 0xcc));
                    palette.setColor(group, QPalette::Base, well);
                }
            },
            [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
    }

    // A checked button that is switched on: a segment or a toolbar button of
    // the page shown.
    static bool chosen(const QStyleOption& option)
    {
        return (option.state & State_On) && (option.state & State_Enabled);
    }

    // On the dark look the style tells a chosen tab or segment from the
    // others by a shade or two of grey: it gets the accent colour instead.
    static void drawChosenFace(const QRect& rect, const QPalette& palette, QPainter* painter)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(palette.color(QPalette::Highlight).darker(140));
        painter->setBrush(palette.color(QPalette::Highlight));
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 3.0, 3.0);
        painter->restore();
    }

    // Its title in the accent's text colour.
    static void withChosenText(const QStyleOption* option, const std::function<void()>& draw)
    {
        const QColor text = option->palette.color(QPalette::HighlightedText);
        lendPalette(
            option,
            [&](QPalette& palette) {
                for (const QPalette::ColorRole role :
                     {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                    palette.setColor(role, text);
            },
            draw);
    }

    // The option's own type must reach the style (a check box's state, a
    // view item's check state, a tab's shape), so its palette is lent for
    // the call rather than copied into a plain option.
    static void lendPalette(const QStyleOption* option, const std::function<void(QPalette&)>& change,
                            const std::function<void()>& draw)
    {
        auto* lent = const_cast<QStyleOption*>(option);
        const QPalette kept = lent->palette;
        change(lent->palette);
        draw();
        lent->palette = kept;
    }
};

// The application's style, wrapped once so that the marks read on both looks.
void installThemedStyle()
{
    if (dynamic_cast<ThemedStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new ThemedStyle(QApplication::style()->name()));
}

void applyToApplication(bool dark)
{
    installThemedStyle();
    const QPalette wanted = dark ? Appearance::darkPalette() : Appearance::lightPalette();
    if (QApplication::palette() == wanted)
        return;
    QApplication::setPalette(wanted);
    // A style sheet keeps the palette its widget had when it was applied,
    // the look of the moment the widget was built: polished again, it takes
    // the new one.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->styleSheet().isEmpty())
            continue;
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}

double relativeLuminance(const QColor& colour)
{
    const auto channel = [](float value) {
        return value <= 0.04045f ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

bool Appearance::systemPrefersDark()
{
    const QByteArray forced = qgetenv("PALISOR_APPEARANCE").toLower();
    if (forced == "dark")
        return true;
    if (forced == "light")
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A missing portal must not hold the start for long.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    QVariant value = reply.arguments().constFirst();
    // The value arrives wrapped once or twice in variants.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt() == 1;
}

QPalette Appearance::darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xe8, 0xe8, 0xea);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    // The light look's blue links are unreadable on the dark base.
    palette.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xc0, 0x9c, 0xff));
    // A switched-off control must look switched off, not like the others.
    const QColor off(0x80, 0x80, 0x85);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, off);
    // The style draws switched-off text twice, first a pixel down and right
    // in the light colour, a highlight meant for a light window: the light
    // look's white made a disabled menu item or label as bright as the
    // others. On the dark look that highlight is the window itself.
    palette.setColor(QPalette::Disabled, QPalette::Light, window);
    return palette;
}

QPalette Appearance::lightPalette()
{
    return QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
}

std::optional<bool> Appearance::themeIsDark(int theme)
{
    switch (theme) {
    case 0:
        return false;
    case 1:
        return true;
    case 2:
        return systemPrefersDark();
    default:
        return std::nullopt;
    }
}

void Appearance::setWhiteBackground(QWidget* window)
{
    if (!window)
        return;
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

void Appearance::applyTheme(QWidget* window, int theme)
{
    if (!window)
        return;
    const std::optional<bool> dark = themeIsDark(theme);
    if (!dark)
        return;
    applyToApplication(*dark);
    if (*dark) {
        window->setPalette(darkPalette());
    } else {
        // The window may still wear the dark palette of an earlier choice,
        // or the desktop's own: a white background alone would leave light
        // text on it.
        window->setPalette(lightPalette());
        setWhiteBackground(window);
    }
}

void Appearance::applyTheme(int theme)
{
    if (const std::optional<bool> dark = themeIsDark(theme))
        applyToApplication(*dark);
}

void Appearance::setBackgroundColor(QWidget* window, const QColor& colour)
{
    if (!window || !colour.isValid())
        return;
    const QColor lightWindow = lightPalette().color(QPalette::Window);
    const QColor darkWindow = darkPalette().color(QPalette::Window);
    const bool follows = colour.rgb() == lightWindow.rgb() || colour.rgb() == darkWindow.rgb();
    const QColor background = follows ? QApplication::palette().color(QPalette::Window) : colour;
    // A colour of the user's own keeps it, under whichever text reads on it;
    // the window is then of one look throughout, its buttons and fields too.
    const QPalette dark = darkPalette(), light = lightPalette();
    QPalette palette = contrastRatio(background, dark.color(QPalette::WindowText)) >
                               contrastRatio(background, light.color(QPalette::WindowText))
                           ? dark
                           : light;
    // Every role is the chosen look's own, not only the roles its maker set:
    // the others would come from the application's look, which may be the
    // other one (light links on a pale background).
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colourGroup = static_cast<QPalette::ColorGroup>(group);
            const auto colourRole = static_cast<QPalette::ColorRole>(role);
            palette.setBrush(colourGroup, colourRole, palette.brush(colourGroup, colourRole));
        }
    palette.setColor(QPalette::Window, background);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

double Appearance::contrastRatio(const QColor& a, const QColor& b)
{
    const double first = relativeLuminance(a), second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}
