#pragma once

#include "core/filter/PktFilter.h"
#include "core/replay/ReplaySource.h"
#include "core/send/SendLoop.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <vector>

class GatewayDevice;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// Plays a capture file onto the connected gateway: a small non-modal dialog with the
// options, a progress bar and start/stop. The file's frames are sent by a thread of its own
// (SendLoop), which sleeps to each due time and writes the frames due then at once, so the
// window's work never delays a frame and stopping never cuts a burst.
class ReplayController : public QDialog
{
    Q_OBJECT

public:
    ReplayController(GatewayDevice &dev, QWidget *parent = nullptr);

    // The display filters as they are now; with "only shown frames" checked, the replay
    // skips what they hide, as they were at its start.
    void setShownFilter(std::function<PktFilterState()> filter) { m_filter = std::move(filter); }
    void setFile(const QString &fileName);
    QString file() const { return m_fileName; }
    bool isRunning() const { return m_running; }
    qint64 sentCount() const { return m_sent; }

    bool start();
    void stop();

signals:
    // The frames one write carried and when it was made (SendLoop::nowNs()), for the
    // window's table, counters and views.
    void framesSent(const std::vector<TxDue> &frames, qint64 atNs);
    void message(const QString &text);
    void runningChanged(bool running);

private:
    void takeWritten();
    void runEnded();
    void finish(const QString &text);
    void updateProgress();

    GatewayDevice &m_dev;
    std::function<PktFilterState()> m_filter;
    QString m_fileName;

    QLabel *m_labFile = nullptr;
    QDoubleSpinBox *m_speed = nullptr;
    QCheckBox *m_fixedRate = nullptr;
    QSpinBox *m_rate = nullptr;
    QSpinBox *m_loops = nullptr;
    QCheckBox *m_onlyShown = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_labProgress = nullptr;
    QPushButton *m_btnStart = nullptr;
    QPushButton *m_btnStop = nullptr;

    ReplaySource m_source; // the sending thread's while it runs
    SendLoop m_loop;       // declared after the source: stopped before it goes
    bool m_running = false;
    QTimer m_progress;  // the bar and the connection while running
    qint64 m_total = 0; // frames of the whole replay; 0 when endless
    qint64 m_totalNs = 0;
    qint64 m_sent = 0;
    std::vector<SendLoop::Written> m_written;
};
