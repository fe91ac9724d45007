/*
 * Edits a list of frames to send, one table row per frame, with text cells, combo boxes for type,
 * format and generator, and read-only cells for the sent count, measured cycle and status. readRow
 * turns a row's cells back into a TxRow and validate colours the invalid rows. startAll hands the
 * valid enabled rows to m_sched and starts m_loop; each written signal drains the frames written
 * into the per-row meters and framesSent, and refreshes the counter texts at most once per 250 ms.
 * m_loading is raised around every cell change the code makes itself, so the itemChanged and combo
 * handlers neither re-validate nor emit rowsChanged for them.
 */
#include "gui/TxListWidget.h"

#include "gui/CoreTexts.h"
#include "core/device/GatewayDevice.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// Background that validate gives every cell of an invalid row; valid rows get a default brush.
const QColor kInvalid(255, 200, 200);

// The frame is turned off so the box sits flush in a table cell; the caller passes it to
// setCellWidget, and the table then owns it.
QComboBox *combo(const QStringList &items, int index)
{
    auto *c = new QComboBox;
    c->addItems(items);
    c->setCurrentIndex(index);
    c->setFrame(false);
    return c;
}

// Splits on any whitespace, so "0a  ff 1" gives the bytes 0x0A, 0xFF, 0x01, and "100" fails for
// having three digits. Empty text gives no bytes and true. On a failure, 'out' keeps the bytes
// parsed before the bad token.
bool parseHexBytes(const QString &text, QByteArray *out)
{
    out->clear();
    for (const QString &b : text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint v = b.toUInt(&ok, 16);
        if (!ok || b.size() > 2) return false;
        out->append(char(v));
    }
    return true;
}

} // namespace

