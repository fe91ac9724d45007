/*
 * Shows live bus figures through a BusLoadMeter, a text label and a sparkline of the load history.
 * Frames go into the meter. While live, a 250 ms timer moves the meter on to the clock's current
 * time and redraws; clear() and setBitRate() redraw at once. updateText() is the one place where
 * the label and the sparkline are refreshed.
 */
#include "gui/BusStatsBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

LoadSparkline::LoadSparkline(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("busLoadSparkline"));
    // The widget is fixed at its 120 by 18 hint.
    setFixedSize(sizeHint());
    setToolTip(tr("最近60秒的总线负载"));
}

void LoadSparkline::setValues(const QVector<double> &percent)
{
    // An equal history schedules no repaint.
    if (percent == m_values) return;
    m_values = percent;
    update();
}

void LoadSparkline::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(180, 180, 180));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // A line needs at least two points; with fewer, only the frame is drawn.
    if (m_values.size() < 2) return;
    // A 1-pixel border stays clear. For 60 values, point i sits at x = 1 + w*i/59. A load of 100%
    // maps to y = 1 and a load of 0% to y = 1 + h.
    const double w = width() - 2;
    const double h = height() - 3;
    QPainterPath path;
    for (int i = 0; i < m_values.size(); ++i) {
        // Values outside 0 to 100 are clamped so the line stays inside the box.
        const double v = std::clamp(m_values[i], 0.0, 100.0) / 100.0;
        const QPointF pt(1 + w * i / (m_values.size() - 1), 1 + h * (1.0 - v));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 120, 215), 1.2));
    p.drawPath(path);
}

BusStatsBar::BusStatsBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("busStatsBar"));
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("labBusStats"));
    m_label->setToolTip(tr("帧率为最近1秒内的帧数; 负载按每帧在总线上的位数估算,"
                           " 位填充按帧内容精确计算 (exact stuffing), 含帧间隔3位"));
    m_spark = new LoadSparkline(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_spark);
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &BusStatsBar::onTimer);
    updateText();
}

int BusStatsBar::bitRateOfKey(const QString &key)
{
    // For example, "83.333K" gives 83333, "1M" gives 1000000 and "500" gives 500. Text that is not
    // a number, or a value of 0 or less, gives 0.
    QString k = key.trimmed().toUpper();
    double scale = 1;
    if (k.endsWith(QLatin1Char('M'))) {
        scale = 1e6;
        k.chop(1);
    } else if (k.endsWith(QLatin1Char('K'))) {
        scale = 1e3;
        k.chop(1);
    }
    bool ok = false;
    const double v = k.toDouble(&ok);
    // Adding 0.5 rounds to the nearest bit per second.
    return ok && v > 0 ? int(v * scale + 0.5) : 0;
}

void BusStatsBar::clear()
{
    m_meter.clear();
    updateText();
}

void BusStatsBar::setBitRate(int bitsPerSecond)
{
    m_meter.setBitRate(bitsPerSecond);
    updateText();
}

void BusStatsBar::setLive(bool live)
{
    // Starts or stops only on a change, so a repeated setLive(true) does not restart the interval.
    if (live && !m_timer.isActive())
        m_timer.start();
    else if (!live && m_timer.isActive())
        m_timer.stop();
}

void BusStatsBar::onTimer()
{
    // Without a clock, the window is not moved on; only the text is redrawn.
    if (m_clock) m_meter.advance(m_clock());
    updateText();
}

QString BusStatsBar::text() const
{
    // Only whole megabits are shown as M; anything else is shown in K with decimals as needed. For
    // example, 1000000 gives "1M", 1500000 gives "1500K" and 83333 gives "83.333K".
    const QString rate = m_meter.bitRate() >= 1000000 && m_meter.bitRate() % 1000000 == 0
                             ? QStringLiteral("%1M").arg(m_meter.bitRate() / 1000000)
                             : QStringLiteral("%1K").arg(m_meter.bitRate() / 1000.0);
    // Frame rates are shown without decimals and loads with one.
    return tr("接收: %1 帧/秒   发送: %2 帧/秒   峰值: %3 帧/秒   "
              "总线负载: %4% (峰值 %5%, @%6bps)")
        .arg(m_meter.rxFramesPerSecond(), 0, 'f', 0)
        .arg(m_meter.txFramesPerSecond(), 0, 'f', 0)
        .arg(m_meter.peakFramesPerSecond(), 0, 'f', 0)
        .arg(m_meter.loadPercent(), 0, 'f', 1)
        .arg(m_meter.peakLoadPercent(), 0, 'f', 1)
        .arg(rate);
}

void BusStatsBar::updateText()
{
    m_label->setText(text());
    m_spark->setValues(m_meter.loadHistory());
}
