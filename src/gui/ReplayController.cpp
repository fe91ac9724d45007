/*
 * Plays a capture file onto the gateway. start reads the file ahead once to size the progress bar,
 * opens the replay source, optionally with a copy of the display filters, and hands it to
 * SendLoop's thread. While a run is active, a 100 ms timer checks the device connection and
 * refreshes the bar from the source's frame count and start time. Frames the loop wrote are
 * drained by takeWritten on each written signal and before a running replay is finished, then
 * re-emitted as framesSent. Every end goes through finish, which restores the controls and reports
 * the end of the run.
 */
#include "gui/ReplayController.h"

#include "gui/CoreTexts.h"
#include "core/device/GatewayDevice.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// Period of the timer that both refreshes the progress and checks that the device is still
// connected.
constexpr int kProgressMs = 100;

// Turns a capture error into the text finish shows on the progress label and emits through
// message.
QString loadFailed(const CaptureError &error)
{
    return captureLoadMessage(false, captureErrorText(error));
}

} // namespace

ReplayController::ReplayController(GatewayDevice &dev, QWidget *parent)
    : QDialog(parent), m_dev(dev)
{
    setWindowTitle(tr("回放数据文件"));
    // Non-modal, so the main window stays usable while a replay runs.
    setModal(false);
    m_labFile = new QLabel(this);
    m_labFile->setObjectName(QStringLiteral("labReplayFile"));
    m_speed = new QDoubleSpinBox(this);
    m_speed->setObjectName(QStringLiteral("spinReplaySpeed"));
    m_speed->setRange(0.1, 10.0);
    m_speed->setSingleStep(0.1);
    m_speed->setDecimals(1);
    m_speed->setValue(1.0);
    m_speed->setSuffix(QStringLiteral(" x"));
    m_fixedRate = new QCheckBox(tr("固定速率(帧/秒)"), this);
    m_fixedRate->setObjectName(QStringLiteral("chkReplayRate"));
    m_rate = new QSpinBox(this);
    m_rate->setObjectName(QStringLiteral("spinReplayRate"));
    m_rate->setRange(1, 10000);
    m_rate->setValue(100);
    m_rate->setEnabled(false);
    m_loops = new QSpinBox(this);
    m_loops->setObjectName(QStringLiteral("spinReplayLoops"));
    // A loop count of 0 shows the special text and makes start skip the read-ahead, so the bar
    // gets no range.
    m_loops->setRange(0, 1000000);
    m_loops->setValue(1);
    m_loops->setSpecialValueText(tr("无限"));
    m_onlyShown = new QCheckBox(tr("只回放过滤显示的帧"), this);
    m_onlyShown->setObjectName(QStringLiteral("chkReplayShown"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("barReplay"));
    // A placeholder range until start sets it from the read-ahead.
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_labProgress = new QLabel(this);
    m_labProgress->setObjectName(QStringLiteral("labReplayProgress"));
    m_btnStart = new QPushButton(tr("开始回放"), this);
    m_btnStart->setObjectName(QStringLiteral("btnReplayStart"));
    m_btnStop = new QPushButton(tr("停止回放"), this);
    m_btnStop->setObjectName(QStringLiteral("btnReplayStop"));
    m_btnStop->setEnabled(false);

    auto *form = new QFormLayout;
    form->addRow(tr("文件:"), m_labFile);
    form->addRow(tr("速度倍率:"), m_speed);
    form->addRow(m_fixedRate, m_rate);
    form->addRow(tr("循环次数:"), m_loops);
    form->addRow(m_onlyShown);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnStart);
    buttons->addWidget(m_btnStop);
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(m_bar);
    top->addWidget(m_labProgress);
    top->addLayout(buttons);

    // Fixed rate and speed multiplier exclude each other; while running, both stay disabled
    // whatever the box says.
    connect(m_fixedRate, &QCheckBox::toggled, this, [this](bool on) {
        m_rate->setEnabled(on && !isRunning());
        m_speed->setEnabled(!on && !isRunning());
    });
    connect(m_btnStart, &QPushButton::clicked, this, [this] { start(); });
    connect(m_btnStop, &QPushButton::clicked, this, &ReplayController::stop);
    // Each written signal drains the frames the thread has sent so far, so the window's table
    // follows the replay.
    connect(&m_loop, &SendLoop::written, this, &ReplayController::takeWritten);
    connect(&m_loop, &SendLoop::finished, this, &ReplayController::runEnded);
    m_progress.setInterval(kProgressMs);
    // On a lost connection the loop is stopped and its written frames are drained first, so frames
    // already sent still reach the window before finish reports the stop.
    connect(&m_progress, &QTimer::timeout, this, [this] {
        if (!m_dev.isConnected()) {
            m_loop.stop();
            takeWritten();
            finish(tr("设备未连接, 回放已停止!"));
            return;
        }
        updateProgress();
    });
}