TxListWidget::TxListWidget(GatewayDevice &dev, QWidget *parent) : QWidget(parent), m_dev(dev)
{
    setObjectName(QStringLiteral("txList"));
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("tableTxList"));
    m_table->setHorizontalHeaderLabels({tr("启用"), tr("帧ID(H)"), tr("类型"), tr("格式"),
                                        tr("长度"), tr("数据(H)"), tr("周期(ms)"), tr("次数"),
                                        tr("生成"), tr("字节"), tr("已发送"), tr("实测/抖动(ms)"),
                                        tr("状态"), tr("备注")});
    m_table->verticalHeader()->setDefaultSectionSize(22);
    // Fitted to the texts when rows are loaded, not at every counter update.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);

    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    QPushButton *add = button("btnTxAdd", tr("添加"));
    QPushButton *del = button("btnTxRemove", tr("删除"));
    QPushButton *dup = button("btnTxDuplicate", tr("复制"));
    QPushButton *up = button("btnTxUp", tr("上移"));
    QPushButton *down = button("btnTxDown", tr("下移"));
    QPushButton *now = button("btnTxSendNow", tr("立即发送"));
    m_btnStart = button("btnTxStartAll", tr("全部开始"));
    m_btnStop = button("btnTxStopAll", tr("全部停止"));
    QPushButton *imp = button("btnTxImport", tr("导入"));
    QPushButton *exp = button("btnTxExport", tr("导出"));
    // Disabled by updateButtons while a run is active; the send-now and export buttons stay
    // usable.
    m_editButtons = {add, del, dup, up, down, imp};

    // The buttons in one row under the table leave it the whole width.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (QPushButton *b : {m_btnStart, m_btnStop, now, add, del, dup, up, down, imp, exp})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    top->setSpacing(2);
    top->addWidget(m_table, 1);
    top->addLayout(buttons);

    // The new row takes the default TxRow values, with the last row's id plus one, e.g. 0x123
    // gives 0x124; an empty table keeps the default id.
    connect(add, &QPushButton::clicked, this, [this] {
        TxRow r;
        const QList<TxRow> all = rows();
        if (!all.isEmpty()) r.id = all.last().id + 1;
        addRow(r);
        emit rowsChanged();
    });
    // Only the table row goes; the meters of later rows stay at their old indices until the next
    // setRows or resetMeters.
    connect(del, &QPushButton::clicked, this, [this] {
        const int r = currentRow();
        if (r < 0) return;
        m_table->removeRow(r);
        emit rowsChanged();
    });
    // The copy is taken even from an invalid row (its error is dropped), goes below the original
    // and is selected.
    connect(dup, &QPushButton::clicked, this, [this] {
        const int r = currentRow();
        if (r < 0) return;
        QString why;
        addRow(readRow(r, &why), r + 1);
        m_table->selectRow(r + 1);
        emit rowsChanged();
    });
    connect(up, &QPushButton::clicked, this, [this] { moveRow(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveRow(1); });
    connect(now, &QPushButton::clicked, this, [this] { sendNow(currentRow()); });
    connect(m_btnStart, &QPushButton::clicked, this, &TxListWidget::startAll);
    connect(m_btnStop, &QPushButton::clicked, this, &TxListWidget::stopAll);
    const QString jsonFilter = tr("周期发送列表 (*.json)");
    connect(imp, &QPushButton::clicked, this, [this, jsonFilter] {
        const QString name =
            QFileDialog::getOpenFileName(this, tr("导入周期发送列表"), {}, jsonFilter);
        QString error;
        if (!name.isEmpty() && !importFrom(name, &error))
            emit message(tr("导入失败: %1").arg(error));
    });
    connect(exp, &QPushButton::clicked, this, [this, jsonFilter] {
        const QString name =
            QFileDialog::getSaveFileName(this, tr("导出周期发送列表"), {}, jsonFilter);
        QString error;
        if (!name.isEmpty() && !exportTo(name, &error)) emit message(tr("导出失败: %1").arg(error));
    });
    // The counter and status cells are written by refreshCounters and validate, so changes to them
    // must never start a validation or a rowsChanged.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        const int c = item->column();
        if (!m_loading && c != ColSent && c != ColMeasured && c != ColStatus) {
            validate();
            emit rowsChanged();
        }
    });

    // Every signal drains the written frames so the meters stay exact; only the table texts are
    // limited to one redraw per 250 ms, or drawn at once when never drawn before.
    connect(&m_loop, &SendLoop::written, this, [this] {
        takeWritten();
        if (!m_refreshed.isValid() || m_refreshed.elapsed() >= 250) refreshCounters();
    });
    connect(&m_loop, &SendLoop::finished, this, &TxListWidget::runEnded);
    updateButtons();
}

// The selected row first, else the current cell's row; -1 when there is neither.
int TxListWidget::currentRow() const
{
    const QModelIndexList sel = m_table->selectionModel()->selectedRows();
    return sel.isEmpty() ? m_table->currentRow() : sel.first().row();
}

