// int2 on arbitrary text in each base. Checks that the ASCII form agrees with the QString
// form, that a failure names the word, and that every accepted value reads back from its
// own decimal and hexadecimal text.
#include "core/filter/Int2.h"

#include <cstdio>
#include <cstdlib>

namespace
{

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    static const int bases[] = {0, 10, 16};
    const int base = bases[data[0] % 3];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString text = QString::fromUtf8(bytes);

    QString error;
    const std::optional<qint64> r = int2(text, base, &error);
    if (!r)
        check(!error.isEmpty() && text.contains(error), "a failure names the word");
    else
        check(error.isEmpty(), "no word on success");

    bool ascii = true;
    for (char c : bytes)
        ascii = ascii && uchar(c) < 0x80;
    if (ascii) {
        QString errorA;
        const std::optional<qint64> ra =
            int2Ascii(bytes.constData(), bytes.constData() + bytes.size(), base, &errorA);
        check(ra == r, "ASCII form agrees");
        check(errorA == error, "ASCII form names the same word");
    }
    if (r) {
        check(int2(QString::number(*r)) == r, "decimal text reads back");
        check(int2(QString::number(*r), 10) == r, "decimal text reads back in base 10");
        check(int2(QString::number(*r, 16), 16) == r, "hexadecimal text reads back");
    }
    return 0;
}
