#pragma once

#include <QStyledItemDelegate>

// Icons drawn in the colour of a selection (the rule types' blue pictures)
// would sink into a selected row: there they take the colour of the
// selection's text, as the row's text does. Elsewhere they are drawn as they
// are.
class TintedIconDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
