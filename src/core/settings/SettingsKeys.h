#pragma once

// Names of the settings stores and their keys.
namespace SettingsKeys
{
inline constexpr const char *Organisation = "Telvoro";
inline constexpr const char *LauncherApp = "tvr-can-port";
inline constexpr const char *UsbApp = "tvr-can-usb";
inline constexpr const char *EthApp = "tvr-can-eth";

inline constexpr const char *PortType = "PortType";
inline constexpr const char *AutoClose = "AutoClose";

inline constexpr const char *LocalIp = "local_ip";
inline constexpr const char *SendCfg = "SendCfg";
inline constexpr const char *PktIdFilter = "PktIdFilter";
inline constexpr const char *TxList = "TxList";
inline constexpr const char *CanBitRate = "CanBitRate";
inline constexpr const char *ClearCntOnSendStart = "ClearCntOnSendStart";
inline constexpr const char *ClearCntOnRecvStart = "ClearCntOnRecvStart";
inline constexpr const char *ShowSendData = "ShowSendData";
inline constexpr const char *RecvTimeMs = "RecvTimeMs";
inline constexpr const char *ShowMaxMainWin = "ShowMaxMainWin";
inline constexpr const char *ShowTopMost = "ShowTopMost";
inline constexpr const char *TftpTimeout = "tftp_timeout_s";
inline constexpr const char *UdpSvrPort = "udpsvr_port";
inline constexpr const char *MaxPktNum = "max_pkt_num";
inline constexpr const char *MonitPort = "monit_port";
inline constexpr const char *TftpBlksize = "tftp_blksize";
inline constexpr const char *TimeColumnMode = "TimeColumnMode";
inline constexpr const char *EthBusBitRate = "EthBusBitRate";
inline constexpr const char *DbcFiles = "DbcFiles";
inline constexpr const char *DbcNameColumn = "DbcNameColumn";
inline constexpr const char *UiLanguage = "UiLanguage";
} // namespace SettingsKeys

// Largest ring capacity the options accept. The slot array takes sizeof(FrameRow) (64) bytes
// a row, its shown flag 1, the view's row header about 12 and, while a filter hides frames,
// the list of shown rows 4 more; 50 million rows come to about 4 GB, which leaves most of a
// 24 GiB machine to the rest, and keeps the table's total height (rows times a row height of
// up to 40 pixels) inside the view's 32-bit pixel coordinates.
inline constexpr int kMaxPktNumLimit = 50'000'000;