// 'at' below 0 appends. The previous m_loading is restored, so inside setRows each addRow skips
// validate and setRows validates once at its end.
void TxListWidget::addRow(const TxRow &row, int at)
{
    const bool wasLoading = m_loading;
    m_loading = true;
    const int r = at < 0 ? m_table->rowCount() : at;
    m_table->insertRow(r);
    auto *en = new QTableWidgetItem;
    en->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    en->setCheckState(row.enabled ? Qt::Checked : Qt::Unchecked);
    m_table->setItem(r, ColEnabled, en);
    // The id is zero-padded to 8 hex digits for extended frames and 3 for standard ones, e.g.
    // standard id 0x7 shows "007".
    const int idWidth = row.ext ? 8 : 3;
    m_table->setItem(
        r, ColId,
        new QTableWidgetItem(
            QStringLiteral("%1").arg(row.id, idWidth, 16, QLatin1Char('0')).toUpper()));
    // Combo boxes are cell widgets, not items, so their changes never reach itemChanged and need
    // this handler of their own.
    auto comboChanged = [this] {
        if (!m_loading) {
            validate();
            emit rowsChanged();
        }
    };
    QComboBox *type = combo({tr("标准帧"), tr("扩展帧")}, row.ext);
    QComboBox *fmt = combo({tr("数据帧"), tr("远程帧")}, row.rmt);
    QComboBox *gen = combo({tr("无"), tr("计数"), tr("异或校验")}, int(row.gen));
    for (QComboBox *c : {type, fmt, gen})
        connect(c, &QComboBox::currentIndexChanged, this, comboChanged);
    m_table->setCellWidget(r, ColType, type);
    m_table->setCellWidget(r, ColFormat, fmt);
    m_table->setCellWidget(r, ColGen, gen);
    m_table->setItem(r, ColLen, new QTableWidgetItem(QString::number(row.len)));
    m_table->setItem(r, ColData,
                     new QTableWidgetItem(QString::fromLatin1(row.data.toHex(' ').toUpper())));
    m_table->setItem(r, ColCycle, new QTableWidgetItem(QString::number(row.cycleMs)));
    m_table->setItem(r, ColCount, new QTableWidgetItem(QString::number(row.count)));
    m_table->setItem(r, ColGenByte, new QTableWidgetItem(QString::number(row.genByte)));
    m_table->setItem(r, ColComment, new QTableWidgetItem(row.comment));
    // These cells always exist, so refreshCounters and validate can use item() on them.
    for (int c : {ColSent, ColMeasured, ColStatus}) {
        auto *item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_table->setItem(r, c, item);
    }
    m_table->item(r, ColSent)->setText(QStringLiteral("0"));
    m_loading = wasLoading;
    if (!m_loading) validate();
}

// Cells are parsed in order; the first failure sets 'error' and returns the row with the fields
// read so far. An empty id cell fails, while an empty data cell gives no bytes. Once every cell
// parses, the row's own check through txRowError sets the text.
TxRow TxListWidget::readRow(int r, QString *error) const
{
    TxRow row;
    error->clear();
    auto text = [&](int c) {
        const QTableWidgetItem *item = m_table->item(r, c);
        return item ? item->text().trimmed() : QString();
    };
    auto index = [&](int c) {
        const auto *cb = qobject_cast<QComboBox *>(m_table->cellWidget(r, c));
        return cb ? cb->currentIndex() : 0;
    };
    const QTableWidgetItem *en = m_table->item(r, ColEnabled);
    row.enabled = en && en->checkState() == Qt::Checked;
    row.ext = index(ColType) == 1;
    row.rmt = index(ColFormat) == 1;
    row.gen = TxRow::Gen(index(ColGen));
    row.comment = text(ColComment);
    bool ok = false;
    row.id = text(ColId).toUInt(&ok, 16);
    if (!ok) {
        *error = tr("ID无效");
        return row;
    }
    row.len = text(ColLen).toInt(&ok);
    if (!ok) {
        *error = tr("长度无效");
        return row;
    }
    if (!parseHexBytes(text(ColData), &row.data)) {
        *error = tr("数据无效");
        return row;
    }
    row.cycleMs = text(ColCycle).toUInt(&ok);
    if (!ok) {
        *error = tr("周期无效");
        return row;
    }
    row.count = text(ColCount).toUInt(&ok);
    if (!ok) {
        *error = tr("次数无效");
        return row;
    }
    row.genByte = text(ColGenByte).toInt(&ok);
    if (!ok) {
        *error = tr("字节无效");
        return row;
    }
    *error = inputErrorText(txRowError(row));
    return row;
}

// Invalid rows are included as read and their errors dropped; startAll checks each row again.
QList<TxRow> TxListWidget::rows() const
{
    QList<TxRow> out;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        QString why;
        TxRow row = readRow(r, &why);
        out.append(row);
    }
    return out;
}

// The run is stopped before the rows change, and the meters are rebuilt with one zeroed meter per
// new row. Columns are fitted once here; the measured column keeps at least 100 px so a later
// "mean / jitter" text fits.
void TxListWidget::setRows(const QList<TxRow> &rows)
{
    stopAll();
    m_loading = true;
    m_table->setRowCount(0);
    for (const TxRow &r : rows)
        addRow(r);
    m_loading = false;
    m_meters = QList<TxRowMeter>(rows.size());
    validate();
    m_table->resizeColumnsToContents();
    m_table->setColumnWidth(ColMeasured, std::max(m_table->columnWidth(ColMeasured), 100));
}

