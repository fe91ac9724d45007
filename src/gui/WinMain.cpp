#include "gui/WinMain.h"
#include "gui/UiLanguage.h"

#include "gui/widgets/MyLabel.h"
#include "gui/widgets/TableView.h"
#include "gui/widgets/TextCellDelegate.h"
#include "platform/Diag.h"
#include "core/settings/GClass.h"
#include "ui_WinMain.h"
#include "gui/CaptureChoice.h"
#include "gui/CoreTexts.h"
#include "core/capture/CaptureFile.h"
#include "core/capture/CaptureReadAhead.h"
#include "core/stats/BusLoad.h"
#include "core/stats/IdStats.h"
#include "core/filter/Int2.h"
#include "core/filter/PktFilter.h"
#include "core/recv/RecvThread.h"
#include "core/send/SendForm.h"
#include "core/send/SendLoop.h"
#include "gui/FrameViews.h"
#include "gui/TabViewModel.h"
#include "gui/ReplayController.h"
#include "gui/TxListWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QProgressBar>
#include <QSaveFile>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <array>

namespace
{
// Safety-net interval of the drain while receiving; the worker's wake-up is what normally
// starts it.
constexpr int kRecvTimerMs = 100;
// How long bytes the decoder holds wait for more before it is asked to settle them.
constexpr int kHeldInputMs = 60;
// Least time between the starts of two drains woken by the worker. Every drain is followed by
// a repaint of the table, which costs far more than the drain: a gateway sending one frame per
// datagram would otherwise have the window repaint for each and keep a core busy. A frame
// waits at most this long for its drain.
constexpr int kMinDrainGapMs = 10;
// Sent frames wait at most this long for their rows: appending to a full table and scrolling
// it costs milliseconds, and a list at a 10 ms cycle writes a hundred times a second.
constexpr int kTxFlushMs = 100;
// The longest stretch of rows the re-filter tests in one event-loop turn.
constexpr int kRefilterSliceMs = 10;
} // namespace

WinMain::WinMain(GClass &gc, std::unique_ptr<FrontEndPlug> plug, QWidget *parent)
    : QMainWindow(parent), g(gc), m_plug(std::move(plug)), ui(std::make_unique<Ui::WinMain>())
{
    m_clock.start();
    m_sendClockZeroNs = SendLoop::nowNs();

    pktFilterTimer.setSingleShot(true);
    connect(&pktFilterTimer, &QTimer::timeout, this, &WinMain::onFilterChanged);
    // The pauses last at least their time: a coarse timer may end up to 5 % early.
    for (QTimer *pause : {&m_refilterWait, &m_stopPause, &m_workerExit})
        pause->setTimerType(Qt::PreciseTimer);
    m_refilterWait.setSingleShot(true);
    connect(&m_refilterWait, &QTimer::timeout, this, &WinMain::refilterAfterTrafficTest);
    connect(&m_refilterWalk, &QTimer::timeout, this, &WinMain::refilterSlice);
    m_stopPause.setSingleShot(true);
    connect(&m_stopPause, &QTimer::timeout, this, &WinMain::finishRecvStop);
    m_workerExit.setSingleShot(true);
    connect(&m_workerExit, &QTimer::timeout, this, &WinMain::closeAfterWorker);

    g_wm_showMessage(g.kind) = [this](const QString &msg, bool just) { showMessage(msg, just); };
    connect(m_plug.get(), &FrontEndPlug::message, this, &WinMain::showMessage);
    connect(&dev(), &GatewayDevice::message, this,
            [this](const DeviceReport &r) { showMessage(deviceReportText(r), r.just); });
    connect(m_plug.get(), &FrontEndPlug::connectionChanged, this, &WinMain::enableBtns);

    recvThread = new RecvThread(dev(), dev().queue());
    // The close sequence goes on as soon as the worker has ended.
    connect(recvThread, &QThread::finished, this, [this] {
        if (m_workerExit.isActive()) closeAfterWorker();
    });
    recvThread->start();

    connect(&recvTimer, &QTimer::timeout, this, &WinMain::on_recvTimer_timerout);
    m_drainKick.setSingleShot(true);
    connect(&m_drainKick, &QTimer::timeout, this, &WinMain::on_recvTimer_timerout);
    connect(&dev().queue(), &RecvQueue::itemsWaiting, this, &WinMain::onItemsWaiting,
            Qt::QueuedConnection);
    m_heldInput.setSingleShot(true);
    connect(&m_heldInput, &QTimer::timeout, this, [this] {
        if (recvTimer.isActive() && dev().holdsInput()) dev().queueNudge();
    });
    connect(&sendTimer, &QTimer::timeout, this, &WinMain::on_sendTimer_timeout);

    ui->setupUi(this);
    m_commandRow = m_plug->createCommandRow(ui->centralwidget);
    ui->hLayoutDevice->insertWidget(0, m_commandRow);
    giveTextsRoom(this);
    if (g.kind == FrontEndKind::Eth) {
        // The Ethernet window has the table directly in the layout and no echo option.
        const int at = ui->vLayoutMain->indexOf(ui->splitterTable);
        ui->pktTable->setParent(ui->centralwidget);
        ui->vLayoutMain->insertWidget(at, ui->pktTable, 3);
        delete ui->splitterTable;
        ui->splitterTable = nullptr;
        delete ui->chkIsEchoPkt;
        ui->chkIsEchoPkt = nullptr;
    }

    ui->editPktIdFilter->setText(g.g_PktIdFilter_str);
    m_filter.rt = m_filter.ext = m_filter.rmt = 3;
    m_filter.isId = 0;
    if (const auto list = PktIdFilter_str2PktIdFilter_list(g.g_PktIdFilter_str))
        m_filter.list = *list;

    for (QLineEdit *counter : {ui->editTxCnt, ui->editRxCnt, ui->editLostCnt})
        counter->setTextMargins(0, 5, 0, 0);
    clearLossCounter();
    ui->labOncePktIntval->hide();
    ui->spinOncePktIntval->hide();
    ui->toolBar->hide();

    // Frame table.
    const qint64 capacity = std::clamp<qint64>(g.g_max_pkt_num, 1, kMaxPktNumLimit);
    m_model = new TabViewModel(ui->pktTable, int(capacity), frameTableTitles(), this);
    m_model->setFrameWords(frameTypeWord(false), frameTypeWord(true), frameFormatWord(false),
                           frameFormatWord(true));
    ui->pktTable->setModel(m_model);
    ui->pktTable->setItemDelegate(new TextCellDelegate(ui->pktTable));
    connect(m_model, &TabViewModel::rowCountChanged, this, &WinMain::on_pktTable_rowCountChanged);
    ui->pktTable->setShowGrid(true);
    ui->pktTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->pktTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    ui->pktTable->horizontalHeader()->setStretchLastSection(true);
    ui->pktTable->verticalHeader()->hide();
    // Sized to their contents until the window is shown; then fitWordColumns() fixes them.
    for (int c : kWordColumns)
        ui->pktTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    ui->pktTable->horizontalHeader()->setResizeContentsPrecision(0);
    ui->pktTable->setStyleSheet(QStringLiteral(
        "QHeaderView::section{color: black; font-weight: bold; background-color: #f0f0f0;"
        " padding: 4px; border: none;}"));
    pkt_counter_rx = pkt_counter_tx = 0;
    recv_time_start = send_time_start = 0;

    m_views =
        new FrameViews(g, this, ui->vLayoutMain,
                       ui->splitterTable ? static_cast<QWidget *>(ui->splitterTable) : ui->pktTable,
                       ui->pktTable, m_model);
    m_views->setFilter(m_filter);
    m_views->setClock([this] { return double(m_clock.nsecsElapsed()) * 1e-9; });
    m_views->addDbcActions(ui->menuFile, ui->actionReplay);
    m_model->setEpochSource([this] { return m_captureEpoch; });

    ShowTopMost(g.g_ShowTopMost);
    if (g.g_SendCfg) ui_from_sendCfg(*g.g_SendCfg);
    m_views->setIdDecimal(idDecimal());
    while (ui->tabSend->count() > 1)
        ui->tabSend->removeTab(ui->tabSend->count() - 1);
    setupTxList();
}

