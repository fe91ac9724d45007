#include "gui/ReplayController.h"

#include "core/send/SendCfg.h"
#include "gui/FrontEndPlug.h"

#include <QCheckBox>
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
#include <cstring>

namespace
{

// Frames taken in one wake at most: a long late stretch still leaves in bounded writes.
constexpr size_t kMaxPerWrite = 256;

// The engine names the file before its reason; the window's load message gives the reason.
QString loadFailed(const QString &fileName, const QString &error)
{
    const QString prefix = fileName + QStringLiteral(": ");
    return QStringLiteral("加载数据文件失败!:") +
           (error.startsWith(prefix) ? error.mid(prefix.size()) : error);
}

} // namespace

ReplayController::ReplayController(FrontEndPlug &plug, QWidget *parent)
    : QDialog(parent), m_plug(plug)
{
    setWindowTitle(QStringLiteral("回放数据文件"));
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
    m_fixedRate = new QCheckBox(QStringLiteral("固定速率(帧/秒)"), this);
    m_fixedRate->setObjectName(QStringLiteral("chkReplayRate"));
    m_rate = new QSpinBox(this);
    m_rate->setObjectName(QStringLiteral("spinReplayRate"));
    m_rate->setRange(1, 10000);
    m_rate->setValue(100);
    m_rate->setEnabled(false);
    m_loops = new QSpinBox(this);
    m_loops->setObjectName(QStringLiteral("spinReplayLoops"));
    m_loops->setRange(0, 1000000);
    m_loops->setValue(1);
    m_loops->setSpecialValueText(QStringLiteral("无限"));
    m_onlyShown = new QCheckBox(QStringLiteral("只回放过滤显示的帧"), this);
    m_onlyShown->setObjectName(QStringLiteral("chkReplayShown"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("barReplay"));
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_labProgress = new QLabel(this);
    m_labProgress->setObjectName(QStringLiteral("labReplayProgress"));
    m_btnStart = new QPushButton(QStringLiteral("开始回放"), this);
    m_btnStart->setObjectName(QStringLiteral("btnReplayStart"));
    m_btnStop = new QPushButton(QStringLiteral("停止回放"), this);
    m_btnStop->setObjectName(QStringLiteral("btnReplayStop"));
    m_btnStop->setEnabled(false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("文件:"), m_labFile);
    form->addRow(QStringLiteral("速度倍率:"), m_speed);
    form->addRow(m_fixedRate, m_rate);
    form->addRow(QStringLiteral("循环次数:"), m_loops);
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

    connect(m_fixedRate, &QCheckBox::toggled, this, [this](bool on) {
        m_rate->setEnabled(on && !isRunning());
        m_speed->setEnabled(!on && !isRunning());
    });
    connect(m_btnStart, &QPushButton::clicked, this, [this] { start(); });
    connect(m_btnStop, &QPushButton::clicked, this, &ReplayController::stop);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReplayController::onTimer);
}

void ReplayController::setFile(const QString &fileName)
{
    m_fileName = fileName;
    m_labFile->setText(QFileInfo(fileName).fileName());
    m_labFile->setToolTip(fileName);
}

bool ReplayController::start()
{
    if (isRunning()) return false;
    if (!m_plug.isConnected()) {
        emit message(QStringLiteral("请先连接设备!"));
        return false;
    }
    ReplayEngine::Options o;
    o.speed = m_speed->value();
    o.rate = m_fixedRate->isChecked() ? m_rate->value() : 0;
    o.loops = m_loops->value();

    // One pass read ahead gives the bar its range; an endless replay has none.
    m_total = 0;
    m_totalNs = 0;
    if (o.loops > 0) {
        ReplayEngine scan;
        ReplayEngine::Options once = o;
        once.loops = 1;
        CanFrame f;
        qint64 due = 0;
        qint64 n = 0;
        if (scan.open(m_fileName, once)) {
            ReplayEngine::Step s;
            while ((s = scan.next(f, &due)) == ReplayEngine::Frame)
                ++n;
            if (s == ReplayEngine::Error) {
                finish(loadFailed(m_fileName, scan.error()));
                return false;
            }
        }
        m_total = n * o.loops;
        m_totalNs = due * o.loops;
    }

    if (!m_engine.open(m_fileName, o)) {
        finish(loadFailed(m_fileName, m_engine.error()));
        return false;
    }
    m_read = 0;
    m_sent = 0;
    m_nextDue = -1;
    const ReplayEngine::Step s = m_engine.next(m_next, &m_nextDue);
    if (s != ReplayEngine::Frame) {
        m_nextDue = -1;
        finish(s == ReplayEngine::Error ? loadFailed(m_fileName, m_engine.error())
                                        : QStringLiteral("回放文件中没有帧!"));
        return false;
    }
    m_bar->setRange(0, m_total > 0 ? int(std::min<qint64>(m_total, INT_MAX)) : 0);
    m_bar->setValue(0);
    for (QWidget *w : {static_cast<QWidget *>(m_speed), static_cast<QWidget *>(m_fixedRate),
                       static_cast<QWidget *>(m_rate), static_cast<QWidget *>(m_loops),
                       static_cast<QWidget *>(m_onlyShown), static_cast<QWidget *>(m_btnStart)})
        w->setEnabled(false);
    m_btnStop->setEnabled(true);
    m_running = true;
    m_clock.start();
    emit message(QStringLiteral("回放开始..."));
    emit runningChanged(true);
    onTimer();
    return true;
}

