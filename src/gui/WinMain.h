#pragma once

#include "core/capture/CaptureFormat.h"
#include "core/FrameRow.h"
#include "core/filter/PktFilter.h"
#include "gui/FrontEndPlug.h"
#include "core/send/SendForm.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace Ui
{
class WinMain;
}
class QAbstractButton;
class QProgressBar;
class FrameViews;
class RecvThread;
class TabViewModel;
class ReplayController;
class TxListWidget;
struct TxDue;
struct GClass;

// The main window shared by both front ends; the transport plugs in through FrontEndPlug.
class WinMain : public QMainWindow
{
    Q_OBJECT

public:
    // Builds and shows the window. The options and about dialogs are not its own: it asks
    // for them with optionsRequested() and aboutRequested(), which the front end connects
    // (connectWinMainDialogs).
    WinMain(GClass &g, std::unique_ptr<FrontEndPlug> plug, QWidget *parent = nullptr);
    ~WinMain() override;

    void showMessage(const QString &msg, bool just = false);
    void enableBtns();
    void showEvent_later();
    void ShowTopMost(int flag);

    // Read access for tests and tools.
    TabViewModel *model() const { return m_model; }
    FrameViews *views() const { return m_views; }
    TxListWidget *txList() const { return m_txList; }
    const PktFilterState &filter() const { return m_filter; }
    // For tools that set the filter without its widgets; they re-filter themselves.
    PktFilterState &filter() { return m_filter; }
    ReplayController *replay() const { return m_replay; }
    FrontEndPlug &plug() const { return *m_plug; }
    GatewayDevice &dev() const { return m_plug->device(); }
    qint64 pkt_counter_rx = 0;
    qint64 pkt_counter_tx = 0;
    bool isReceiving() const { return recvTimer.isActive(); }
    bool isSending() const { return sendTimer.isActive(); }
    // A step sequence still runs on the event loop: the stop pause, a re-filter, the close
    // sequence, the connection's open sequence or a message about to appear.
    bool isBusy() const;
    bool isRefiltering() const { return m_refilterWait.isActive() || m_refilterWalk.isActive(); }

    // Timer and model handlers, connected in the constructor.
    void on_recvTimer_timerout();
    void on_sendTimer_timeout();
    void onFilterChanged();
    void on_pktTable_rowCountChanged(int count);

    // How long Stop leaves the worker to finish its read before the transport is free.
    static constexpr int kStopPauseMs = 1000;
    // The close sequence's longest wait for the worker to end.
    static constexpr int kWorkerExitWaitMs = 100;
    // The re-filter's traffic test: counters compared across this wait.
    static constexpr int kRefilterTrafficMs = 100;

    // Stops the worker without the close sequence (the run ended through clear-all).
    void stopWorker();
    // Holds the worker without the stop sequence, as a machine too busy to schedule it
    // would (tests and benchmarks).
    void setWorkerPaused(bool paused);
    // The frames lost before the table since the counters were last cleared, as the
    // "丢帧:" field shows them.
    qint64 lostFrames() const { return m_lostShown; }
    // The load behind btnPktLoad, for a file already chosen; 'filter' is the dialog's chosen
    // filter, which gives the format of a file whose name and first bytes do not.
    void loadCapture(const QString &fileName, const QString &filter = QString());
    // The save behind btnPktSave, for a name and filter already chosen.
    void saveCapture(const QString &typedName, const QString &filter = QString());
    // Wall-clock seconds since the epoch of table time 0; 0 when unknown.
    double m_captureEpoch = 0;
    // For saves in dated formats when m_captureEpoch is unknown because the loaded file
    // carries no date: its latest frame at the file's modification time; 0 otherwise.
    double m_undatedStart = 0;
    // The options dialog while it is open (set by whoever opened it).
    QPointer<QDialog> winOption;
    // After the options dialog: the window's part of OK (maximised or normal, and the
    // settings-driven parts when 'updateWinmain' is 1).
    void optionsClosed(bool accepted, int updateWinmain);

signals:
    void optionsRequested();
    void aboutRequested();

public slots:
    void on_btnRecvStart_pressed();
    void on_btnRecvStop_pressed();
    void on_btnSendStart_pressed();
    void on_btnSendStop_pressed();
    void on_btnPktClear_pressed();
    void on_btnPktSave_pressed();
    void on_btnPktLoad_pressed();
    void on_btnTop_pressed();
    void on_btnBottom_pressed();

    void on_comboPktIdfmt_currentIndexChanged(int index);
    void on_buttonGroupPktType_buttonReleased(QAbstractButton *button);
    void on_buttonGroupPktFmt_buttonReleased(QAbstractButton *button);

