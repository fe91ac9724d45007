// DBC databases: decoding speed and reading speed.
// dbc_decode_signals_per_s: a database of 200 messages with 10 signals each (Intel and
// Motorola, signed and unsigned, 1 to 32 bits, scaled), frames of random known identifiers,
// every signal of each frame decoded to its physical value, over the process's CPU time.
// dbc_load_MB_per_s: the same database's text (with comments, value tables and attributes),
// read again and again.
#include "core/dbc/DbcDatabase.h"

#include <QElapsedTimer>

#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace
{

// The comments, value tables and attribute values are collected in 'tail' and appended after the
// attribute definition, so they follow all messages and the BA_DEF_ comes before every BA_ that
// uses it.
QByteArray makeDatabase()
{
    std::mt19937 rng(5);
    QByteArray text = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\nBS_:\n\nBU_: ECU\n\n";
    QByteArray tail;
    for (int m = 0; m < 200; ++m) {
        // Every third message is extended; its identifier is written with bit 31 set, as DBC marks
        // extended frames.
        const bool ext = m % 3 == 0;
        const quint32 id = ext ? 0x18F00000u + quint32(m) : quint32(0x100 + m);
        const QByteArray rawId = QByteArray::number(ext ? (id | 0x80000000u) : id);
        text += "BO_ " + rawId + " Message" + QByteArray::number(m) + ": 8 ECU\n";
        int bit = 0;
        for (int s = 0; s < 10; ++s) {
            // Lengths are 1 to 6 bits, so the ten signals use at most 60 bits and fit in the
            // 8-byte message.
            const int len = 1 + int(rng() % 6);
            const bool intel = rng() % 2;
            // Motorola start bits name the most significant bit.
            const int start = intel ? bit : (bit / 8) * 8 + 7 - bit % 8;
            text += " SG_ Signal" + QByteArray::number(s) + " : " + QByteArray::number(start) +
                    "|" + QByteArray::number(len) + "@" + (intel ? "1" : "0") +
                    (rng() % 2 ? "+" : "-") + " (0.125,-40) [-100|100] \"unit\" ECU\n";
            bit += len;
            // Only Signal3 of each message gets a value table.
            if (s == 3) tail += "VAL_ " + rawId + " Signal3 0 \"Off\" 1 \"On\" ;\n";
        }
        text += "\n";
        tail += "CM_ BO_ " + rawId + " \"A message of the benchmark\";\n";
        tail += "BA_ \"GenMsgCycleTime\" BO_ " + rawId + " 100;\n";
    }
    return text + "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 65535;\n" + tail;
}

double cpuSeconds(std::clock_t since)
{
    return double(std::clock() - since) / CLOCKS_PER_SEC;
}

} // namespace

int main()
{
    const QByteArray text = makeDatabase();
    DbcDatabase db;
    db.loadBytes(text, QStringLiteral("bench.dbc"));
    // Any load issue or a message count other than 200 ends the run before measuring.
    if (!db.issues().empty() || db.messages().size() != 200) {
        std::fprintf(stderr, "bench_dbc: the database did not load\n");
        return 1;
    }

    std::mt19937 rng(9);
    std::vector<CanFrame> frames(4096);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Identifiers come only from loaded messages, so db.find() below always finds one.
        const DbcMessage &m = db.messages()[rng() % db.messages().size()];
        CanFrame &f = frames[i];
        f.id = m.id;
        f.ext = m.ext;
        quint8 data[8];
        for (quint8 &b : data)
            b = quint8(rng());
        f.setData(data, 8);
    }

    // Sixteen slots cover the ten signals of any message here.
    DbcValue values[16];
    double sink = 0;
    qint64 signalCount = 0;
    const std::clock_t cpu0 = std::clock();
    // Whole passes of 64 × 4096 frames run until 2 s of processor time; dividing by the time
    // actually used keeps the last pass's overshoot out of the rate.
    while (cpuSeconds(cpu0) < 2.0) {
        for (int rep = 0; rep < 64; ++rep) {
            for (const CanFrame &f : frames) {
                const DbcMessage *m = db.find(f.id, f.ext);
                DbcDatabase::decode(*m, f, values);
                // Summing a decoded value keeps the decode from being optimised away; the sum is
                // printed as the checksum.
                sink += values[9].physical;
                signalCount += qint64(m->signalList.size());
            }
        }
    }
    const double decodeRate = double(signalCount) / cpuSeconds(cpu0);

    qint64 bytes = 0;
    const std::clock_t cpu1 = std::clock();
    while (cpuSeconds(cpu1) < 1.0) {
        // A fresh database on each pass makes every load start empty.
        DbcDatabase again;
        again.loadBytes(text, QStringLiteral("bench.dbc"));
        bytes += text.size();
    }
    // Megabytes here are 10^6 bytes.
    const double loadRate = double(bytes) / 1e6 / cpuSeconds(cpu1);

    std::fprintf(stderr, "bench_dbc: %lld signals decoded (checksum %g); database %lld bytes\n",
                 static_cast<long long>(signalCount), sink, static_cast<long long>(text.size()));
    std::printf("dbc_decode_signals_per_s: %.0f signals/s\n", decodeRate);
    std::printf("dbc_load_MB_per_s: %.1f MB/s\n", loadRate);
    return 0;
}
