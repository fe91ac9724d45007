/*
 * Tests the table widgets' Ctrl+C copy, Escape handling and ratio-based column widths, and the
 * frame table's cell painter. CopyFixture places a TableView over a QStandardItemModel in a window
 * beside a line edit and a button, so key clicks can be sent with focus in different widgets and
 * the clipboard compared afterwards. The width tests resize shown tables and read back column
 * widths; the painter test renders one model with and without TextCellDelegate and compares the
 * two images pixel for pixel.
 */
#include "gui/widgets/TableView.h"
#include "gui/widgets/TableWidget.h"
#include "gui/widgets/TextCellDelegate.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

using Cell = QPair<int, int>;

namespace
{

// 5 x 4 cells reading "r<row>c<col>", except (2, 1) which is empty.
void fillCells(QStandardItemModel &model)
{
    model.setRowCount(5);
    model.setColumnCount(4);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    }
    // Blanked so the copy tests can check how an empty cell is written.
    model.item(2, 1)->setText(QString());
}

} // namespace

// The table inside a window next to a line edit and a button, as in the main window.
class CopyFixture
{
public:
    CopyFixture()
    {
        fillCells(model);
        auto *layout = new QVBoxLayout(&window);
        table = new TableView;
        table->setModel(&model);
        table->setSelectionBehavior(QAbstractItemView::SelectItems);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        edit = new QLineEdit(QStringLiteral("edit text"));
        button = new QPushButton(QStringLiteral("b"));
        layout->addWidget(table);
        layout->addWidget(edit);
        layout->addWidget(button);
        window.show();
        // Showing and activating lets the tests' qWaitForWindowActive succeed before key clicks
        // are sent.
        window.activateWindow();
    }
    void select(const QList<Cell> &cells)
    {
        // Clearing first makes the selection exactly the given cells, whatever an earlier call
        // selected.
        table->clearSelection();
        for (const Cell &c : cells)
            table->selectionModel()->select(model.index(c.first, c.second),
                                            QItemSelectionModel::Select);
    }

    QWidget window;
    QStandardItemModel model;
    TableView *table = nullptr;
    QLineEdit *edit = nullptr;
    QPushButton *button = nullptr;
};

class TstTableView : public QObject
{
    Q_OBJECT
private slots:
    void copySelection_data();
    void copySelection();
    void copyShortcutScope();
    void escClearsSelection();
    void columnRatios_data();
    void columnRatios();
    void noRatiosLeavesWidths();
    void textCellsLookAsTheStyleDrawsThem();
};

void TstTableView::copySelection_data()
{
    QTest::addColumn<QList<Cell>>("cells");
    QTest::addColumn<int>("hiddenRow");
    QTest::addColumn<QString>("expected");

    // Only rows and columns holding a selected cell are copied, in ascending order, with tabs
    // between columns, newlines between rows and no trailing newline; an unselected or empty cell
    // inside that grid becomes a single space. Here rows 1 and 3 and columns 0 and 2 form a 2 x 2
    // grid, and the unselected (3, 0) is the space.
    QTest::newRow("sparse cells") << QList<Cell>{{1, 0}, {1, 2}, {3, 2}} << -1
                                  << QStringLiteral("r1c0\tr1c2\n \tr3c2");
    QTest::newRow("empty cell as blank")
        << QList<Cell>{{2, 1}, {2, 3}} << -1 << QStringLiteral(" \tr2c3");
    QTest::newRow("single cell") << QList<Cell>{{0, 0}} << -1 << QStringLiteral("r0c0");
    QTest::newRow("rows and columns sorted")
        << QList<Cell>{{4, 3}, {0, 1}, {4, 1}} << -1 << QStringLiteral("r0c1\t \nr4c1\tr4c3");
    // Row 1 is hidden yet selected, and its cell is still copied.
    QTest::newRow("hidden row inside selection")
        << QList<Cell>{{0, 0}, {1, 0}, {2, 0}} << 1 << QStringLiteral("r0c0\nr1c0\nr2c0");
}

