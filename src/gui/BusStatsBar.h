#pragma once

#include "core/stats/BusLoad.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

// A small chart of the bus load of the last 60 seconds.
class LoadSparkline : public QWidget
{
    Q_OBJECT
public:
    explicit LoadSparkline(QWidget *parent = nullptr);
    void setValues(const QVector<double> &percent);
    QSize sizeHint() const override { return QSize(120, 18); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVector<double> m_values;
};

// The line under the table: frames per second received and sent over the last second, the
// peak, and the bus load at the bit rate in use. Frames go in with addFrame() (a bucket
// update and a bit count each); the text is redrawn from a timer while the bus is live.
class BusStatsBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 250;

    explicit BusStatsBar(QWidget *parent = nullptr);

    // 'frame.time' in seconds on the clock that setClock() reads while live.
    void addFrame(const CanFrame &frame) { m_meter.add(frame); }
    void addFrame(const CanFrame &frame, int wireBits) { m_meter.add(frame, wireBits); }
    void clear();
    void setBitRate(int bitsPerSecond);
    // The clock that moves the window on while live, in the frames' seconds.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    // Live: the window follows the clock and the text is redrawn four times a second.
    void setLive(bool live);
    // Redraws the text from what was added (after a load, and for tests).
    void updateText();

    const BusLoadMeter &meter() const { return m_meter; }
    QString text() const;

    // "1M", "500K", "83.333K" as a bit rate; 0 when it does not read as one.
    static int bitRateOfKey(const QString &key);

private:
    void onTimer();

    BusLoadMeter m_meter;
    std::function<double()> m_clock;
    QTimer m_timer;
    QLabel *m_label = nullptr;
    LoadSparkline *m_spark = nullptr;
};
