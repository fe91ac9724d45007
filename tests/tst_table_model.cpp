/*
 * Tests TabViewModel, a fixed-capacity ring of FrameRow frames that drops its oldest frames when
 * full, together with its TableView. Helpers build numbered frames and read counters back three
 * ways: every held table row, the rows the view sees, and the table rows flagged as shown. The
 * tests check the row indices each append returns, rowCountChanged emissions, hidden flags set at
 * append or afterwards, filter passes during which the view keeps its rows until endFilterPass,
 * selection and copied text across hidden frames, and scrolling to the newest frame. Most tests
 * attach QAbstractItemModelTester in fatal mode, so any inconsistent model notification fails the
 * test at once.
 */
#include "gui/widgets/TableView.h"
#include "gui/TabViewModel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace
{

// Every field derives from the counter, so a row is identified by its counter alone: frame 6 has
// time 0.006, direction TX since 6 is even, id 6, ext false since 6 % 4 is 2, and data bytes 06
// AB.
FrameRow frame(quint64 counter)
{
    FrameRow r;
    r.counter = counter;
    r.time = counter / 1000.0;
    r.dir = counter % 2 ? FrameRow::RX : FrameRow::TX;
    r.id = quint32(counter);
    r.ext = counter % 4 == 0;
    const quint8 bytes[2] = {quint8(counter), 0xAB};
    r.setData(bytes, 2);
    return r;
}

// Frames numbered from 'next' on, one per row.
std::vector<FrameRow> batch(int size, quint64 &next)
{
    // next is left one past the last frame, so consecutive batches continue the numbering and
    // counters stay unique within a test.
    std::vector<FrameRow> rows;
    for (int i = 0; i < size; ++i)
        rows.push_back(frame(next++));
    return rows;
}

// Counters of the table rows, hidden ones included.
QList<int> counters(const TabViewModel &m)
{
    QList<int> out;
    for (int r = 0; r < m.tableRowCount(); ++r)
        out << m.get_row_data(r).value(ColCounter).toInt();
    return out;
}

// Counters of the rows the view sees.
QList<int> viewCounters(const TabViewModel &m)
{
    QList<int> out;
    for (int v = 0; v < m.rowCount(); ++v)
        out << m.data(m.index(v, ColCounter)).toInt();
    return out;
}

// Counters of the table rows that are shown, in table order.
QList<int> shownCounters(const TabViewModel &m)
{
    QList<int> out;
    for (int r = 0; r < m.tableRowCount(); ++r) {
        // isRowShown and rowAt take table rows, not view rows, so this yields what the view should
        // list once no filter pass is pending.
        if (m.isRowShown(r)) out << int(m.rowAt(r).counter);
    }
    return out;
}

// Display rule the tests' callers apply: every third frame hidden.
bool shownByRule(quint64 counter)
{
    // Counters 3, 6, 9 and so on are hidden; 1, 2, 4 and 5 are shown.
    return counter % 3 != 0;
}

} // namespace

class TstTableModel : public QObject
{
    Q_OBJECT
private slots:
    void append_data();
    void append();
    void capacityThreeSteps();
    void readsAndRoles();
    void clear();
    void verbatimRowByMove();
    void hiddenStateFollowsFrames_data();
    void hiddenStateFollowsFrames();
    void filterPass();
    void randomOperations_data();
    void randomOperations();
    void copyTakesHiddenFramesInsideRange();
    void appendScrollsToNewest();
};

