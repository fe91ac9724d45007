#pragma once

// Names of the settings stores and their keys.
namespace SettingsKeys {
inline constexpr const char *Organisation = "Telvoro";
inline constexpr const char *LauncherApp = "tvr-can-port";
inline constexpr const char *UsbApp = "tvr-can-usb";
inline constexpr const char *EthApp = "tvr-can-eth";

inline constexpr const char *PortType = "PortType";
inline constexpr const char *AutoClose = "AutoClose";

inline constexpr const char *LocalIp = "local_ip";
inline constexpr const char *SendCfg = "SendCfg";
inline constexpr const char *PktIdFilter = "PktIdFilter";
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
} // namespace SettingsKeys
