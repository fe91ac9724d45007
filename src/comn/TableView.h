#pragma once

#include "comn/ColumnRatios.h"

#include <QTableView>

class QShortcut;

// The frame table's view: copies the selected cells as tab-separated lines with a
// window-wide Ctrl+C, clears the selection with Esc, and keeps column-width ratios.
class TableView : public QTableView
{
    Q_OBJECT
public:
    explicit TableView(QWidget *parent = nullptr);

    void set_col_w(const QList<int> &widths);
    const QList<double> &colRatios() const { return m_ratios.ratios(); }

    // The selected cells as text: one line per selected row, one field per selected column,
    // " " for a cell that is not selected or empty. Empty when nothing is selected.
    QString selectedText() const;

public slots:
    void copy_selected_to_clipboard();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QShortcut *m_copyShortcut = nullptr;
    ColumnRatios m_ratios;
};
