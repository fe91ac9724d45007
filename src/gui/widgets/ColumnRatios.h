#pragma once

#include <QList>

class QHeaderView;
class QTableView;

// Column-width rule shared by TableView and TableWidget: widths given once, kept as ratios
// of the last given width, re-applied to the table's width on every resize.
class ColumnRatios
{
public:
    // Each ratio is widths[i] / widths.last(); an empty list or a last width <= 0 clears them.
    void set(const QList<int> &widths);
    bool isEmpty() const { return m_ratios.isEmpty(); }
    const QList<double> &ratios() const { return m_ratios; }
    // Sizes every column but the one of the last ratio to round(tableWidth * ratio).
    void apply(QTableView *table, int tableWidth) const;

private:
    QList<double> m_ratios;
};

// Header look of both tables: bordered sections, 30-pixel minimum, stretching last section.
void styleTableHeader(QHeaderView *header);
