#pragma once

#include <QStyledItemDelegate>

// Paints plain text cells with the style's item panel (selection, focus) and the text laid
// out once. The style's own item painting lays the text out three times a cell (size,
// elision, drawing), and a table that streams frames repaints every visible cell many times
// a second.
class TextCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