// The transmit list: the second tab of the sender area; its frames become TX rows.
void WinMain::setupTxList()
{
    m_txList = new TxListWidget(dev(), ui->tabSend);
    ui->tabSend->addTab(m_txList, tr("周期发送"));
    QList<TxRow> rows;
    if (!g.g_TxList.isEmpty() && txRowsFromJson(g.g_TxList.toUtf8(), &rows, nullptr))
        m_txList->setRows(rows);
    connect(m_txList, &TxListWidget::rowsChanged, this,
            [this] { g.g_TxList = QString::fromUtf8(m_txList->toJson()); });
    connect(m_txList, &TxListWidget::message, this, [this](const QString &m) { showMessage(m); });
    connect(m_txList, &TxListWidget::framesSent, this, &WinMain::onFramesWritten);
    connect(m_txList, &TxListWidget::runningChanged, this, &WinMain::enableBtns);
    m_replay = new ReplayController(dev(), this);
    m_replay->setShownFilter([this] { return m_filter; });
    connect(m_replay, &ReplayController::framesSent, this, &WinMain::onFramesWritten);
    connect(m_replay, &ReplayController::message, this,
            [this](const QString &m) { showMessage(m); });
    connect(m_replay, &ReplayController::runningChanged, this, &WinMain::enableBtns);
    m_txFlush.setSingleShot(true);
    m_txFlush.setInterval(kTxFlushMs);
    connect(&m_txFlush, &QTimer::timeout, this, &WinMain::flushTxListRows);
    // The list needs more room than the single sender's form.
    const int formHeight = ui->tabSend->maximumHeight();
    connect(ui->tabSend, &QTabWidget::currentChanged, this, [this, formHeight](int i) {
        ui->tabSend->setFixedHeight(i == 0 ? formHeight : formHeight * 2);
    });
}

// The sending threads' writes (transmit list, replay), at the time each was made.
void WinMain::onFramesWritten(const std::vector<TxDue> &frames, qint64 atNs)
{
    m_sentFrames.clear();
    for (const TxDue &d : frames)
        m_sentFrames.push_back(d.frame);
    addSentFrames(m_sentFrames, double(atNs - m_sendClockZeroNs) * 1e-9, false);
}

// The one path of every sender's frames once written: TX rows, the Tx counter, the per-ID
// view and the statistics line. 't' is the write's time on m_clock.
void WinMain::addSentFrames(const std::vector<CanFrame> &frames, double t, bool showNow)
{
    const bool decimal = idDecimal();
    for (const CanFrame &f : frames) {
        if (pkt_counter_tx == 0) send_time_start = t;
        ++pkt_counter_tx;
        m_txRows.push_back(
            rowFromFrame(f, quint64(pkt_counter_tx), decimal, t - send_time_start, 3));
        m_txShown.push_back(isShowPkt(m_filter, true, f.id, f.ext, f.rmt));
        m_views->addFrame(f, t - send_time_start, t);
    }
    if (showNow || !m_txFlushed.isValid() || m_txFlushed.elapsed() >= kTxFlushMs)
        flushTxListRows();
    else if (!m_txFlush.isActive())
        m_txFlush.start(); // the rows of the last writes, once the senders pause
}

void WinMain::flushTxListRows()
{
    m_txFlush.stop();
    m_txFlushed.start();
    if (m_txRows.empty()) return;
    ui->pktTable->setUpdatesEnabled(false);
    appendShown(m_txRows, m_txShown);
    ui->editTxCnt->setText(QString::number(pkt_counter_tx));
    ui->pktTable->scrollToBottom();
    ui->pktTable->setUpdatesEnabled(true);
}

