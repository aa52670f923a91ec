/*
 * Wraps an icon in an icon engine that draws it again into a fresh transparent pixmap at whatever
 * size is asked for, at a fixed opacity and, when a palette is given, filled with one palette
 * colour through the shape's own alpha. faded and tinted build the two kinds; both hand back a
 * null icon unchanged. Sizes come from the wrapped icon, and clone copies all four settings, so
 * copies of the icon draw alike.
 */
#include "platform/widgets/TemplateImages.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <optional>

namespace {

// Draws the image it wraps faded, or in one colour per mode, whatever size
// is asked for (the tray host asks for its own).
class TemplateImageEngine : public QIconEngine
{
public:
    TemplateImageEngine(const QIcon& image, qreal opacity, std::optional<QPalette> colours,
                        QPalette::ColorRole role)
        : m_image(image)
        , m_opacity(opacity)
        , m_colours(std::move(colours))
        , m_role(role)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // At a ratio of 2 a 16×16 rectangle gets a 32×32 pixmap marked with that ratio, which
        // fills it sharply.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // An empty size gives a null pixmap.
        if (size.isEmpty())
            return {};
        QPixmap drawn(size);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        // The shape as it is, in every mode: the colour, when given, is the
        // mode's own, and a faded image fades whatever the mode.
        painter.setOpacity(m_opacity);
        // Always drawn in the Normal mode; the mode only picks the colour below.
        m_image.paint(&painter, drawn.rect(), Qt::AlignCenter, QIcon::Normal, state);
        if (m_colours) {
            const QPalette::ColorGroup group =
                mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
            const QPalette::ColorRole role = mode == QIcon::Selected ? QPalette::HighlightedText : m_role;
            // Full opacity so the colour is not faded; SourceIn keeps the shape's alpha and
            // replaces its colour.
            painter.setOpacity(1.0);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(drawn.rect(), m_colours->color(group, role));
        }
        return drawn;
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_image.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_image.availableSizes(mode, state);
    }
    bool isNull() override { return m_image.isNull(); }
    QString key() const override { return QStringLiteral("TemplateImage"); }
    QIconEngine* clone() const override
    {
        return new TemplateImageEngine(m_image, m_opacity, m_colours, m_role);
    }

private:
    const QIcon m_image;
    const qreal m_opacity;
    const std::optional<QPalette> m_colours;
    const QPalette::ColorRole m_role;
};

} // namespace

QIcon TemplateImages::faded(const QIcon& image, qreal opacity)
{
    if (image.isNull())
        return image;
    QIcon faded(new TemplateImageEngine(image, opacity, std::nullopt, QPalette::NoRole));
    // An icon made from an engine starts unmasked, so the image's flag is carried over.
    faded.setIsMask(image.isMask());
    return faded;
}

QIcon TemplateImages::tinted(const QIcon& image, const QPalette& palette, QPalette::ColorRole role)
{
    if (image.isNull())
        return image;
    // Drawn at full opacity: a tinted image is solid.
    return QIcon(new TemplateImageEngine(image, 1.0, palette, role));
}
