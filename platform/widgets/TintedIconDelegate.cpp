/*
 * Paints item-view rows with the base delegate, except selected rows: there the row is drawn
 * without its icon, and the icon is then drawn over it, filled with the palette's highlighted-text
 * colour, in the place the style gives the decoration.
 */
#include "platform/widgets/TintedIconDelegate.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

void TintedIconDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    if (!(option.state & QStyle::State_Selected)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // Taken while the item still has its icon, so it is where the style would have drawn it.
    const QRect place = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &item, item.widget);
    const QIcon icon = item.icon;
    item.icon = QIcon();
    // With neither icon nor flag, the style draws the background, the text and the focus but no
    // icon.
    item.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    if (icon.isNull() || place.isEmpty())
        return;
    // At the device's ratio, so the picture stays sharp.
    QPixmap picture = icon.pixmap(place.size(), painter->device()->devicePixelRatioF());
    {
        QPainter tint(&picture);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const QPalette::ColorGroup group =
            (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        tint.fillRect(picture.rect(), option.palette.color(group, QPalette::HighlightedText));
    }
    style->drawItemPixmap(painter, place, Qt::AlignCenter, picture);
}
