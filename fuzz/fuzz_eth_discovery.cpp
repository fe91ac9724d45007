// Gateway replies: decoding, end check, discovery form, table texts and a whole scan.
#include "core/eth/DiscoveryScan.h"
#include "core/eth/EthAddress.h"
#include "core/eth/GatewayProtocol.h"
#include "gui/CoreTexts.h"

#include <cstddef>
#include <cstdint>

// Runs the same bytes through the command-reply check, the gateway reply decoder with the
// discovery fields, and a whole discovery scan; apart from the asserted lengths and flags, only
// the absence of crashes is checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    EthError failure;
    const bool accepted = acceptCommandReply(bytes, &failure);
    // Acceptance and a set failure must exclude each other, and a refusal needs readable text.
    if (accepted != !failure) __builtin_trap();
    if (!accepted && ethErrorText(failure).isEmpty()) __builtin_trap();

    QString text;
    EthError error;
    if (decodeGatewayReply(bytes, &text, &error)) {
        const GatewayRecord record = parseDiscoveryReply(text);
        if (!record.isEmpty()) {
            // A non-empty record needs at least 6 fields, and its fifth must be Y or N.
            if (record.size() < 6 ||
                (record.at(4) != QLatin1String("Y") && record.at(4) != QLatin1String("N")))
                __builtin_trap();
            for (int c = 0; c < GatewayProto::kDeviceTableColumns; ++c)
                deviceTableCellText(record, 3, c);
            recordDevName(record);
            recordAllowsIpChange(record);
            for (const QString &field : record) {
                const QString simple = simplifyIpStr(field, false);
                // Simplifying an already simplified address must not change it.
                if (!simple.isEmpty() && simplifyIpStr(simple, false) != simple) __builtin_trap();
                const QString three = formatIpStr(field, true);
                // A non-empty padded form must have the 15 characters that four three-digit groups
                // and three dots give.
                if (!three.isEmpty() && three.size() != 15) __builtin_trap();
                const QString mac = formatMacStr(field);
                // A non-empty MAC text must have 17 characters: six two-digit groups and five
                // separators.
                if (!mac.isEmpty() && mac.size() != 17) __builtin_trap();
            }
        }
    } else if (!error) {
        // A decode that fails must say why.
        __builtin_trap();
    }

    // The same bytes as a scan's reply sequence, split at newline bytes.
    DiscoveryScan scan;
    // Once the scan is finished, the remaining replies are not fed.
    for (const QByteArray &reply : bytes.split('\n')) {
        if (scan.finished()) break;
        scan.onReply(reply);
    }
    // A timeout must finish any scan that is still running.
    scan.onFailure(EthError{EthErrc::WaitTimedOut});
    if (!scan.finished()) __builtin_trap();
    scanResultText(scan);
    return 0;
}
