#pragma once

#include "core/replay/ReplayEngine.h"
#include "core/send/TxSchedule.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <vector>

class FrontEndPlug;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// Plays a capture file onto the connected gateway: a small non-modal dialog with the
// options, a progress bar and start/stop. One precise timer wakes at each frame's due time;
// the frames due by then leave in one write, so stopping between two wakes never cuts a
// burst and the window stays responsive.
class ReplayController : public QDialog
{
    Q_OBJECT

public:
    ReplayController(FrontEndPlug &plug, QWidget *parent = nullptr);

    // Frames the replay skips when "only shown frames" is checked (the display filters).
    void setShownTest(std::function<bool(const CanFrame &)> shown) { m_shown = std::move(shown); }
    void setFile(const QString &fileName);
    QString file() const { return m_fileName; }
    bool isRunning() const { return m_running; }
    qint64 sentCount() const { return m_sent; }

    bool start();
    void stop();

signals:
    // The frames one write carried, for the window's table and counters.
    void framesSent(const std::vector<TxDue> &frames);
    void message(const QString &text);
    void runningChanged(bool running);

private:
    void onTimer();
    void arm();
    void finish(const QString &text);
    void updateProgress();
    bool sendWrite();

    FrontEndPlug &m_plug;
    std::function<bool(const CanFrame &)> m_shown;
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

    ReplayEngine m_engine;
    bool m_running = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    CanFrame m_next;
    qint64 m_nextDue = -1; // the frame read ahead; -1 when none
    qint64 m_total = 0;    // frames of the whole replay; 0 when endless
    qint64 m_totalNs = 0;
    qint64 m_read = 0; // frames taken from the file, sent or skipped
    qint64 m_sent = 0;
    std::vector<TxDue> m_due;
    QByteArray m_buf;
};
