/*
 * Styles the header at construction and applies the stored column ratios to the widget's width
 * before the base resize handling.
 */
#include "gui/widgets/TableWidget.h"

#include <QHeaderView>

TableWidget::TableWidget(QWidget *parent) : QTableWidget(parent)
{
    styleTableHeader(horizontalHeader());
}

void TableWidget::set_col_w(const QList<int> &widths)
{
    m_ratios.set(widths);
}

void TableWidget::resizeEvent(QResizeEvent *event)
{
    if (!m_ratios.isEmpty()) m_ratios.apply(this, width());
    QTableWidget::resizeEvent(event);
}