// A returned index is the table row a frame occupies after the append, or -1 when the same batch
// pushed it out: with capacity 3 and a batch of 5, frames 1 and 2 get -1 and frames 3 to 5 land in
// rows 0 to 2. rowCountChanged fires only when the count changes, so "oversized on full" adds no
// second signal and the empty batch adds none.
void TstTableModel::append_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QList<int>>("batches");
    QTest::addColumn<QList<int>>("lastReturned");
    QTest::addColumn<QList<int>>("countSignals");
    QTest::addColumn<QList<int>>("kept");

    QTest::newRow("fill") << 3 << QList<int>{2} << QList<int>{0, 1} << QList<int>{2}
                          << QList<int>{1, 2};
    QTest::newRow("exact fill") << 3 << QList<int>{3} << QList<int>{0, 1, 2} << QList<int>{3}
                                << QList<int>{1, 2, 3};
    QTest::newRow("oversized on empty") << 3 << QList<int>{5} << QList<int>{-1, -1, 0, 1, 2}
                                        << QList<int>{3} << QList<int>{3, 4, 5};
    QTest::newRow("oversized on partial") << 3 << QList<int>{1, 5} << QList<int>{-1, -1, 0, 1, 2}
                                          << QList<int>{1, 3} << QList<int>{4, 5, 6};
    QTest::newRow("oversized on full")
        << 3 << QList<int>{3, 4} << QList<int>{-1, 0, 1, 2} << QList<int>{3} << QList<int>{5, 6, 7};
    // After 3 and then 4 frames the ring of 5 holds frames 3 to 7; the batch of frames 8 to 11
    // drops frames 3 to 6 and fills rows 1 to 4 behind frame 7, so the count signals are only 3
    // and 5.
    QTest::newRow("wrap twice") << 5 << QList<int>{3, 4, 4} << QList<int>{1, 2, 3, 4}
                                << QList<int>{3, 5} << QList<int>{7, 8, 9, 10, 11};
    // In the last batch frame 4 pushes out frame 3 within the same call, so frame 3 returns -1.
    QTest::newRow("capacity one") << 1 << QList<int>{1, 1, 2} << QList<int>{-1, 0} << QList<int>{1}
                                  << QList<int>{4};
    QTest::newRow("empty batch") << 3 << QList<int>{2, 0} << QList<int>{} << QList<int>{2}
                                 << QList<int>{1, 2};
}

void TstTableModel::append()
{
    QFETCH(int, capacity);
    QFETCH(QList<int>, batches);
    QFETCH(QList<int>, lastReturned);
    QFETCH(QList<int>, countSignals);
    QFETCH(QList<int>, kept);

    TabViewModel model(nullptr, capacity, frameColumnTitles());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy spy(&model, &TabViewModel::rowCountChanged);
    // An insert notice must find the rows held so far unchanged.
    QList<int> before;
    QList<int> seenAtInsert;
    // The lambda snapshots the held counters when the insert is announced; when an append inserts
    // no rows the snapshot stays equal to before.
    connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [&] { seenAtInsert = counters(model); });
    quint64 next = 1;
    QVector<int> returned;
    for (int size : batches) {
        before = counters(model);
        seenAtInsert = before;
        std::vector<FrameRow> rows = batch(size, next);
        // Both overloads in turn: they must behave alike.
        returned = (next % 2) ? model.add_row_data(rows) : model.add_row_data(std::move(rows));
        QCOMPARE(seenAtInsert, before);
    }
    // returned keeps only the result of the final append, which is what lastReturned describes.
    QCOMPARE(QList<int>(returned.begin(), returned.end()), lastReturned);
    QList<int> emitted;
    for (const QList<QVariant> &args : spy)
        emitted << args.at(0).toInt();
    QCOMPARE(emitted, countSignals);
    QCOMPARE(counters(model), kept);
    // data() and rowAt() read the same slots as get_row_data().
    for (int r = 0; r < model.rowCount(); ++r) {
        QCOMPARE(model.data(model.index(r, ColCounter)).toString(), QString::number(kept[r]));
        QCOMPARE(model.rowAt(r).counter, quint64(kept[r]));
    }
}

void TstTableModel::capacityThreeSteps()
{
    TabViewModel model(nullptr, 3, frameColumnTitles());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy spy(&model, &TabViewModel::rowCountChanged);
    quint64 next = 1;

    QCOMPARE(model.add_row_data(batch(2, next)), QVector<int>({0, 1}));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst().at(0).toInt(), 2);

    // Frames 3 and 4 make four frames for three slots: frame 1 leaves, the rows read oldest first,
    // and the new frames sit in rows 1 and 2.
    QCOMPARE(model.add_row_data(batch(2, next)), QVector<int>({1, 2}));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst().at(0).toInt(), 3);
    QCOMPARE(counters(model), QList<int>({2, 3, 4}));

    // With the ring full, frame 5 drops frame 2 and lands in row 2; the count stays 3, so no
    // signal is emitted.
    QCOMPARE(model.add_row_data(batch(1, next)), QVector<int>({2}));
    QCOMPARE(spy.size(), 0);
    // Oldest kept frame first, newest last.
    QCOMPARE(model.get_row_data(0).value(ColCounter), QStringLiteral("3"));
    QCOMPARE(model.data(model.index(2, ColCounter)).toString(), QStringLiteral("5"));
    // Counter 5 gives the first data byte 05, followed by AB.
    QCOMPARE(model.data(model.index(2, ColData)).toString(), QStringLiteral("05 AB"));
}

