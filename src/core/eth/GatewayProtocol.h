#pragma once

#include "core/eth/EthError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Text protocol of the gateways' discovery and management port: one UTF-8 datagram per
// message, fields joined by "-". Everything here is pure; the dialog owns the socket and waits.

// A gateway record: the fields of a discovery reply without its first and last field.
// 0 IP, 1 mask, 2 gateway, 3 DNS, 4 "Y"/"N" (DHCP), 5 MAC as sent, 6 version, 7.. name parts.
using GatewayRecord = QStringList;

namespace GatewayProto
{
inline constexpr char kDiscovery[] = "HELLO_MODBUS_MQTT_GATEWAY-END";
inline constexpr int kDiscoveryFirstWaitS = 8;
inline constexpr int kDiscoveryNextWaitS = 1;
inline constexpr int kSignalLedWaitS = 3;
inline constexpr int kModifyIpWaitS = 8;
inline constexpr int kModifyNameWaitS = 5;
inline constexpr int kRebootWaitS = 8;
inline constexpr int kDeviceTableColumns = 9;
} // namespace GatewayProto

QByteArray discoveryMessage();

// Decodes a reply strictly as UTF-8; an invalid reply gives false and ReplyNotUtf8.
bool decodeGatewayReply(const QByteArray &datagram, QString *text, EthError *error);

// A reply is accepted when it contains "OK", "SUCC" or "END" anywhere. Otherwise 'failure'
// gets ReplyBadEnd with the reply.
bool checkReplyEnd(const QString &reply, EthError *failure);

// Decoding plus the end check, as every management command applies them to its one reply.
bool acceptCommandReply(const QByteArray &datagram, EthError *failure);

// The record of a reply of the discovery form (at least 8 fields, the first beginning with
// "HELLO_PN"), with the DHCP field as "Y" when it contains "DYNAMIC" or "DHCP", else "N".
// Any other text gives an empty list.
GatewayRecord parseDiscoveryReply(const QString &reply);

// The settings typed into the dialog for the selected gateway.
struct GatewayFields {
    QString ip;
    QString mask;
    QString gateway;
    QString dns;
    QString name;
};

// A built command: 'error' set means nothing is to be sent and it is to be shown; 'notice'
// is shown while the message is still sent (without the name).
struct GatewayCommand {
    QByteArray message;
    EthError error;
    EthError notice;
    bool ok() const { return !error; }
};

// Name of the LED message: one or more ASCII letters, then letters, digits, '_' or '-'.
bool isValidDevName(const QString &name);
// A character below 32 or equal to 127 makes a name unfit for the name and IP messages.
bool hasIllegalNameChar(const QString &name);

// The MAC argument is always field 5 of the selected record, unchanged.
GatewayCommand buildSignalLedMessage(const GatewayFields &fields, const QString &mac);
GatewayCommand buildModifyIpMessage(const GatewayFields &fields, const QString &mac);
GatewayCommand buildModifyDevNameMessage(const QString &name, const QString &mac);
QByteArray buildRebootMessage(const QString &mac);

// Device table of the gateway dialog (its headers are the window's).
QList<int> deviceTableColumnRatios();
// Cell text of 'record' shown in table row 'row' (0-based).
QString deviceTableCellText(const GatewayRecord &record, int row, int column);
// The name typed into the name field when the row is selected: fields 7.. joined by "-";
// a null text when the record has no name fields (the field then keeps its text).
QString recordDevName(const GatewayRecord &record);
// A gateway on DHCP cannot be given an address.
bool recordAllowsIpChange(const GatewayRecord &record);

// The command address after a run of the gateway dialog: the current gateway's address
// when one is chosen and two or more gateways were listed, otherwise the broadcast address.
QString commandAddressAfterScan(const QString &deviceIP, int recordCount);