WinMain::~WinMain()
{
    // The hook must not outlive the window it calls.
    g_wm_showMessage(g.kind) = nullptr;
    if (m_txList) m_txList->stopAll();
    if (m_replay) m_replay->stop();
    stopWorker();
    if (recvThread) recvThread->wait(); // it uses the transport plug owned by this window
}

void WinMain::setWorkerPaused(bool paused)
{
    if (recvThread && recvTimer.isActive() && !m_stopPause.isActive())
        recvThread->run_flag = paused ? 0 : 1;
}

void WinMain::stopWorker()
{
    if (!recvThread) return;
    recvThread->run_flag = 0;
    recvThread->exit_flag = 1;
}

// ---------------------------------------------------------------- message bar, enabling

// The bar blinks blank before each text. No step of the window blocks the event loop, so a
// text asked to appear at once ('just') is painted before whatever follows it anyway.
void WinMain::showMessage(const QString &msg, bool)
{
    if (!msg.isEmpty()) diagLine(msg);
    ui->msgBar->blink(msg);
}

bool WinMain::isBusy() const
{
    return m_stopPause.isActive() || isRefiltering() || (m_closing && !m_closeDone) ||
           dev().isBusy() || ui->msgBar->isBlinking();
}

void WinMain::enableBtns()
{
    const bool receiving = recvTimer.isActive();
    const bool sending = sendTimer.isActive();
    // The sending threads write through the transport: its connection stays as it is.
    const bool threadsSending =
        (m_txList && m_txList->isRunning()) || (m_replay && m_replay->isRunning());
    const bool hasRows = m_model && m_model->tableRowCount() > 0;
    const bool connected = m_plug->isConnected();

    ui->btnRecvStart->setEnabled(!receiving && connected);
    ui->btnRecvStop->setEnabled(receiving && connected);
    ui->btnSendStart->setEnabled(!sending && connected);
    ui->btnSendStop->setEnabled(sending && connected);
    ui->btnPktLoad->setEnabled(!receiving && !sending);
    ui->btnPktSave->setEnabled(!receiving && !sending && hasRows);
    ui->btnPktClear->setEnabled(hasRows);
    ui->actionReplay->setEnabled(connected && !sending && !(m_replay && m_replay->isRunning()));
    ui->editPktData->setEnabled(!ui->btnIsRemotePkt->isChecked());
    m_plug->enableCommandRow(receiving, sending || threadsSending);
    m_views->setLive(receiving || sending || threadsSending);
}

void WinMain::showEvent_later()
{
    const bool show = g.g_ShowSendData == 1;
    ui->editSendData->setVisible(show);
    ui->labSendData->setVisible(show);
    if (ui->chkIsEchoPkt) ui->chkIsEchoPkt->setVisible(show);
    m_plug->showEventLater();
    enableBtns();
}

void WinMain::ShowTopMost(int flag)
{
    setWindowFlag(Qt::WindowStaysOnTopHint, flag != 0);
    show(); // changing window flags hides the window
}

void WinMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    fitWordColumns();
    showEvent_later();
}

void WinMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Not while the form is being built, and not before the first show.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && m_model &&
        isVisible())
        fitWordColumns();
}

// The type, format and length columns hold a few fixed words, so their width to contents is
// known once the window is polished: the widest of their title and words. A column left to
// size itself would be measured again on every append into a full ring, whose change covers
// every cell; that measuring cost more than the rest of a drain.
void WinMain::fitWordColumns()
{
    QStringList lengths;
    for (int n = 0; n <= CanFrame::kMaxData; ++n)
        lengths << QString::number(n);
    const QStringList words[3] = {{frameTypeWord(false), frameTypeWord(true)},
                                  {frameFormatWord(false), frameFormatWord(true)},
                                  lengths};
    for (int i = 0; i < 3; ++i)
        ui->pktTable->fitColumnToWords(kWordColumns[i], words[i]);
}

void WinMain::keyPressEvent(QKeyEvent *event)
{
    event->accept(); // keys that no child took do nothing
}

void WinMain::on_pktTable_rowCountChanged(int count)
{
    ui->btnPktClear->setEnabled(count > 0);
}

void WinMain::on_btnTop_pressed()
{
    ui->pktTable->scrollToTop();
}

void WinMain::on_btnBottom_pressed()
{
    ui->pktTable->scrollToBottom();
}

// ---------------------------------------------------------------- table clear

void WinMain::clearTable()
{
    dev().discardInput();
    dev().queue().clear();
    m_model->clear_all_data();
    m_views->clear();
    m_undatedStart = 0;
    pkt_counter_rx = pkt_counter_tx = 0;
    ui->editRxCnt->setText(QStringLiteral("0"));
    ui->editTxCnt->setText(QStringLiteral("0"));
    clearLossCounter();
    if (ui->chkPktIdAutoInc->isChecked() && ui->comboPktIdfmt->currentIndex() == 1)
        ui->editPktId->setText(QStringLiteral("0"));
}

void WinMain::on_btnPktClear_pressed()
{
    showMessage(QString());
    clearTable();
    ui->pktTable->viewport()->update();
    enableBtns();
}

// ---------------------------------------------------------------- receiving

void WinMain::on_btnRecvStart_pressed()
{
    if (m_stopPause.isActive())
        return; // still receiving until the stop's pause ends; the button is disabled meanwhile
    showMessage(QString());
    dev().discardInput();
    dev().queue().clear();
    if (g.g_ClearCntOnRecvStart) {
        pkt_counter_rx = 0;
        recv_time_start = 0;
    }
    // The drain runs when the worker queues something (onItemsWaiting); the timer is the
    // meaning of "receiving" and a slow safety net, not a busy loop.
    recvTimer.start(kRecvTimerMs);
    recvThread->run_flag = 1;
    dev().resetDecoder();
    clearLossCounter();
    enableBtns();
}

// Stop clears the worker's flag, then leaves it a pause to finish the read it is in before
// the transport may be closed or replaced. Receiving ends with the pause; no drain runs in it,
// so what was queued at the press is never shown.
void WinMain::on_btnRecvStop_pressed()
{
    if (m_stopPause.isActive()) return; // the stop already under way ends on its own
    showMessage(QString());
    if (recvThread) recvThread->run_flag = 0;
    m_drainKick.stop();
    m_heldInput.stop();
    m_stopPause.start(kStopPauseMs);
}