void TstTableModel::readsAndRoles()
{
    const QStringList titles = frameColumnTitles();
    TabViewModel model(nullptr, 4, titles);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    quint64 next = 1;
    model.add_row_data(batch(2, next));

    QCOMPARE(model.columnCount(), 8);
    for (int c = 0; c < titles.size(); ++c) {
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), titles[c]);
        QVERIFY(!model.headerData(c, Qt::Horizontal, Qt::ToolTipRole).isValid());
        const QModelIndex idx = model.index(0, c);
        const auto align = model.data(idx, Qt::TextAlignmentRole).value<Qt::Alignment>();
        const QVariant fg = model.data(idx, Qt::ForegroundRole);
        // Only the data column is left-aligned with a blue brush; every other column is centred
        // and returns no foreground, leaving the style's colour.
        if (c == ColData) {
            QCOMPARE(align, Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            QCOMPARE(fg.value<QBrush>().color(), QColor(Qt::blue));
        } else {
            QCOMPARE(align, Qt::Alignment(Qt::AlignCenter));
            QVERIFY(!fg.isValid());
        }
        QVERIFY(!model.data(idx, Qt::ToolTipRole).isValid());
    }
    // The vertical header numbers sections from 1 and answers even for section 41, far past the
    // two rows held.
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
    QCOMPARE(model.headerData(41, Qt::Vertical).toString(), QStringLiteral("42"));

    QCOMPARE(model.get_row_data(1),
             QStringList({"2", "0.002", "TX", "002h", "标准帧", "数据帧", "2", "02 AB"}));
    // Beyond the rows held: nothing, though the slots exist.
    QVERIFY(model.get_row_data(2).isEmpty());
    QVERIFY(model.get_row_data(-1).isEmpty());
    QVERIFY(!model.index(2, 0).isValid());
    // With capacity 4, slot 3 exists but was never filled, so rowAt returns a row whose counter is
    // 0.
    QCOMPARE(model.rowAt(3).counter, quint64(0));
}

void TstTableModel::clear()
{
    TabViewModel model(nullptr, 3, frameColumnTitles());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy counts(&model, &TabViewModel::rowCountChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    model.clear_all_data();
    QCOMPARE(counts.size(), 0);
    QCOMPARE(resets.size(), 0);

    quint64 next = 1;
    model.add_row_data(batch(4, next));
    // Hiding a row first shows the clear also resets the hidden count; clearing the spy drops the
    // append's signal so only the clear's is counted.
    model.setRowShown(1, false);
    counts.clear();
    model.clear_all_data();
    QCOMPARE(resets.size(), 1);
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts.at(0).at(0).toInt(), 0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.hiddenRowCount(), 0);
    QCOMPARE(model.capacity(), 3);

    // The ring keeps capacity 3 and starts again at row 0, while the test's numbering continues at
    // frame 5; a new row starts out shown.
    QCOMPARE(model.add_row_data(batch(1, next)), QVector<int>({0}));
    QCOMPARE(counters(model), QList<int>({5}));
    QVERIFY(model.isRowShown(0));
}

void TstTableModel::verbatimRowByMove()
{
    // Rows read back from a capture file may carry their texts verbatim.
    const QStringList texts = {"7", "1.5", "RX", "ABCh", "标准帧", "数据帧", "1", "FF"};
    FrameRow row;
    row.texts = std::make_shared<const QStringList>(texts);
    // rows holds a copy of row, so the texts already have two owners; had the model copied from
    // rows instead of moving, the count would reach 3 while rows is still in scope.
    std::vector<FrameRow> rows{row};
    TabViewModel model(nullptr, 2, frameColumnTitles());
    QCOMPARE(model.add_row_data(std::move(rows)), QVector<int>({0}));
    QCOMPARE(model.get_row_data(0), texts);
    QCOMPARE(row.texts.use_count(), 2); // the model shares the texts, it does not copy them
}

