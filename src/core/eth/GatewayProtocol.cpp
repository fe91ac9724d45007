/*
 * Builds and reads the text messages of the gateways' management port. Commands are field lists
 * joined by "-" and encoded as UTF-8; replies are decoded strictly and accepted by a loose end
 * check. Discovery replies become GatewayRecord lists that the device table and the selection
 * helpers index by position. The address-setting builders share formatAddressFields, which checks
 * the four addresses in order, and report either an error that blocks sending or a notice about a
 * name left out.
 */
#include "core/eth/GatewayProtocol.h"

#include "core/eth/EthAddress.h"
#include "core/eth/Utf8Text.h"

namespace
{

const QString kSep = QStringLiteral("-");

// Fields are not escaped: a name containing "-" arrives as several fields, which is why
// recordDevName and the last table column rejoin fields 7 onward.
QByteArray joinMessage(const QStringList &fields)
{
    return fields.join(kSep).toUtf8();
}

// Formats the four address fields; the first failing one gives its message.
bool formatAddressFields(const GatewayFields &f, EthErrc ipError, QStringList *out, EthError *error)
{
    // Only the mask is formatted with the second argument true. An empty result marks an invalid
    // field, and the IP's error code comes from the caller, so the LED and modify-IP commands
    // report it differently.
    const QString ip = formatIpStr(f.ip, false);
    if (ip.isEmpty()) {
        *error = EthError{ipError};
        return false;
    }
    const QString mask = formatIpStr(f.mask, true);
    if (mask.isEmpty()) {
        *error = EthError{EthErrc::MaskInvalid};
        return false;
    }
    const QString gateway = formatIpStr(f.gateway, false);
    if (gateway.isEmpty()) {
        *error = EthError{EthErrc::GatewayInvalid};
        return false;
    }
    const QString dns = formatIpStr(f.dns, false);
    if (dns.isEmpty()) {
        *error = EthError{EthErrc::DnsInvalid};
        return false;
    }
    *out << ip << mask << gateway << dns;
    return true;
}

} // namespace

QByteArray discoveryMessage()
{
    return QByteArray(GatewayProto::kDiscovery);
}

bool decodeGatewayReply(const QByteArray &datagram, QString *text, EthError *error)
{
    QString why;
    if (utf8DecodeStrict(datagram, text, &why)) return true;
    if (error) *error = EthError{EthErrc::ReplyNotUtf8, 0, 0, 0, why};
    return false;
}

bool checkReplyEnd(const QString &reply, EthError *failure)
{
    // Matching is by case-sensitive substring anywhere in the text, so "ok" alone is rejected
    // while any reply containing "END" passes.
    if (reply.contains(QLatin1String("OK")) || reply.contains(QLatin1String("SUCC")) ||
        reply.contains(QLatin1String("END")))
        return true;
    if (failure) *failure = EthError{EthErrc::ReplyBadEnd, 0, 0, 0, reply};
    return false;
}

bool acceptCommandReply(const QByteArray &datagram, EthError *failure)
{
    QString text;
    if (!decodeGatewayReply(datagram, &text, failure)) return false;
    return checkReplyEnd(text, failure);
}

GatewayRecord parseDiscoveryReply(const QString &reply)
{
    // Example: "HELLO_PN-a-b-c-d-DHCP-m-v-n-END" splits into 10 fields; field 5 becomes "Y", and
    // mid(1, 8) drops the first and last fields, giving a, b, c, d, Y, m, v, n.
    QStringList fields = reply.split(kSep);
    if (fields.size() < 8 || !fields.first().startsWith(QLatin1String("HELLO_PN"))) return {};
    const QString &dhcp = fields.at(5);
    const bool dynamic =
        dhcp.contains(QLatin1String("DYNAMIC")) || dhcp.contains(QLatin1String("DHCP"));
    fields[5] = dynamic ? QStringLiteral("Y") : QStringLiteral("N");
    // The last field is dropped whatever it holds, so with exactly 8 fields the seventh one is
    // lost and the record has 6 entries.
    return fields.mid(1, fields.size() - 2);
}

bool isValidDevName(const QString &name)
{
    if (name.isEmpty()) return false;
    auto isLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    // Only ASCII letters count, both for the first character and in the loop, so a name starting
    // with a digit or a non-ASCII letter fails.
    if (!isLetter(name.front())) return false;
    for (QChar c : name) {
        const bool ok = isLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!ok) return false;
    }
    return true;
}

