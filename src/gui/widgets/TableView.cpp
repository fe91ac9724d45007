#include "gui/widgets/TableView.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QShortcut>
#include <QStyle>

#include <algorithm>

#include <map>
#include <set>

TableView::TableView(QWidget *parent) : QTableView(parent)
{
    styleTableHeader(horizontalHeader());
    // Window-wide, so copying works without focusing the table first; a focused line edit
    // overrides the shortcut for its own Ctrl+C.
    m_copyShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+C")), this);
    m_copyShortcut->setContext(Qt::WindowShortcut);
    connect(m_copyShortcut, &QShortcut::activated, this, &TableView::copy_selected_to_clipboard);
}

void TableView::set_col_w(const QList<int> &widths)
{
    m_ratios.set(widths);
}

void TableView::fitColumnToWords(int column, const QStringList &words)
{
    QHeaderView *header = horizontalHeader();
    const QFontMetrics fm = fontMetrics();
    // A style may draw the cells in a bolder face than the view's font says; the words must
    // fit in either.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fmBold(bold);
    // Text plus the margins on both sides as the cell delegate lays it out: the style's own
    // around its text rectangle and the delegate's inside it.
    const int margin = 4 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    int width = header->sectionSizeHint(column);
    for (const QString &w : words)
        width = std::max(width,
                         std::max(fm.horizontalAdvance(w), fmBold.horizontalAdvance(w)) + margin);
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->resizeSection(column, width);
}

QString TableView::selectedText() const
{
    if (!selectionModel() || !model()) return QString();
    std::set<int> rows;
    std::set<int> cols;
    std::map<std::pair<int, int>, QString> texts;
    if (const auto *filtered = dynamic_cast<const FilteredRows *>(model())) {
        // Rows are table rows: a selected range covers the filtered-out rows inside it.
        for (const QItemSelectionRange &range : selectionModel()->selection()) {
            if (!range.isValid()) continue;
            const int top = filtered->tableRowOfView(range.top());
            const int bottom = filtered->tableRowOfView(range.bottom());
            for (int r = top; r >= 0 && r <= bottom; ++r) {
                rows.insert(r);
                for (int c = range.left(); c <= range.right(); ++c) {
                    cols.insert(c);
                    texts[{r, c}] = filtered->tableText(r, c);
                }
            }
        }
    } else {
        // The selection model's list, not QTableView::selectedIndexes(): cells of hidden rows
        // inside a selected range are copied too.
        for (const QModelIndex &idx : selectionModel()->selectedIndexes()) {
            rows.insert(idx.row());
            cols.insert(idx.column());
            texts[{idx.row(), idx.column()}] = idx.data(Qt::DisplayRole).toString();
        }
    }
    if (rows.empty()) return QString();
    const QString blank = QStringLiteral(" ");
    QStringList lines;
    for (int r : rows) {
        QStringList fields;
        for (int c : cols) {
            auto it = texts.find({r, c});
            fields << (it == texts.end() || it->second.isEmpty() ? blank : it->second);
        }
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void TableView::copy_selected_to_clipboard()
{
    const QString text = selectedText();
    if (text.isEmpty()) return;
    QApplication::clipboard()->setText(text);
}

void TableView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        clearSelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TableView::resizeEvent(QResizeEvent *event)
{
    if (!m_ratios.isEmpty()) m_ratios.apply(this, width());
    QTableView::resizeEvent(event);
}
