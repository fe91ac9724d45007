#pragma once

#include "gui/widgets/ColumnRatios.h"

#include <QTableView>

class QShortcut;

// A model whose view shows only some rows of its table (the others filtered out, not removed)
// tells the view which table rows lie between two shown ones, so that copying a selected
// range takes the rows kept out of sight inside it as well.
class FilteredRows
{
public:
    virtual ~FilteredRows() = default;
    // The table row that a view row shows; table rows grow with view rows.
    virtual int tableRowOfView(int viewRow) const = 0;
    virtual QString tableText(int tableRow, int column) const = 0;
};

// The frame table's view: copies the selected cells as tab-separated lines with a
// window-wide Ctrl+C, clears the selection with Esc, and keeps column-width ratios.
class TableView : public QTableView
{
    Q_OBJECT
public:
    explicit TableView(QWidget *parent = nullptr);

    void set_col_w(const QList<int> &widths);
    // Fixes 'column' at the width that sizing to contents gives when its cells can only hold
    // 'words': the widest of its title and the words. Unlike a column left to size itself, it
    // is not measured again whenever cells change.
    void fitColumnToWords(int column, const QStringList &words);
    const QList<double> &colRatios() const { return m_ratios.ratios(); }

    // The selected cells as text: one line per selected row, one field per selected column,
    // " " for a cell that is not selected or empty. Empty when nothing is selected. Rows
    // hidden inside a selected range (by the view or by a FilteredRows model) count as
    // selected.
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