void WinMain::finishRecvStop()
{
    recvTimer.stop();
    m_drainKick.stop();
    m_heldInput.stop();
    enableBtns();
    if (m_closing) closeAfterStop();
}

bool WinMain::idDecimal() const
{
    return ui->comboPktIdfmt->currentIndex() == 1;
}

void WinMain::appendShown(std::vector<FrameRow> &rows, std::vector<char> &shown)
{
    m_model->add_row_data(std::move(rows), &shown);
    rows.clear();
    shown.clear();
}

void WinMain::onItemsWaiting()
{
    if (recvTimer.isActive() && !m_drainKick.isActive()) kickDrain();
}

void WinMain::kickDrain()
{
    const qint64 since = m_lastDrain.isValid() ? m_lastDrain.elapsed() : kMinDrainGapMs;
    m_drainKick.start(int(std::max<qint64>(0, kMinDrainGapMs - since)));
}

void WinMain::on_recvTimer_timerout()
{
    if (m_stopPause.isActive()) return;
    // Only the items present now; later ones wait for the next timeout.
    const int n = dev().queue().size();
    if (n == 0) {
        updateLossCounter();
        return;
    }
    m_lastDrain.start();
    ui->pktTable->setUpdatesEnabled(false);
    m_rows.clear();
    m_shown.clear();
    const bool decimal = idDecimal();
    const bool diag = diagActive();
    const bool deviceTime = dev().hasDeviceTime();
    const double drainTime = double(m_clock.nsecsElapsed()) * 1e-9;
    RecvItem item;
    for (int i = 0; i < n && dev().queue().tryPop(item); ++i) {
        if (!item.error.isEmpty()) {
            diagLines(m_diagRecv);
            m_diagRecv.clear();
            showMessage(recvFailedText(item.error));
            break;
        }
        if (diag && !item.bytes.isEmpty()) {
            const int shown = int(std::min<qsizetype>(item.bytes.size(), 26));
            const auto *bytes = reinterpret_cast<const quint8 *>(item.bytes.constData());
            m_diagRecv.append(QStringLiteral("recv %1 bytes: %2")
                                  .arg(item.bytes.size())
                                  .arg(frameDataText(bytes, shown)));
        }
        m_frames.clear();
        dev().decode(item, m_frames);
        for (const CanFrame &f : m_frames) {
            // The host clock only where it is used: the first frame after a reset, and every
            // frame of a transport without a device time.
            const double now =
                !deviceTime || pkt_counter_rx == 0 ? double(m_clock.nsecsElapsed()) * 1e-9 : 0.0;
            if (pkt_counter_rx == 0) {
                recv_time_start = now;
                // Time 0 of the rows from here on, for formats that carry dates.
                m_captureEpoch = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            }
            ++pkt_counter_rx;
            FrameRow row = deviceTime ? rowFromFrame(f, quint64(pkt_counter_rx), decimal, f.time, 3)
                                      : rowFromFrame(f, quint64(pkt_counter_rx), decimal,
                                                     (now - recv_time_start) * 1000.0, 1);
            m_shown.push_back(isShowPkt(m_filter, false, f.id, f.ext, f.rmt));
            m_rows.push_back(std::move(row));
            m_views->addFrame(f, deviceTime ? f.time : now - recv_time_start, drainTime);
        }
    }
    // One write for the drain's lines: a write per item would cost more than the items.
    diagLines(m_diagRecv);
    m_diagRecv.clear();
    if (!m_rows.empty()) appendShown(m_rows, m_shown);
    ui->editRxCnt->setText(QString::number(pkt_counter_rx));
    ui->pktTable->scrollToBottom();
    ui->pktTable->setUpdatesEnabled(true);
    updateLossCounter();
    if (dev().holdsInput() && !m_heldInput.isActive()) m_heldInput.start(kHeldInputMs);
    // Items that came during this drain found the queue non-empty and sent no wake-up.
    if (recvTimer.isActive() && dev().queue().size() > 0 && !m_drainKick.isActive()) kickDrain();
}

void WinMain::clearLossCounter()
{
    dev().queue().resetLosses();
    m_decoderLossBase = dev().decoderLosses();
    m_lostShown = -1;
    updateLossCounter();
}

void WinMain::updateLossCounter()
{
    const RecvLosses q = dev().queue().losses();
    const GatewayDevice::DecoderLosses d = dev().decoderLosses();
    const qint64 resyncBytes = d.bytes - m_decoderLossBase.bytes;
    const qint64 resyncRecords = d.records - m_decoderLossBase.records;
    const qint64 total = q.kernelFrames + q.queueFrames + resyncRecords;
    // Most drains change nothing here: compare the counts before building any text.
    const std::array<qint64, 8> counts{q.kernelFrames,    q.kernelDatagrams, q.kernelFramesKnown,
                                       q.kernelUncounted, q.queueFrames,     q.queueBytes,
                                       resyncBytes,       resyncRecords};
    if (m_lostShown >= 0 && counts == m_lostCounts) return;
    m_lostCounts = counts;
    QStringList tip;
    if (g.kind == FrontEndKind::Eth) {
        tip << (q.kernelUncounted ? tr("网络接收缓冲区溢出: 系统不提供计数, 未计入")
                : q.kernelFramesKnown || q.kernelDatagrams == 0
                    ? tr("网络接收缓冲区溢出: %1 帧").arg(q.kernelFrames)
                    : tr("网络接收缓冲区溢出: %1 个数据报 (帧数未知, 按每个数据报 1 帧计)")
                          .arg(q.kernelDatagrams));
    }
    tip << tr("接收队列溢出: %1 帧").arg(q.queueFrames);
    if (q.queueFrames == 0 && q.queueBytes > 0)
        tip.last() = tr("接收队列溢出: %1 字节").arg(q.queueBytes);
    if (g.kind == FrontEndKind::Usb)
        tip << tr("串口重新同步丢弃: %1 字节, %2 帧").arg(resyncBytes).arg(resyncRecords);
    const QString tipText = tip.join(QLatin1Char('\n'));
    const bool anyLoss = total > 0 || q.queueBytes > 0 || resyncBytes > 0;
    if (total == m_lostShown && tipText == m_lostTip) return;
    if (m_lostShown >= 0 || anyLoss)
        diagLine(
            QStringLiteral("lost frames: %1 (%2)").arg(total).arg(tip.join(QStringLiteral("; "))));
    m_lostShown = total;
    m_lostTip = tipText;
    ui->editLostCnt->setText(QString::number(total));
    ui->editLostCnt->setToolTip(tipText);
    ui->editLostCnt->setStyleSheet(anyLoss
                                       ? QStringLiteral("QLineEdit{color: rgb(220, 0, 0);}")
                                       : QStringLiteral("QLineEdit{color: rgb(120, 120, 120);}"));
}