bool hasIllegalNameChar(const QString &name)
{
    for (QChar c : name) {
        // Only control characters are refused; non-ASCII and punctuation pass.
        if (c.unicode() < 32 || c.unicode() == 127) return true;
    }
    return false;
}

GatewayCommand buildSignalLedMessage(const GatewayFields &fields, const QString &mac)
{
    GatewayCommand cmd;
    QStringList parts{QStringLiteral("SIGNAL_LED")};
    // On an address failure the message stays empty and cmd.error says which field failed.
    if (!formatAddressFields(fields, EthErrc::IpInvalid, &parts, &cmd.error)) return cmd;
    parts << mac;
    // An invalid name does not stop the command: it is sent without the name and the notice is
    // set.
    if (isValidDevName(fields.name))
        parts << fields.name;
    else
        cmd.notice = EthError{EthErrc::NameInvalid};
    parts << QStringLiteral("END");
    cmd.message = joinMessage(parts);
    return cmd;
}

GatewayCommand buildModifyIpMessage(const GatewayFields &fields, const QString &mac)
{
    GatewayCommand cmd;
    QStringList parts{QStringLiteral("MODIFY_IP_ADDRESS")};
    if (!formatAddressFields(fields, EthErrc::IpEmptyOrInvalid, &parts, &cmd.error)) return cmd;
    parts << mac;
    // The name is trimmed. An empty one gives a notice and is left out; one with control
    // characters is an error and nothing is sent.
    const QString name = fields.name.trimmed();
    if (name.isEmpty()) {
        cmd.notice = EthError{EthErrc::NameEmpty};
    } else if (hasIllegalNameChar(name)) {
        cmd.error = EthError{EthErrc::NameIllegalChars};
        return cmd;
    } else {
        parts << name;
    }
    parts << QStringLiteral("END");
    cmd.message = joinMessage(parts);
    return cmd;
}

GatewayCommand buildModifyDevNameMessage(const QString &name, const QString &mac)
{
    GatewayCommand cmd;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        cmd.error = EthError{EthErrc::NameEmpty};
    else if (hasIllegalNameChar(trimmed))
        cmd.error = EthError{EthErrc::NameIllegalChars};
    else
        cmd.message =
            joinMessage({QStringLiteral("MODIFY_DEV_NAME"), mac, trimmed, QStringLiteral("END")});
    return cmd;
}

QByteArray buildRebootMessage(const QString &mac)
{
    return joinMessage({QStringLiteral("REBOOT"), mac, QStringLiteral("END")});
}

QList<int> deviceTableColumnRatios()
{
    // One ratio per column: nine entries, matching kDeviceTableColumns.
    return {20, 135, 135, 135, 36, 50, 150, 72, 893};
}

QString deviceTableCellText(const GatewayRecord &record, int row, int column)
{
    // Column 0 is the 1-based row number and does not need the record.
    if (column == 0) return QString::number(row + 1);
    const int field = column - 1;
    if (column < 1 || column >= GatewayProto::kDeviceTableColumns || field >= record.size())
        return QStringLiteral("???");
    // Column 6 shows field 5, the MAC, formatted when formatMacStr accepts it and as sent
    // otherwise.
    if (column == 6) {
        const QString mac = formatMacStr(record.at(5));
        return mac.isEmpty() ? record.at(5) : mac;
    }
    // The last column rejoins every name field, so a name that contained "-" shows whole.
    if (column == GatewayProto::kDeviceTableColumns - 1) return record.mid(7).join(kSep);
    return record.at(field);
}

QString recordDevName(const GatewayRecord &record)
{
    // A record of 7 or fewer fields has no name and gives a null text.
    if (record.size() <= 7) return QString();
    return record.mid(7).join(kSep);
}

bool recordAllowsIpChange(const GatewayRecord &record)
{
    // Only a DHCP field of exactly "Y" blocks the change; a record too short to have that field
    // allows it.
    return record.size() <= 4 || record.at(4) != QLatin1String("Y");
}

QString commandAddressAfterScan(const QString &deviceIP, int recordCount)
{
    // Example: a chosen gateway with only one record listed still gives the broadcast address.
    if (!deviceIP.isEmpty() && recordCount >= 2) return deviceIP;
    return QStringLiteral("255.255.255.255");
}