void TstTableModel::hiddenStateFollowsFrames_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QList<int>>("batches");
    QTest::addColumn<int>("ruleUpTo"); // later frames are all shown
    QTest::addColumn<bool>("flagsAtAppend");

    // Larger than any counter these rows reach, so the every-third rule applies to every frame.
    const int always = 1 << 30;
    for (bool flags : {false, true}) {
        const QString how = flags ? "flags at append" : "rows hidden after append";
        // The row name is copied by newRow, so the bytes need only outlive that call.
        auto name = [&](const char *what) { return (QLatin1String(what) + ", " + how).toUtf8(); };
        QTest::newRow(name("full ring, single rows").constData())
            << 6 << QList<int>{6, 1, 1, 1, 1} << always << flags;
        QTest::newRow(name("full ring, batches").constData())
            << 6 << QList<int>{6, 2, 4, 5} << always << flags;
        QTest::newRow(name("filling ring wraps").constData())
            << 6 << QList<int>{4, 4, 3} << always << flags;
        QTest::newRow(name("batch over capacity").constData())
            << 6 << QList<int>{5, 8, 2} << always << flags;
        // With ruleUpTo 3 only frame 3 is hidden; ten frames pass through a ring of six, so frame
        // 3 leaves and the final check expects no hidden rows.
        QTest::newRow(name("hidden frames all leave").constData())
            << 6 << QList<int>{3, 1, 1, 1, 2, 2} << 3 << flags;
        QTest::newRow(name("large ring").constData())
            << 300 << QList<int>{300, 100, 7, 299, 301} << always << flags;
    }
}

void TstTableModel::hiddenStateFollowsFrames()
{
    QFETCH(int, capacity);
    QFETCH(QList<int>, batches);
    QFETCH(int, ruleUpTo);
    QFETCH(bool, flagsAtAppend);

    TableView view;
    TabViewModel model(&view, capacity, frameColumnTitles());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    view.setModel(&model);
    auto rule = [&](quint64 counter) {
        return counter > quint64(ruleUpTo) || shownByRule(counter);
    };
    quint64 next = 1;
    for (int size : batches) {
        std::vector<FrameRow> rows = batch(size, next);
        // The same shown states reach the model either as one flag per frame passed to the append
        // or set per returned row afterwards; both paths must leave the same hidden rows.
        if (flagsAtAppend) {
            std::vector<char> shown;
            for (const FrameRow &row : rows)
                shown.push_back(rule(row.counter) ? 1 : 0);
            model.add_row_data(rows, &shown);
        } else {
            for (int r : model.add_row_data(rows)) {
                // -1 marks frames the batch itself pushed out, which have no row to flag; r is a
                // table row, so rowAt gives the frame that landed there.
                if (r >= 0) model.setRowShown(r, rule(model.rowAt(r).counter));
            }
        }
        int hidden = 0;
        for (int r = 0; r < model.tableRowCount(); ++r) {
            const quint64 counter = model.rowAt(r).counter;
            QVERIFY2(model.isRowShown(r) == rule(counter),
                     qPrintable(QStringLiteral("row %1 frame %2").arg(r).arg(counter)));
            hidden += model.isRowShown(r) ? 0 : 1;
        }
        QCOMPARE(model.hiddenRowCount(), hidden);
        // The view sees exactly the shown frames, oldest first, and its row header agrees.
        QCOMPARE(viewCounters(model), shownCounters(model));
        QCOMPARE(view.verticalHeader()->count(), model.rowCount());
    }
    // For these data rows, a ruleUpTo below the capacity means the only hidden frames were early
    // ones that later batches pushed out; otherwise the rule still hides some held frames.
    if (ruleUpTo < capacity)
        QCOMPARE(model.rowCount(), model.tableRowCount()); // the hidden frames have left
    else
        QVERIFY(model.rowCount() < model.tableRowCount());
}