// ---------------------------------------------------------------- sender

SendFormValues WinMain::readSendForm() const
{
    SendFormValues f;
    f.idText = ui->editPktId->text();
    f.idFmt = ui->comboPktIdfmt->currentIndex();
    f.autoInc = ui->chkPktIdAutoInc->isChecked();
    f.ext = ui->btnIsExtPktId->isChecked();
    f.rmt = ui->btnIsRemotePkt->isChecked();
    f.echo = ui->chkIsEchoPkt && ui->chkIsEchoPkt->isChecked();
    f.dataText = ui->editPktData->text();
    f.sendCount = ui->spinSendCount->value();
    f.sendIntval = ui->spinSendIntval->value();
    f.oncePktCount = ui->spinOncePktCount->value();
    f.oncePktIntval = ui->spinOncePktIntval->value();
    return f;
}

std::optional<SendCfg_t> WinMain::ui_to_sendCfg()
{
    const SendFormRead r = sendCfgFromForm(readSendForm(), dev().sendLayout());
    if (r.message) showMessage(inputErrorText(r.message));
    if (r.diag) diagLine(inputErrorText(r.diag));
    return r.cfg;
}

void WinMain::ui_from_sendCfg(const SendCfg_t &cfg)
{
    const SendFormValues f = sendFormFromCfg(cfg, dev().sendLayout());
    (f.ext ? ui->btnIsExtPktId : ui->btnIsStdPktId)->setChecked(true);
    (f.rmt ? ui->btnIsRemotePkt : ui->btnIsDataPkt)->setChecked(true);
    if (ui->chkIsEchoPkt) ui->chkIsEchoPkt->setChecked(f.echo);
    ui->editPktId->setText(f.idText);
    {
        const QSignalBlocker block(ui->comboPktIdfmt); // the field is already in this format
        ui->comboPktIdfmt->setCurrentIndex(f.idFmt);
    }
    ui->chkPktIdAutoInc->setChecked(f.autoInc);
    ui->editPktData->setText(f.dataText);
    ui->spinSendCount->setValue(f.sendCount);
    ui->spinSendIntval->setValue(f.sendIntval);
    ui->spinOncePktCount->setValue(f.oncePktCount);
    ui->spinOncePktIntval->setValue(f.oncePktIntval);
}

void WinMain::on_btnSendStart_pressed()
{
    showMessage(QString());
    if (sendTimer.isActive()) return;
    g.g_SendCfg = ui_to_sendCfg();
    if (!g.g_SendCfg) return;
    dev().flushSend();
    if (g.g_ClearCntOnSendStart == 1) {
        pkt_counter_tx = 0;
        send_time_start = 0;
    }
    printSendData = true;
    sendTimer.start(int(std::min<quint32>(g.g_SendCfg->send_ms, 2147483647u)));
    enableBtns();
}

void WinMain::on_btnSendStop_pressed()
{
    showMessage(QString());
    if (!sendTimer.isActive()) return;
    sendTimer.stop();
    enableBtns();
}

void WinMain::on_sendTimer_timeout()
{
    if (!g.g_SendCfg) {
        sendTimer.stop();
        enableBtns();
        return;
    }
    SendCfg_t &cfg = *g.g_SendCfg;
    const SendCfgLayout layout = dev().sendLayout();
    const bool ext = pktHdrExt(cfg.pkt_hdr, layout);
    const bool rmt = pktHdrRmt(cfg.pkt_hdr, layout);
    const int len = rmt ? 0 : std::min(pktHdrLen(cfg.pkt_hdr), 8);
    const int n = int(std::clamp<quint32>(cfg.pkt_n, 1, 100));
    const double t = double(m_clock.nsecsElapsed()) * 1e-9;

    const SendBurstIds burst = sendBurstIds(cfg.pkt_id, n, cfg.pkt_id_autoinc != 0, ext);
    m_burst.clear();
    int firstFrameEnd = 0;
    dev().encodeBurst(m_burst, cfg, burst.ids.constData(), n, &firstFrameEnd);
    if (printSendData) {
        printSendData = false;
        ui->editSendData->setText(
            QString::fromLatin1(m_burst.left(firstFrameEnd).toHex(' ').toUpper()));
    }
    m_sentFrames.clear();
    CanFrame frame;
    frame.dir = CanFrame::Tx;
    frame.ext = ext;
    frame.rmt = rmt;
    frame.setData(cfg.pkt_data, len);
    for (int i = 0; i < n; ++i) {
        frame.id = burst.ids[i];
        m_sentFrames.push_back(frame);
    }
    cfg.pkt_id = burst.next;
    ui->editPktId->setText(sendIdFieldText(burst.next, ext, cfg.pkt_id_fmt == 1));

    if (dev().writeBytes(m_burst) < 0) {
        sendTimer.stop(); // the write's message stays on the bar
        enableBtns();
        return;
    }
    addSentFrames(m_sentFrames, t, true);
    if (cfg.send_n == 0) return;
    if (cfg.send_n > 1) {
        --cfg.send_n;
        return;
    }
    sendTimer.stop();
    enableBtns();
}