    void on_chkShowRxPkt_toggled(bool);
    void on_chkShowTxPkt_toggled(bool);
    void on_chkStd_toggled(bool);
    void on_chkExt_toggled(bool);
    void on_chkData_toggled(bool);
    void on_chkRmt_toggled(bool);
    void on_chkPktIdFilter_toggled(bool checked);
    void on_editPktIdFilter_editingFinished();

    void on_menuFile_aboutToShow();
    void on_menuOption_aboutToShow();
    void on_actionProjNew_triggered();
    void on_actionProjOpen_triggered();
    void on_actionReplay_triggered();
    void on_actionExit_triggered();
    void on_actionShowMaxMainWin_triggered(bool checked);
    void on_actionShowTopMost_triggered(bool checked);
    void on_actionMoreSetting_triggered();
    void on_actionAbout_triggered();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    SendFormValues readSendForm() const;
    std::optional<SendCfg_t> ui_to_sendCfg();
    void ui_from_sendCfg(const SendCfg_t &cfg);
    void clearTable();
    void restartFilterTimer();
    void refilterAfterTrafficTest();
    void refilterSlice();
    void endRefilterWalk();
    void finishRecvStop();
    void closeAfterStop();
    void closeAfterWorker();
    void updateMaskPair(int &mask, bool first, bool second);
    bool idDecimal() const;
    void appendShown(std::vector<FrameRow> &rows, std::vector<char> &shown);
    // The frame table's type, format and length columns.
    static constexpr int kWordColumns[3] = {4, 5, 6};
    void fitWordColumns();
    void setupTxList();
    void onFramesWritten(const std::vector<TxDue> &frames, qint64 atNs);
    void addSentFrames(const std::vector<CanFrame> &frames, double t, bool showNow);
    void flushTxListRows();
    QProgressBar *makeProgressBar(int maximum);
    void onItemsWaiting();
    void clearLossCounter();
    void updateLossCounter();
    void loadFrames(const QString &fileName, CaptureFormat format);
    QString saveFrames(const QString &fileName, CaptureFormat format);

    GClass &g;
    std::unique_ptr<FrontEndPlug> m_plug;
    std::unique_ptr<Ui::WinMain> ui;
    QWidget *m_commandRow = nullptr;
    TabViewModel *m_model = nullptr;
    FrameViews *m_views = nullptr;
    QPointer<RecvThread> recvThread;
    QTimer recvTimer;
    QTimer sendTimer;
    QTimer pktFilterTimer;
    // Timer-driven steps: the GUI thread never sleeps in them.
    QTimer m_stopPause;    // Stop: the worker's time to leave the transport
    QTimer m_refilterWait; // re-filter: the traffic test
    QTimer m_refilterWalk; // re-filter: one slice of rows per event-loop turn
    qint64 m_refilterSum = 0;
    int m_refilterRows = 0;
    int m_refilterNext = 0;
    QPointer<QProgressBar> m_refilterBar;
    QTimer m_workerExit;    // close sequence: the wait for the worker
    bool m_closing = false; // the close sequence runs
    bool m_closeDone = false;
    QTimer m_drainKick;        // runs the drain soon after the worker has queued something
    QElapsedTimer m_lastDrain; // started by each drain that found items
    void kickDrain();
    QTimer m_heldInput; // lets the decoder settle bytes it holds when nothing more arrives

    QElapsedTimer m_clock;        // monotonic clock of both directions
    qint64 m_sendClockZeroNs = 0; // the sending threads' clock at m_clock's zero
    double recv_time_start = 0;   // seconds on m_clock
    double send_time_start = 0;
    bool printSendData = false;

    // Loss counter: what was already lost when the counters were last cleared.
    GatewayDevice::DecoderLosses m_decoderLossBase;
    qint64 m_lostShown = -1;
    std::array<qint64, 8> m_lostCounts{};
    QString m_lostTip;

    // Scratch buffers reused by the drain and the sender.
    std::vector<RecvItem> m_items;
    std::vector<CanFrame> m_frames;
    QStringList m_diagRecv; // the drain's "recv" lines, written together
    std::vector<FrameRow> m_rows;
    std::vector<char> m_shown;
    PktFilterState m_filter; // what the table shows: directions, kinds, the ID list
    std::vector<quint32> m_ids;
    QByteArray m_burst;
    TxListWidget *m_txList = nullptr;
    ReplayController *m_replay = nullptr;
    std::vector<CanFrame> m_sentFrames;
    std::vector<FrameRow> m_txRows; // sent, not yet in the table
    std::vector<char> m_txShown;
    QTimer m_txFlush;
    QElapsedTimer m_txFlushed;
};
