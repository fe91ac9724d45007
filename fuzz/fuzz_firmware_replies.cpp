// Arbitrary reply sequences into the TFTP upload machine and the boot probe handler.
//
// Input: byte 0 picks the file size and block size; then records of
// [source selector][length][bytes...] up to the end.
#include "core/eth/TftpProtocol.h"
#include "core/eth/TftpUpload.h"

#include <cstddef>
#include <cstdint>

// Drives one upload through arbitrary datagrams and asserts block order, byte totals, end states
// and progress.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    static const int kBlockSizes[] = {1, 2, 3, 512};
    const int blockSize = kBlockSizes[data[0] & 3];
    // Bits 2 to 7 of byte 0 set the size, for example 0x80 gives 32 × 37 = 1184, plus 1, so 1185
    // bytes, with block size 1.
    const int fileSize = 1 + ((data[0] >> 2) * 37) % 1500;
    const QByteArray file(fileSize, 'f');
    static const QString kAddresses[] = {QStringLiteral("192.168.0.1"),
                                         QStringLiteral("192.168.0.2")};
    // With bit 7 of byte 0 set, the upload is given the first address; otherwise it gets an empty
    // string.
    TftpUpload up(file, blockSize, (data[0] & 0x80) ? kAddresses[0] : QString());

    int progress = 0;
    quint32 lastBlock = 0;
    qint64 bytesSent = 0;
    bool ended = false;
    size_t i = 1;
    while (i + 2 <= size) {
        const quint8 sel = data[i];
        // The length byte is clamped to what is left, so the last record may be shorter than it
        // claims.
        const size_t len = qMin<size_t>(data[i + 1], size - i - 2);
        const QByteArray datagram(reinterpret_cast<const char *>(data + i + 2), qsizetype(len));
        i += 2 + len;
        // Bit 0 of the selector picks the sender address and bit 1 picks port 69 or 70.
        const QString &from = kAddresses[sel & 1];
        const quint16 port = quint16(69 + ((sel >> 1) & 1));

        handleBootProbeReply(from, port, datagram);

        const TftpUpload::Action a = up.onDatagram(from, port, datagram);
        // After a finish or a failure, every further datagram must be ignored.
        if (ended && a.kind != TftpUpload::ActionKind::Ignore) __builtin_trap();
        switch (a.kind) {
        case TftpUpload::ActionKind::SendData:
            // Blocks go out numbered 1, 2, 3 and so on, each packet being a 4-byte header plus at
            // most one block of data.
            if (a.block != lastBlock + 1 || a.packet.size() < 4 || a.packet.size() > 4 + blockSize)
                __builtin_trap();
            lastBlock = a.block;
            bytesSent += a.packet.size() - 4;
            // The data sent in total may never exceed the file.
            if (bytesSent > fileSize) __builtin_trap();
            break;
        case TftpUpload::ActionKind::Finished:
            if (bytesSent != fileSize || up.progress() != 100) __builtin_trap();
            ended = true;
            break;
        case TftpUpload::ActionKind::Failed:
            // A failure must carry a negative result and an error.
            if (a.result >= 0 || !a.error) __builtin_trap();
            ended = true;
            break;
        case TftpUpload::ActionKind::Ignore:
            break;
        }
        // Progress never falls and stays within 0 to 100.
        if (up.progress() < progress || up.progress() > 100) __builtin_trap();
        progress = up.progress();
    }
    // An upload still open at the end also has its timeout path run.
    if (!ended) up.onTimeout();
    return 0;
}