void WinMain::on_comboPktIdfmt_currentIndexChanged(int index)
{
    m_views->setIdDecimal(index == 1);
    if (auto text =
            sendIdFieldForFormat(ui->editPktId->text(), index, ui->btnIsExtPktId->isChecked()))
        ui->editPktId->setText(*text);
}

void WinMain::on_buttonGroupPktType_buttonReleased(QAbstractButton *)
{
    showMessage(QString());
    if (ui->comboPktIdfmt->currentIndex() != 0) return;
    if (auto text = sendIdFieldForType(ui->editPktId->text(), ui->btnIsExtPktId->isChecked()))
        ui->editPktId->setText(*text);
}

void WinMain::on_buttonGroupPktFmt_buttonReleased(QAbstractButton *)
{
    showMessage(QString());
    ui->editPktData->setEnabled(!ui->btnIsRemotePkt->isChecked());
}

// ---------------------------------------------------------------- display filters

void WinMain::restartFilterTimer()
{
    pktFilterTimer.stop();
    pktFilterTimer.start(1000);
}

void WinMain::updateMaskPair(int &mask, bool first, bool second)
{
    mask = (first ? 1 : 0) | (second ? 2 : 0);
    restartFilterTimer();
}

void WinMain::on_chkShowRxPkt_toggled(bool)
{
    updateMaskPair(m_filter.rt, ui->chkShowRxPkt->isChecked(), ui->chkShowTxPkt->isChecked());
}

void WinMain::on_chkShowTxPkt_toggled(bool)
{
    updateMaskPair(m_filter.rt, ui->chkShowRxPkt->isChecked(), ui->chkShowTxPkt->isChecked());
}

void WinMain::on_chkStd_toggled(bool)
{
    updateMaskPair(m_filter.ext, ui->chkStd->isChecked(), ui->chkExt->isChecked());
}

void WinMain::on_chkExt_toggled(bool)
{
    updateMaskPair(m_filter.ext, ui->chkStd->isChecked(), ui->chkExt->isChecked());
}

void WinMain::on_chkData_toggled(bool)
{
    updateMaskPair(m_filter.rmt, ui->chkData->isChecked(), ui->chkRmt->isChecked());
}

void WinMain::on_chkRmt_toggled(bool)
{
    updateMaskPair(m_filter.rmt, ui->chkData->isChecked(), ui->chkRmt->isChecked());
}

void WinMain::on_chkPktIdFilter_toggled(bool checked)
{
    showMessage(QString());
    m_filter.isId = checked ? 1 : 0;
    restartFilterTimer();
}

void WinMain::on_editPktIdFilter_editingFinished()
{
    showMessage(QString());
    const QString text = normalizePktIdFilterText(ui->editPktIdFilter->text());
    {
        const QSignalBlocker block(ui->editPktIdFilter);
        ui->editPktIdFilter->setText(text);
    }
    const auto list = PktIdFilter_str2PktIdFilter_list(text);
    if (!list) {
        showMessage(tr("输入格式非法!"));
        return;
    }
    if (text == g.g_PktIdFilter_str) return;
    g.g_PktIdFilter_str = text;
    m_filter.list = *list;
    diagLine(pktIdFilterEcho(text, *list));
    if (ui->chkPktIdFilter->isChecked()) restartFilterTimer();
}

QProgressBar *WinMain::makeProgressBar(int maximum)
{
    auto *bar = new QProgressBar(ui->msgBar);
    bar->setGeometry(ui->msgBar->rect());
    bar->setRange(0, maximum);
    // A flat bar: the default style paints gradients and stripes, about half a millisecond a
    // repaint, and the bar repaints itself over a hundred times during a long walk.
    bar->setStyleSheet(QStringLiteral(
        "QProgressBar{border:1px solid #a0a0a0;background:#ffffff;text-align:center;}"
        "QProgressBar::chunk{background:#06b025;}"));
    bar->setValue(0);
    bar->show();
    return bar;
}

// The re-filter runs in steps on the event loop: the traffic test, then the walk over the rows
// in slices, so the window repaints and answers throughout. A newer filter ends a walk still
// running; its own walk then tests every row again.
void WinMain::onFilterChanged()
{
    pktFilterTimer.stop(); // a pending re-filter is this one
    m_views->setFilter(m_filter);
    m_refilterWait.stop();
    endRefilterWalk();
    if (!ui->btnPktClear->isEnabled()) return;
    m_refilterSum = pkt_counter_rx + pkt_counter_tx;
    m_refilterWait.start(kRefilterTrafficMs);
}

void WinMain::refilterAfterTrafficTest()
{
    const qint64 sum1 = m_refilterSum;
    const qint64 sum2 = pkt_counter_rx + pkt_counter_tx;
    if (sum1 != sum2)
        return; // frames are flowing: rows keep their visibility, new rows follow the filter
    diagLine(QStringLiteral("onFilterChanged(): %1 -> %2").arg(sum1).arg(sum2));

    ui->editPktIdFilter->setEnabled(false);
    ui->pktTable->setUpdatesEnabled(false);
    m_refilterRows = m_model->tableRowCount();
    m_refilterNext = 0;
    m_refilterBar = makeProgressBar(m_refilterRows);
    // The model records each frame's state and re-lays the view out once at the end, rather
    // than the view re-laying out its rows for every row hidden or shown.
    m_model->beginFilterPass();
    m_refilterWalk.start(0);
}

void WinMain::refilterSlice()
{
    // Rows appended meanwhile were tested as they came; rows cleared away end the walk.
    const int rows = std::min(m_refilterRows, m_model->tableRowCount());
    const bool everyRow = m_refilterRows <= 1000;
    QElapsedTimer slice;
    slice.start();
    int r = m_refilterNext;
    while (r < rows) {
        m_model->setRowShown(r, isShowPkt(m_filter, m_model->rowAt(r)));
        ++r;
        if (everyRow || (r - 1) % 100 == 0) {
            if (m_refilterBar) m_refilterBar->setValue(r);
            if (slice.elapsed() >= kRefilterSliceMs) break;
        }
    }
    m_refilterNext = r;
    if (r < rows) return; // the next slice on the next turn
    endRefilterWalk();
    ui->pktTable->scrollToBottom();
}

