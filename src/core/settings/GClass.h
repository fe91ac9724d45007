#pragma once

#include "core/send/SendCfg.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

enum class FrontEndKind { Usb, Eth };

// The settings holder of one front end: its stored settings as values. One per front end,
// created on first use and kept for the rest of the process, so a second run of a front end
// starts from what the first left. Runtime state lives with its owners: the gateway device
// (socket, current gateway), the main window (display filter).
struct GClass {
    explicit GClass(FrontEndKind k);
    ~GClass();

    const FrontEndKind kind;

    // Stored settings (defaults as for a first run).
    QString g_local_ip; // Ethernet
    std::optional<SendCfg_t> g_SendCfg;
    QString g_PktIdFilter_str;
    QString g_TxList;                            // the transmit list as its JSON file text
    QString g_CanBitRate = QStringLiteral("1M"); // USB
    int g_ClearCntOnSendStart = 0;
    int g_ClearCntOnRecvStart = 1;
    int g_ShowSendData = 0;
    std::atomic<int> g_RecvTimeMs{200}; // read by the receive worker
    int g_ShowMaxMainWin = 0;
    int g_ShowTopMost = 0;
    qint64 g_tftp_timeout_s = 0; // Ethernet
    qint64 g_max_pkt_num = 10000;
    qint64 g_monit_port = 55556;                      // Ethernet
    qint64 g_tftp_blksize = 512;                      // Ethernet
    int g_TimeColumnMode = 0;                         // TimeMode of the table's time column
    QString g_EthBusBitRate = QStringLiteral("500K"); // Ethernet: for the bus load only
    QString g_DbcFiles;                               // the DBC files loaded, one path a line
    int g_DbcNameColumn = 1;                          // the table's message name column
    QString g_UiLanguage;         // "zh" or "en"; empty: not chosen in this front end
    qint64 MQTT_IOT_PORT = 55555; // Ethernet: the gateways' discovery port

    SendCfgLayout sendCfgLayout() const
    {
        return kind == FrontEndKind::Usb ? SendCfgLayout::Usb : SendCfgLayout::Eth;
    }
};

// The front end's message hook: the current main window's showMessage; none before the
// first main window.
using ShowMessageHook = std::function<void(const QString &msg, bool just)>;
ShowMessageHook &g_wm_showMessage(FrontEndKind kind);
// Shows a message on the main window's bar from code without a window at hand; before any
// main window exists only a diagnostic line is written.
void g_showMessage(FrontEndKind kind, const QString &msg);

GClass &usbClass();
GClass &ethClass();
GClass &gClass(FrontEndKind kind);
