// DBC files: any bytes load without a crash, every issue names a line inside the file, and
// every frame of every loaded message decodes within its signals' bounds.
#include "core/dbc/DbcDatabase.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    DbcDatabase db;
    db.loadBytes(bytes, QStringLiteral("fuzz.dbc"));
    const qsizetype lines = bytes.count('\n') + 1;
    for (const DbcIssue &i : db.issues())
        if (i.line < 1 || i.line > lines || i.text.size() > 200) __builtin_trap();

    CanFrame f;
    f.setData(data, int(size));
    DbcValue values[512];
    for (const DbcMessage &m : db.messages()) {
        if (m.signalList.size() > 512) continue;
        f.id = m.id;
        f.ext = m.ext;
        DbcDatabase::decode(m, f, values);
        QByteArray line;
        appendDbcDecoded(line, m, values);
        for (size_t i = 0; i < m.signalList.size(); ++i) {
            const DbcSignal &s = m.signalList[i];
            if (values[i].present && s.length < 64 && (values[i].bits >> s.length) != 0)
                __builtin_trap();
        }
    }
    return 0;
}