void WinMain::endRefilterWalk()
{
    if (!m_refilterWalk.isActive()) return;
    m_refilterWalk.stop();
    m_model->endFilterPass();
    delete m_refilterBar;
    ui->pktTable->setUpdatesEnabled(true);
    ui->editPktIdFilter->setEnabled(true);
}

// ---------------------------------------------------------------- capture files

void WinMain::on_btnPktSave_pressed()
{
    showMessage(QString());
    const QStringList filters = captureSaveFilters();
    QFileDialog dialog(this, QStringLiteral("Select a can data file..."),
                       QStringLiteral("./can-1.cdf"), filters.join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Choosing another format renames the proposed file after it.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        const QStringList typed = dialog.selectedFiles();
        if (typed.isEmpty()) return;
        const QString name = captureRenamedForFilter(typed.first(), filter);
        if (name != typed.first()) dialog.selectFile(QFileInfo(name).fileName());
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    saveCapture(dialog.selectedFiles().first(), dialog.selectedNameFilter());
}

void WinMain::saveCapture(const QString &typedName, const QString &filter)
{
    ui->btnPktSave->setEnabled(false);
    const CaptureSaveChoice choice = captureSaveChoice(typedName, filter);
    if (choice.format == CaptureFormat::Cdf) {
        const CaptureSaveResult r =
            saveCaptureFile(choice.fileName, m_model->tableRowCount(),
                            [this](qint64 row) { return m_model->rowAt(int(row)); });
        showMessage(captureSaveMessage(r.ok, r.error));
    } else {
        const QString error = saveFrames(choice.fileName, choice.format);
        showMessage(captureSaveMessage(error.isNull(), error));
    }
    ui->btnPktSave->setEnabled(true);
}

// Writes every row of the table through the format's writer; a null text when it worked.
// Without a known start the rows of a loaded file are dated by the file's time, others from
// now.
QString WinMain::saveFrames(const QString &fileName, CaptureFormat format)
{
    const std::unique_ptr<CaptureWriter> writer = makeCaptureWriter(format);
    if (!writer) return tr("不支持此文件格式");
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    CaptureHeader header;
    header.startEpoch = m_captureEpoch != 0 ? m_captureEpoch
                        : m_undatedStart != 0
                            ? m_undatedStart
                            : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (!writer->begin(&file, header)) return captureErrorText(writer->error());
    const int rows = m_model->tableRowCount();
    QElapsedTimer slice;
    slice.start();
    for (int r = 0; r < rows; ++r) {
        if (!writer->write(frameFromRow(m_model->rowAt(r))))
            return captureErrorText(writer->error());
        if (slice.elapsed() > 50) {
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            slice.restart();
        }
    }
    if (!writer->finish()) return captureErrorText(writer->error());
    if (!file.commit()) return file.errorString();
    return QString();
}

void WinMain::on_btnPktLoad_pressed()
{
    showMessage(QString());
    const QStringList filters = captureOpenFilters();
    QString filter = filters.first();
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Select a can data file..."), QStringLiteral("./"),
        filters.join(QStringLiteral(";;")), &filter);
    if (chosen.isEmpty()) return;
    loadCapture(chosen.trimmed(), filter);
}

void WinMain::loadCapture(const QString &fileName, const QString &filter)
{
    QByteArray head;
    {
        QFile probe(fileName);
        if (probe.open(QIODevice::ReadOnly)) head = probe.read(16);
    }
    const CaptureFormat format = captureOpenFormat(fileName, filter, head);
    if (format != CaptureFormat::Cdf) {
        loadFrames(fileName, format);
        return;
    }
    ui->btnPktLoad->setEnabled(false);
    ui->pktTable->setUpdatesEnabled(false);
    clearTable();
    m_captureEpoch = 0; // the file's times are relative and carry no date
    m_model->setFollowNewest(false);

    QPointer<QProgressBar> bar;
    double latest = 0;
    CaptureLoadOptions options;
    options.idDecimal = idDecimal();
    const CaptureLoadResult r = loadCaptureFile(
        fileName, options,
        [&](std::vector<FrameRow> &rows, qint64 lineNo) {
            if (bar) bar->setValue(int(std::min<qint64>(lineNo, INT_MAX)));
            if (!rows.empty()) {
                m_shown.clear();
                for (const FrameRow &row : rows) {
                    m_shown.push_back(isShowPkt(m_filter, row));
                    const CanFrame f = frameFromRow(row);
                    latest = std::max(latest, f.time);
                    m_views->addFrame(f, f.time, f.time);
                }
                appendShown(rows, m_shown);
            }
        },
        [&](qint64 lineCount) {
            bar = makeProgressBar(int(std::min<qint64>(lineCount, INT_MAX)));
        });
    delete bar;
    m_undatedStart = undatedCaptureStart(fileName, latest);
    m_views->loadFinished();
    ui->editRxCnt->setText(QString::number(r.rxCount));
    ui->editTxCnt->setText(QString::number(r.txCount));
    showMessage(captureLoadMessage(r));
    // The last row kept, also when the file failed after it.
    m_model->setFollowNewest(true);
    ui->pktTable->scrollToBottom();
    ui->pktTable->setUpdatesEnabled(true);
    ui->pktTable->viewport()->update();
    ui->btnPktLoad->setEnabled(true);
    enableBtns();
}