void ReplayController::setFile(const QString &fileName)
{
    m_fileName = fileName;
    m_labFile->setText(QFileInfo(fileName).fileName());
    m_labFile->setToolTip(fileName);
}

// Returns false when a run is already active, no device is connected, the read-ahead hits a bad
// frame, or the file cannot be opened or has no frames.
bool ReplayController::start()
{
    if (isRunning()) return false;
    if (!m_dev.isConnected()) {
        emit message(tr("请先连接设备!"));
        return false;
    }
    ReplayEngine::Options o;
    o.speed = m_speed->value();
    // 0 when the box is unchecked.
    o.rate = m_fixedRate->isChecked() ? m_rate->value() : 0;
    o.loops = m_loops->value();

    // One pass read ahead gives the bar its range; an endless replay has none.
    m_total = 0;
    m_totalNs = 0;
    // Example: a file of 500 frames whose last frame is due at 2 s, played 3 times, gives m_total
    // 1500 and m_totalNs 6e9.
    if (o.loops > 0) {
        ReplayEngine scan;
        ReplayEngine::Options once = o;
        once.loops = 1;
        CanFrame f;
        qint64 due = 0;
        qint64 n = 0;
        // If the scan cannot open the file, n stays 0, so m_total is 0 and the bar stays in its
        // busy state; the real open below reports the failure.
        if (scan.open(m_fileName, once)) {
            ReplayEngine::Step s;
            while ((s = scan.next(f, &due)) == ReplayEngine::Frame)
                ++n;
            // A bad frame part-way through stops start here, before anything is sent.
            if (s == ReplayEngine::Error) {
                finish(loadFailed(scan.error()));
                return false;
            }
        }
        m_total = n * o.loops;
        m_totalNs = due * o.loops;
    }

    std::function<bool(const CanFrame &)> keep;
    // Without a filter callback, or with the box unchecked, keep stays empty and the source is
    // opened without a filter.
    if (m_onlyShown->isChecked() && m_filter) {
        // A copy: the sending thread must not read filters the window may change meanwhile.
        keep = [filter = m_filter()](const CanFrame &f) {
            return isShowPkt(filter, f.dir == CanFrame::Tx, f.id, f.ext, f.rmt);
        };
    }
    if (!m_source.open(m_fileName, o, std::move(keep))) {
        // An open that fails without an error means the file held no frames.
        finish(!m_source.error() ? tr("回放文件中没有帧!") : loadFailed(m_source.error()));
        return false;
    }
    m_sent = 0;
    // QProgressBar takes int, so the total is clamped; a range of 0..0 shows the busy indicator
    // for endless replays.
    m_bar->setRange(0, m_total > 0 ? int(std::min<qint64>(m_total, INT_MAX)) : 0);
    m_bar->setValue(0);
    // The options stay fixed for the whole run; finish enables them again.
    for (QWidget *w : {static_cast<QWidget *>(m_speed), static_cast<QWidget *>(m_fixedRate),
                       static_cast<QWidget *>(m_rate), static_cast<QWidget *>(m_loops),
                       static_cast<QWidget *>(m_onlyShown), static_cast<QWidget *>(m_btnStart)})
        w->setEnabled(false);
    m_btnStop->setEnabled(true);
    m_running = true;
    emit message(tr("回放开始..."));
    emit runningChanged(true);
    // Time zero is when the thread starts: the first frame leaves then, and the file's
    // first gap is kept whatever the message above cost.
    m_loop.start(&m_source, &m_dev);
    m_progress.start();
    return true;
}