// Returns only the enabled invalid rows; disabled invalid rows are still coloured but not counted.
// m_loading is raised because setting texts and backgrounds fires itemChanged.
int TxListWidget::validate()
{
    const bool wasLoading = m_loading;
    m_loading = true;
    int bad = 0;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        QString why;
        const TxRow row = readRow(r, &why);
        QTableWidgetItem *status = m_table->item(r, ColStatus);
        if (!status) continue;
        status->setText(why.isEmpty() ? QString() : tr("无效: %1").arg(why));
        status->setToolTip(why);
        const QBrush bg = why.isEmpty() ? QBrush() : QBrush(kInvalid);
        for (int c = 0; c < ColumnCount; ++c)
            if (QTableWidgetItem *item = m_table->item(r, c)) item->setBackground(bg);
        if (!why.isEmpty() && row.enabled) ++bad;
    }
    m_loading = wasLoading;
    return bad;
}

// The move rebuilds the whole table through setRows, so it also zeroes every meter; moving past
// either end does nothing.
void TxListWidget::moveRow(int delta)
{
    const int r = currentRow();
    QList<TxRow> all = rows();
    const int to = r + delta;
    if (r < 0 || to < 0 || to >= all.size()) return;
    all.move(r, to);
    setRows(all);
    m_table->selectRow(to);
    emit rowsChanged();
}

void TxListWidget::takeWritten()
{
    // m_written is reused as the buffer the loop fills.
    m_written.clear();
    m_loop.takeWritten(m_written);
    for (const SendLoop::Written &w : m_written) {
        countWritten(w.frames, w.atNs);
        emit framesSent(w.frames, w.atNs);
    }
}

void TxListWidget::countWritten(const std::vector<TxDue> &frames, qint64 atNs)
{
    // Rows that have no meter are skipped, e.g. rows added after the meters were sized.
    for (const TxDue &d : frames)
        if (d.row >= 0 && d.row < m_meters.size()) m_meters[d.row].add(atNs, d.onDemand);
}

// The run ended by itself: finite rows done, or a write failed (its message is on the bar).
void TxListWidget::runEnded()
{
    if (!m_loop.isRunning()) stopAll(); // else a new run started meanwhile
}

// Sized to the scheduler's rows, which can differ from the table's.
void TxListWidget::resetMeters()
{
    m_meters = QList<TxRowMeter>(m_sched.rows().size());
}

void TxListWidget::startAll()
{
    if (!m_dev.isConnected()) {
        emit message(tr("请先连接设备!"));
        return;
    }
    // validate runs first so the invalid rows are marked on screen; 'bad' counts only those that
    // were enabled.
    const int bad = validate();
    QList<TxRow> all = rows();
    bool any = false;
    for (int r = 0; r < all.size(); ++r) {
        QString why;
        // Each row is checked again because rows() drops the errors. A run needs at least one
        // enabled row with a cycle above 0; rows with cycle 0 alone start nothing.
        readRow(r, &why);
        if (!why.isEmpty()) all[r].enabled = false; // marked in place, never sent
        any = any || (all[r].enabled && all[r].cycleMs > 0);
    }
    if (!any) {
        emit message(tr("没有可周期发送的有效行!"));
        return;
    }
    m_sched.setRows(all);
    resetMeters();
    m_loop.start(&m_sched, &m_dev);
    // %n picks the plural form for 'bad' rows.
    if (bad) emit message(tr("%n行无效, 未发送", nullptr, bad));
    updateButtons();
    // Set only when a run really starts, so stopAll emits runningChanged(false) once per run.
    m_runActive = true;
    emit runningChanged(true);
}

void TxListWidget::stopAll()
{
    // The thread ends after its write in progress: a burst is never cut.
    m_loop.stop();
    // Frames written before the stop took effect are counted before the final refresh.
    takeWritten();
    refreshCounters();
    updateButtons();
    if (m_runActive) {
        m_runActive = false;
        emit runningChanged(false);
    }
}