// Any other format: the same steps as the ".cdf" load, frames read through the format's
// reader, the progress bar following the bytes read.
void WinMain::loadFrames(const QString &fileName, CaptureFormat format)
{
    ui->btnPktLoad->setEnabled(false);
    ui->pktTable->setUpdatesEnabled(false);
    clearTable();
    m_captureEpoch = 0;
    m_model->setFollowNewest(false);

    QString error;
    qint64 rx = 0;
    qint64 tx = 0;
    double latest = 0;
    IdStats perId;
    QFile file(fileName);
    const std::unique_ptr<CaptureReader> reader = makeCaptureReader(format);
    if (!reader) {
        error = tr("不支持此文件格式");
    } else if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else if (!reader->begin(&file)) {
        error = captureErrorText(reader->error());
    } else {
        m_captureEpoch = reader->header().startEpoch;
        // Kibibytes keep the bar's range within an int for any file.
        QPointer<QProgressBar> bar =
            makeProgressBar(int(std::min<qint64>(file.size() >> 10, INT_MAX)));
        const bool decimal = idDecimal();
        m_rows.clear();
        m_shown.clear();
        QElapsedTimer slice;
        slice.start();
        // The file is parsed, and each frame's bits on the wire counted, on one thread and
        // the frames are folded per identifier on another while this one makes the rows.
        CaptureReadAhead ahead(
            *reader, file, 4096, [](const CanFrame &f) { return quint32(canWireBits(f).total); },
            [&perId](const CaptureReadAhead::Batch &b) {
                perId.add(b.frames.data(), qsizetype(b.frames.size()));
            });
        while (const CaptureReadAhead::Batch *batch = ahead.next()) {
            for (const CanFrame &frame : batch->frames) {
                latest = std::max(latest, frame.time);
                const quint64 counter = frame.dir == CanFrame::Tx ? ++tx : ++rx;
                m_rows.push_back(rowFromFrame(frame, counter, decimal));
                m_shown.push_back(isShowPkt(m_filter, m_rows.back()));
            }
            m_views->addLoadedFrames(batch->frames, batch->values);
            appendShown(m_rows, m_shown);
            if (slice.elapsed() > 50) {
                // The bar only here: each step it shows repaints it at once.
                if (bar) bar->setValue(int(std::min<qint64>(batch->devicePos >> 10, INT_MAX)));
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                slice.restart();
            }
        }
        ahead.finishWork();
        if (ahead.result() == CaptureReader::Error) error = captureErrorText(reader->error());
        delete bar;
        if (m_captureEpoch == 0) m_undatedStart = undatedCaptureStart(fileName, latest);
    }
    m_views->loadFinished(&perId);
    ui->editRxCnt->setText(QString::number(rx));
    ui->editTxCnt->setText(QString::number(tx));
    showMessage(captureLoadMessage(error.isNull(), error));
    m_model->setFollowNewest(true);
    ui->pktTable->scrollToBottom();
    ui->pktTable->setUpdatesEnabled(true);
    ui->pktTable->viewport()->update();
    ui->btnPktLoad->setEnabled(true);
    enableBtns();
}

// ---------------------------------------------------------------- menus and closing

void WinMain::on_menuFile_aboutToShow()
{
    ui->actionProjNew->setEnabled(true);
    ui->actionProjOpen->setEnabled(true);
    ui->actionProjSave->setEnabled(false);
}

void WinMain::on_menuOption_aboutToShow()
{
    ui->actionShowMaxMainWin->setChecked(g.g_ShowMaxMainWin == 1);
    ui->actionShowTopMost->setChecked(g.g_ShowTopMost == 1);
}

void WinMain::on_actionProjNew_triggered()
{
    showMessage(QString(), true);
    on_btnPktClear_pressed();
}

void WinMain::on_actionProjOpen_triggered()
{
    on_btnPktLoad_pressed();
}

void WinMain::on_actionReplay_triggered()
{
    const QStringList filters = captureOpenFilters();
    QString filter = filters.first();
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Select a can data file..."), QStringLiteral("./"),
        filters.join(QStringLiteral(";;")), &filter);
    if (chosen.isEmpty()) return;
    m_replay->setFile(chosen.trimmed());
    m_replay->show();
    m_replay->raise();
}

void WinMain::on_actionExit_triggered()
{
    close();
}

void WinMain::on_actionShowMaxMainWin_triggered(bool checked)
{
    if (checked)
        showMaximized();
    else
        showNormal();
    g.g_ShowMaxMainWin = checked ? 1 : 0;
}

void WinMain::on_actionShowTopMost_triggered(bool checked)
{
    ShowTopMost(checked ? 1 : 0);
    g.g_ShowTopMost = checked ? 1 : 0;
}

void WinMain::on_actionMoreSetting_triggered()
{
    showMessage(QString());
    emit optionsRequested();
}

void WinMain::optionsClosed(bool accepted, int updateWinmain)
{
    if (!accepted) return;
    if (g.g_ShowMaxMainWin == 1)
        showMaximized();
    else
        showNormal();
    m_views->applySettings();
    if (updateWinmain == 1) showEvent_later();
}

void WinMain::on_actionAbout_triggered()
{
    emit aboutRequested();
}

// The close sequence runs in steps on the event loop: the first close request starts it and is
// refused; its last step closes the window again, and that request is accepted. The window
// takes no commands meanwhile.
void WinMain::closeEvent(QCloseEvent *event)
{
    if (m_closeDone) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_closing) return;
    m_closing = true;
    on_btnSendStop_pressed();
    // Before the close sequence writes its own command to the gateway.
    m_txList->stopAll();
    m_replay->stop();
    g.g_SendCfg = ui_to_sendCfg();
    centralWidget()->setEnabled(false);
    menuBar()->setEnabled(false);
    on_btnRecvStop_pressed(); // its pause, or the one already running, ends in closeAfterStop
}

void WinMain::closeAfterStop()
{
    if (!recvThread || recvThread->isFinished()) {
        closeAfterWorker();
        return;
    }
    recvThread->run_flag = 0;
    recvThread->exit_flag = 1;
    m_workerExit.start(kWorkerExitWaitMs);
}

void WinMain::closeAfterWorker()
{
    m_workerExit.stop();
    m_plug->onWindowClose();
    m_closeDone = true;
    close();
}