void TstTableView::copySelection()
{
    QFETCH(QList<Cell>, cells);
    QFETCH(int, hiddenRow);
    QFETCH(QString, expected);

    CopyFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    if (hiddenRow >= 0) f.table->setRowHidden(hiddenRow, true);
    f.select(cells);
    f.table->setFocus();
    // Seeding the clipboard makes a copy that writes nothing show up as "before".
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(f.table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

void TstTableView::copyShortcutScope()
{
    CopyFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QClipboard *clip = QApplication::clipboard();
    f.select({{1, 0}, {1, 2}});

    // A focused line edit keeps its own Ctrl+C.
    f.edit->setFocus();
    f.edit->selectAll();
    clip->setText(QStringLiteral("before"));
    QTest::keyClick(f.edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clip->text(), QStringLiteral("edit text"));

    // Any other focus in the window: the table copies.
    f.button->setFocus();
    QTest::keyClick(f.button, Qt::Key_C, Qt::ControlModifier);
    // The cells selected before the line edit took focus are what gets copied.
    QCOMPARE(clip->text(), QStringLiteral("r1c0\tr1c2"));

    // Nothing selected: the clipboard stays as it was.
    f.table->clearSelection();
    clip->setText(QStringLiteral("kept"));
    QTest::keyClick(f.button, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clip->text(), QStringLiteral("kept"));
}

void TstTableView::escClearsSelection()
{
    CopyFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.table->setFocus();
    // The current cell is set before selecting so the test can check that Escape leaves it in
    // place.
    f.table->setCurrentIndex(f.model.index(1, 1));
    f.select({{1, 1}, {3, 2}});
    QTest::keyClick(f.table, Qt::Key_Escape);
    QVERIFY(!f.table->selectionModel()->hasSelection());
    QCOMPARE(f.table->currentIndex(), f.model.index(1, 1));
    // Unchanged text shows Escape neither opened nor committed an editor.
    QCOMPARE(f.model.item(1, 1)->text(), QStringLiteral("r1c1"));
    // Other keys keep the default handling.
    QTest::keyClick(f.table, Qt::Key_Down);
    QCOMPARE(f.table->currentIndex(), f.model.index(2, 1));
}

void TstTableView::columnRatios_data()
{
    QTest::addColumn<bool>("itemTable");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("tableWidth");
    QTest::addColumn<QList<int>>("expected");

    // The gateway list's ratios; widths rounded to the nearest pixel, never below the
    // header's 30-pixel minimum section.
    const QList<int> gateway{20, 135, 135, 135, 36, 50, 150, 72, 893};
    // The expected widths equal each ratio times the table width divided by the last entry: at
    // 1786 that factor is 2, so 20 gives 40; at 1000, 135 gives 151.2, rounded to 151, and 20
    // gives 22.4, raised to 30.
    QTest::newRow("gateway list, exact")
        << true << gateway << 1786 << QList<int>{40, 270, 270, 270, 72, 100, 300, 144};
    QTest::newRow("gateway list, rounded")
        << true << gateway << 1000 << QList<int>{30, 151, 151, 151, 40, 56, 168, 81};
    // 100 and 200 scaled by 600 / 400 give 150 and 300.
    QTest::newRow("view, three columns")
        << false << QList<int>{100, 200, 400} << 600 << QList<int>{150, 300};
    // 50 scaled by 700 / 100 gives 350.
    QTest::newRow("view, fewer ratios than columns")
        << false << QList<int>{50, 100} << 700 << QList<int>{350};
}

void TstTableView::columnRatios()
{
    QFETCH(bool, itemTable);
    QFETCH(QList<int>, widths);
    QFETCH(int, tableWidth);
    QFETCH(QList<int>, expected);

    std::unique_ptr<QTableView> table;
    QStandardItemModel model(2, int(widths.size()));
    if (itemTable) {
        auto *t = new TableWidget;
        t->setColumnCount(int(widths.size()));
        t->set_col_w(widths);
        table.reset(t);
    } else {
        auto *t = new TableView;
        t->setModel(&model);
        t->set_col_w(widths);
        table.reset(t);
    }
    // The table is shown at 300 pixels and then resized, so the widths checked are those applied
    // when a visible table is resized; QTRY_COMPARE waits until the new width has taken effect.
    table->resize(300, 200);
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    table->resize(tableWidth, 200);
    QTRY_COMPARE(table->width(), tableWidth);
    for (int c = 0; c < expected.size(); ++c)
        QCOMPARE(table->columnWidth(c), expected[c]);
}

void TstTableView::noRatiosLeavesWidths()
{
    TableWidget t;
    t.setColumnCount(3);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    t.setColumnWidth(0, 77);
    t.resize(900, 300);
    QTRY_COMPARE(t.width(), 900);
    // Without ratios a resize leaves a width set by hand.
    QCOMPARE(t.columnWidth(0), 77);

    // An empty list removes the ratios again.
    t.set_col_w({1, 2, 4});
    t.set_col_w({});
    t.resize(500, 300);
    QTRY_COMPARE(t.width(), 500);
    QCOMPARE(t.columnWidth(0), 77);
}

// The frame table's cell painter must not change a pixel of what the style's own painting
// shows: centred and left-aligned text, a coloured last column, CJK words, selected cells,
// text too long for its column (elided) and text with a line break.
void TstTableView::textCellsLookAsTheStyleDrawsThem()
{
    QStandardItemModel model(6, 4);
    const QStringList texts = {QStringLiteral("599982"), QStringLiteral("0.240"),
                               QStringLiteral("扩展帧"), QStringLiteral("01 02 03 0A FF")};
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 4; ++c) {
            auto *item = new QStandardItem(texts[c]);
            item->setTextAlignment(c == 3 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            if (c == 3) item->setForeground(Qt::blue);
            model.setItem(r, c, item);
        }
    }
    model.item(1, 0)->setText(QStringLiteral("a text far too long for this narrow column"));
    model.item(2, 3)->setText(QStringLiteral("two\nlines"));
    model.item(3, 1)->setText(QString());

    auto render = [&](bool ourDelegate) {
        TableView view;
        view.setModel(&model);
        if (ourDelegate) view.setItemDelegate(new TextCellDelegate(&view));
        view.resize(420, 260);
        // A 60-pixel first column forces the long text in row 1 to be elided.
        view.setColumnWidth(0, 60);
        for (const Cell &c : {Cell{0, 0}, Cell{1, 0}, Cell{4, 2}, Cell{4, 3}})
            view.selectionModel()->select(model.index(c.first, c.second),
                                          QItemSelectionModel::Select);
        // Each call builds a fresh view with the same size, column width and selection, so the
        // delegate is the only difference between the two images.
        return view.grab().toImage();
    };
    const QImage styled = render(false);
    const QImage ours = render(true);
    QVERIFY(!styled.isNull());
    QCOMPARE(ours.size(), styled.size());
    QVERIFY(ours == styled);
}

QTEST_MAIN(TstTableView)
#include "tst_table_view.moc"