void TxListWidget::sendNow(int row)
{
    if (row < 0 || row >= m_table->rowCount()) return;
    if (!m_dev.isConnected()) {
        emit message(tr("请先连接设备!"));
        return;
    }
    QString why;
    const TxRow r = readRow(row, &why);
    if (!why.isEmpty()) {
        validate();
        emit message(tr("第%1行无效: %2").arg(row + 1).arg(why));
        return;
    }
    // While running, the loop sends from the rows it was started with, not from the table's
    // current texts.
    if (m_loop.isRunning()) {
        m_loop.sendNow(row); // in the thread's next write
        return;
    }
    // Keep the counters of rows already sent while taking the table's current texts.
    if (m_sched.rows().size() != m_table->rowCount() || !(m_sched.rows().at(row) == r)) {
        m_sched.setRows(rows());
        resetMeters();
    }
    std::vector<TxDue> one(1);
    one[0].row = row;
    one[0].onDemand = true;
    // The frame is counted only if the scheduler produced it and the device accepted the write;
    // its time is taken after the write.
    if (m_sched.frameNow(row, &one[0].frame) && m_dev.writeFrames(one)) {
        const qint64 at = SendLoop::nowNs();
        countWritten(one, at);
        emit framesSent(one, at);
    }
    refreshCounters();
}

// Restarts the 250 ms limit used by the written handler. The row bound is the smaller of table
// rows and meters, since the two can differ after rows are added or removed.
void TxListWidget::refreshCounters()
{
    m_refreshed.start();
    const bool wasLoading = m_loading;
    m_loading = true;
    const int n = std::min<int>(m_table->rowCount(), int(m_meters.size()));
    for (int r = 0; r < n; ++r) {
        m_table->item(r, ColSent)->setText(QString::number(m_meters[r].sent()));
        const TxCycleStats st = m_meters[r].stats();
        m_table->item(r, ColMeasured)
            ->setText(st.intervals ? QStringLiteral("%1 / %2")
                                         .arg(st.meanMs, 0, 'f', 2)
                                         .arg(st.jitterMs, 0, 'f', 2)
                                   : QString());
    }
    m_loading = wasLoading;
}

void TxListWidget::updateButtons()
{
    // Locks the combo boxes and removes the enabled box's checkability while running; m_loading is
    // raised because setFlags fires itemChanged.
    const bool running = m_loop.isRunning();
    m_btnStart->setEnabled(!running);
    m_btnStop->setEnabled(running);
    for (QPushButton *b : m_editButtons)
        b->setEnabled(!running);
    m_table->setEditTriggers(running ? QAbstractItemView::NoEditTriggers
                                     : QAbstractItemView::DoubleClicked |
                                           QAbstractItemView::EditKeyPressed |
                                           QAbstractItemView::AnyKeyPressed);
    // A running list sends the rows as they were at its start.
    const bool wasLoading = m_loading;
    m_loading = true;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        for (int c : {ColType, ColFormat, ColGen})
            if (QWidget *w = m_table->cellWidget(r, c)) w->setEnabled(!running);
        if (QTableWidgetItem *en = m_table->item(r, ColEnabled))
            en->setFlags(running
                             ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                             : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    }
    m_loading = wasLoading;
}

bool TxListWidget::exportTo(const QString &fileName, QString *error) const
{
    // QSaveFile replaces the target only on a successful commit, so a failed write leaves the old
    // file. Invalid rows are written as read.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(txRowsToJson(rows())) < 0 || !f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

bool TxListWidget::importFrom(const QString &fileName, QString *error)
{
    // Any failure leaves the table as it was; a success replaces all rows, which stops a run
    // first.
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    QList<TxRow> loaded;
    InputError why;
    if (!txRowsFromJson(f.readAll(), &loaded, &why)) {
        *error = inputErrorText(why);
        return false;
    }
    setRows(loaded);
    emit rowsChanged();
    return true;
}
