/*
 * Keeps column widths as ratios of the last one and turns them back into pixels for a table's
 * width.
 */
#include "gui/widgets/ColumnRatios.h"

#include <QHeaderView>
#include <QTableView>

#include <cmath>

void ColumnRatios::set(const QList<int> &widths)
{
    m_ratios.clear();
    if (widths.isEmpty() || widths.last() <= 0) return;
    const double ref = widths.last();
    m_ratios.reserve(widths.size());
    for (int w : widths)
        m_ratios << w / ref;
}

void ColumnRatios::apply(QTableView *table, int tableWidth) const
{
    // The last column is left to the stretching section; widths {100, 200} at table width 400 make
    // column 0 200 pixels.
    for (int i = 0; i + 1 < m_ratios.size(); ++i)
        table->setColumnWidth(i, int(std::lround(tableWidth * m_ratios.at(i))));
}

void styleTableHeader(QHeaderView *header)
{
    header->setStyleSheet(QStringLiteral(
        "QHeaderView::section{color: black;padding-left: 4px;border: 1px solid #6c6c6c;}"));
    header->setMinimumSectionSize(30);
    header->setStretchLastSection(true);
}