void TstTableModel::filterPass()
{
    TableView view;
    TabViewModel model(&view, 10, frameColumnTitles());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    view.setModel(&model);
    quint64 next = 1;
    model.add_row_data(batch(12, next)); // frames 3 .. 12

    model.beginFilterPass();
    for (int r = 0; r < model.tableRowCount(); ++r) {
        const quint64 counter = model.rowAt(r).counter;
        // Hides frames 3, 5, 6, 9 and 12.
        model.setRowShown(r, shownByRule(counter) && counter != 5);
    }
    // The view keeps what it showed until the pass ends; frames appended meanwhile follow
    // their own flags (13 shown, 14 hidden) and push frames 3 and 4 out.
    QCOMPARE(viewCounters(model), QList<int>({3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const std::vector<char> flags{1, 0};
    model.add_row_data(batch(2, next), &flags);
    // Frame 14 arrives hidden and never appears, frames 3 and 4 leave the table, and frames 5 to
    // 13 stay listed even though several are now flagged hidden.
    QCOMPARE(viewCounters(model), QList<int>({5, 6, 7, 8, 9, 10, 11, 12, 13}));
    QItemSelectionModel *sel = view.selectionModel();
    // View rows are chosen before the pass ends: view row 0 is frame 5 and view row 2 is frame 7.
    sel->select(model.index(0, 0), QItemSelectionModel::Select); // frame 5
    sel->select(model.index(2, 1), QItemSelectionModel::Select); // frame 7
    model.endFilterPass();
    // Frames 5 to 14 minus the hidden 5, 6, 9, 12 and 14 leave five rows, with frame 7 first.
    QCOMPARE(viewCounters(model), QList<int>({7, 8, 10, 11, 13}));
    QCOMPARE(shownCounters(model), viewCounters(model));
    QCOMPARE(view.verticalHeader()->count(), 5);
    // The selected cell of frame 7 follows it; frame 5's went with the frame.
    QCOMPARE(sel->selectedIndexes(), QModelIndexList({model.index(0, 1)}));

    model.beginFilterPass();
    for (int r = 0; r < model.tableRowCount(); ++r)
        model.setRowShown(r, true);
    model.endFilterPass();
    QCOMPARE(viewCounters(model), counters(model));
    QCOMPARE(model.hiddenRowCount(), 0);
    // With frames 5 to 14 all shown, frame 7 is view row 2 again and its selected cell moves with
    // it.
    QCOMPARE(sel->selectedIndexes(), QModelIndexList({model.index(2, 1)}));

    // A table cleared during a pass: the rows added after it are all the view has.
    model.beginFilterPass();
    model.setRowShown(0, false);
    model.clear_all_data();
    const std::vector<char> later{0, 1, 1};
    model.add_row_data(batch(3, next), &later);
    model.endFilterPass();
    // Frame 15 was flagged hidden, so only 16 and 17 show; hiding row 0 before the clear leaves no
    // trace.
    QCOMPARE(viewCounters(model), QList<int>({16, 17}));
    QCOMPARE(model.hiddenRowCount(), 1);
}

void TstTableModel::randomOperations_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<quint32>("seed");
    for (int capacity : {1, 2, 7, 50})
        for (quint32 seed : {1u, 2u, 3u})
            QTest::newRow(qPrintable(QStringLiteral("capacity %1 seed %2").arg(capacity).arg(seed)))
                << capacity << seed;
}

void TstTableModel::randomOperations()
{
    // Appends with and without flags, single rows shown or hidden, passes with appends and
    // clears inside, against a plain list of the frames held and their states.
    QFETCH(int, capacity);
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    TableView view;
    TabViewModel model(&view, capacity, frameColumnTitles());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    view.setModel(&model);
    // Appending to the back and trimming from the front down to the capacity mirrors the model
    // dropping its oldest frames.
    QList<QPair<int, bool>> held; // counter, shown; oldest first
    quint64 next = 1;
    auto heldCounters = [&] {
        QList<int> out;
        for (const auto &f : held)
            out << f.first;
        return out;
    };
    for (int step = 0; step < 400; ++step) {
        // Ops 0 to 4 append, 5 to 7 set one row's shown state, 8 starts or ends a pass, and 9
        // clears one time in four. With held empty, ops 5 to 7 fall through to the last branch and
        // may clear the already empty model.
        const int op = int(rng.bounded(10));
        if (op < 5) {
            // Sizes run from 0 to twice the capacity, so empty batches and batches that push out
            // their own first frames both occur.
            const int n = int(rng.bounded(capacity * 2 + 1));
            std::vector<FrameRow> rows = batch(n, next);
            std::vector<char> flags;
            for (int i = 0; i < n; ++i)
                flags.push_back(rng.bounded(3) != 0);
            const bool withFlags = rng.bounded(2) != 0;
            model.add_row_data(rows, withFlags ? &flags : nullptr);
            for (int i = 0; i < n; ++i)
                held.append({int(rows[size_t(i)].counter), !withFlags || flags[size_t(i)]});
            while (held.size() > capacity)
                held.removeFirst();
        } else if (op < 8 && !held.isEmpty()) {
            const int r = int(rng.bounded(held.size()));
            const bool shown = rng.bounded(2) != 0;
            model.setRowShown(r, shown);
            held[r].second = shown;
        } else if (op == 8) {
            if (model.inFilterPass()) {
                model.endFilterPass();
            } else {
                model.beginFilterPass();
            }
        } else if (rng.bounded(4) == 0) {
            model.clear_all_data();
            held.clear();
        }
        QCOMPARE(counters(model), heldCounters());
        int hidden = 0;
        for (int r = 0; r < held.size(); ++r) {
            QCOMPARE(model.isRowShown(r), held[r].second);
            hidden += held[r].second ? 0 : 1;
        }
        QCOMPARE(model.hiddenRowCount(), hidden);
        // During a pass the view keeps its earlier rows, so it is compared only outside one.
        if (!model.inFilterPass()) {
            QCOMPARE(viewCounters(model), shownCounters(model));
            QCOMPARE(view.verticalHeader()->count(), model.rowCount());
        }
    }
    // The run may end inside or outside a pass; endFilterPass is called either way and the view
    // must then match the shown rows.
    model.endFilterPass();
    QCOMPARE(viewCounters(model), shownCounters(model));
}

void TstTableModel::copyTakesHiddenFramesInsideRange()
{
    TableView view;
    TabViewModel model(&view, 10, frameColumnTitles());
    view.setModel(&model);
    quint64 next = 1;
    const std::vector<char> flags{1, 0, 1, 0, 1, 1};
    model.add_row_data(batch(6, next), &flags);
    QCOMPARE(viewCounters(model), QList<int>({1, 3, 5, 6}));
    // View rows 0 .. 2 (frames 1, 3, 5) with frames 2 and 4 hidden between them; frame 6
    // on its own.
    view.selectionModel()->select(
        QItemSelection(model.index(0, ColCounter), model.index(2, ColDir)),
        QItemSelectionModel::Select);
    view.selectionModel()->select(model.index(3, ColCounter), QItemSelectionModel::Select);
    // The copy covers every table row from the first to the last selected frame, hidden frames 2
    // and 4 included, over the counter through direction columns; frame 6 has only its counter
    // selected, so its other two cells are single spaces, and the text ends without a newline.
    QCOMPARE(view.selectedText(), QStringLiteral("1\t0.001\tRX\n2\t0.002\tTX\n3\t0.003\tRX\n"
                                                 "4\t0.004\tTX\n5\t0.005\tRX\n6\t \t "));
}

void TstTableModel::appendScrollsToNewest()
{
    TableView view;
    TabViewModel model(&view, 100, frameColumnTitles());
    view.setModel(&model);
    // Keeps the view short so 60 rows overflow it, which the maximum() > 0 check confirms.
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    quint64 next = 1;

    model.add_row_data(batch(60, next)); // rows inserted
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    model.add_row_data(batch(60, next)); // fills, then all cells change
    // Scrolling to the top first shows that the next append moves the view even though it inserts
    // no row.
    view.scrollToTop();
    QCOMPARE(bar->value(), 0);
    model.add_row_data(batch(1, next)); // only a change of all cells
    QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TstTableModel)
#include "tst_table_model.moc"