void ReplayController::stop()
{
    if (!isRunning()) return;
    // The thread ends after its write in progress: a burst is never cut.
    m_loop.stop();
    // Drained after stopping, so every frame the thread wrote is counted in the message and
    // reaches the window.
    takeWritten();
    finish(tr("回放已停止: 已发送%1帧").arg(m_sent));
}

void ReplayController::takeWritten()
{
    // The buffer is reused across calls; it is cleared because takeWritten fills it with only the
    // writes since the last call.
    m_written.clear();
    m_loop.takeWritten(m_written);
    for (const SendLoop::Written &w : m_written) {
        m_sent += qint64(w.frames.size());
        emit framesSent(w.frames, w.atNs);
    }
}

// The run ended by itself: the file is done, a write failed (its message is on the bar) or
// the file went bad.
void ReplayController::runEnded()
{
    // finished may arrive after stop or a lost connection has already ended the run, or while the
    // thread has not yet stopped; either way there is nothing to do.
    if (!isRunning() || m_loop.isRunning()) return;
    m_loop.stop();
    takeWritten();
    switch (m_loop.end()) {
    case SendLoop::End::WriteFailed:
        // An empty text makes finish neither set the label text nor emit message.
        finish(QString());
        break;
    case SendLoop::End::SourceFailed:
        finish(loadFailed(m_source.error()));
        break;
    default:
        finish(tr("回放完成: 已发送%1帧").arg(m_sent));
        break;
    }
}

void ReplayController::finish(const QString &text)
{
    // Also called from start's failure paths with no run active; then the progress is not
    // refreshed and runningChanged is not emitted.
    const bool wasRunning = m_running;
    m_running = false;
    m_loop.stop();
    m_progress.stop();
    m_btnStop->setEnabled(false);
    m_btnStart->setEnabled(true);
    m_fixedRate->setEnabled(true);
    m_loops->setEnabled(true);
    m_onlyShown->setEnabled(true);
    // Speed and rate follow the fixed-rate box again, as the toggle handler does.
    m_speed->setEnabled(!m_fixedRate->isChecked());
    m_rate->setEnabled(m_fixedRate->isChecked());
    if (wasRunning) updateProgress();
    if (!text.isEmpty()) {
        m_labProgress->setText(text);
        emit message(text);
    }
    if (wasRunning) emit runningChanged(false);
}

void ReplayController::updateProgress()
{
    const qint64 startNs = m_source.startNs();
    // Elapsed wall time since the thread started, not file time; before the start time is known it
    // reads 0. Example: a start 1.5e9 ns ago shows "1.5".
    const double t = startNs < 0 ? 0.0 : double(SendLoop::nowNs() - startNs) * 1e-9;
    const qint64 read = m_source.framesRead();
    // Endless replays have no total, so only the count and time are shown.
    if (m_total > 0) {
        m_bar->setValue(int(std::min<qint64>(read, INT_MAX)));
        m_labProgress->setText(tr("%1 / %2 帧, %3 / %4 s")
                                   .arg(read)
                                   .arg(m_total)
                                   .arg(t, 0, 'f', 1)
                                   .arg(double(m_totalNs) * 1e-9, 0, 'f', 1));
    } else {
        m_labProgress->setText(tr("%1 帧, %2 s").arg(read).arg(t, 0, 'f', 1));
    }
}
