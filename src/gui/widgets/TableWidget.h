#pragma once

#include "gui/widgets/ColumnRatios.h"

#include <QTableWidget>

// Item table with the frame table's header look and column-width ratios.
class TableWidget : public QTableWidget
{
    Q_OBJECT
public:
    explicit TableWidget(QWidget *parent = nullptr);

    void set_col_w(const QList<int> &widths);
    const QList<double> &colRatios() const { return m_ratios.ratios(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ColumnRatios m_ratios;
};