void ReplayController::stop()
{
    // Writes leave whole from the timer only: stopping here never cuts a burst.
    if (!isRunning()) return;
    finish(QStringLiteral("回放已停止: 已发送%1帧").arg(m_sent));
}

void ReplayController::finish(const QString &text)
{
    const bool wasRunning = m_running;
    m_running = false;
    m_timer.stop();
    m_nextDue = -1;
    m_btnStop->setEnabled(false);
    m_btnStart->setEnabled(true);
    m_fixedRate->setEnabled(true);
    m_loops->setEnabled(true);
    m_onlyShown->setEnabled(true);
    m_speed->setEnabled(!m_fixedRate->isChecked());
    m_rate->setEnabled(m_fixedRate->isChecked());
    if (wasRunning) updateProgress();
    if (!text.isEmpty()) {
        m_labProgress->setText(text);
        emit message(text);
    }
    if (wasRunning) emit runningChanged(false);
}

void ReplayController::onTimer()
{
    if (!m_plug.isConnected()) {
        finish(QStringLiteral("设备未连接, 回放已停止!"));
        return;
    }
    const qint64 now = m_clock.nsecsElapsed();
    m_due.clear();
    QString error;
    while (m_nextDue >= 0 && m_nextDue <= now && m_due.size() < kMaxPerWrite) {
        if (!m_onlyShown->isChecked() || !m_shown || m_shown(m_next)) {
            TxDue d;
            d.frame = m_next;
            d.frame.dir = CanFrame::Tx;
            d.frame.channel = 0;
            m_due.push_back(d);
        }
        ++m_read;
        const ReplayEngine::Step s = m_engine.next(m_next, &m_nextDue);
        if (s != ReplayEngine::Frame) m_nextDue = -1;
        if (s == ReplayEngine::Error) error = m_engine.error();
    }
    if (!m_due.empty()) {
        if (!sendWrite()) {
            finish(QString()); // the write's own message stays on the bar
            return;
        }
        m_sent += qint64(m_due.size());
        emit framesSent(m_due);
    }
    if (!error.isNull()) {
        finish(loadFailed(m_fileName, error));
        return;
    }
    if (m_nextDue < 0) {
        finish(QStringLiteral("回放完成: 已发送%1帧").arg(m_sent));
        return;
    }
    updateProgress();
    arm();
}

void ReplayController::arm()
{
    const qint64 wait = m_nextDue - m_clock.nsecsElapsed();
    // Milliseconds rounded down: a wake a little early finds nothing due and re-arms at 0.
    m_timer.start(int(std::clamp<qint64>(wait / 1000000, 0, 60000)));
}

// Frames of one type, length and data in a row share a record; the whole wake is one write.
bool ReplayController::sendWrite()
{
    const SendCfgLayout layout = m_plug.sendLayout();
    m_buf.clear();
    quint32 ids[64];
    size_t i = 0;
    while (i < m_due.size()) {
        const CanFrame &f = m_due[i].frame;
        int n = 0;
        size_t j = i;
        while (j < m_due.size() && n < 64) {
            const CanFrame &o = m_due[j].frame;
            if (o.ext != f.ext || o.rmt != f.rmt || o.len != f.len || o.dlc != f.dlc ||
                std::memcmp(o.data, f.data, f.len) != 0)
                break;
            ids[n++] = o.id & (f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask);
            ++j;
        }
        SendCfg_t cfg;
        const int len = std::min<int>(f.rmt ? f.dlc : f.len, 8);
        cfg.pkt_hdr = makePktHdr(f.ext, f.rmt, len, layout);
        std::memcpy(cfg.pkt_data, f.data, std::min<int>(f.len, 8));
        m_plug.encodeBurst(m_buf, cfg, ids, n, nullptr);
        i = j;
    }
    return m_plug.send_to_net(m_buf) >= 0;
}

void ReplayController::updateProgress()
{
    const double t = double(m_clock.nsecsElapsed()) * 1e-9;
    if (m_total > 0) {
        m_bar->setValue(int(std::min<qint64>(m_read, INT_MAX)));
        m_labProgress->setText(QStringLiteral("%1 / %2 帧, %3 / %4 s")
                                   .arg(m_read)
                                   .arg(m_total)
                                   .arg(t, 0, 'f', 1)
                                   .arg(double(m_totalNs) * 1e-9, 0, 'f', 1));
    } else {
        m_labProgress->setText(QStringLiteral("%1 帧, %2 s").arg(m_read).arg(t, 0, 'f', 1));
    }
}
