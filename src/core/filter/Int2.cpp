/*
 * Parses the first whitespace-separated word of a text as a 64-bit integer, with one templated
 * path for QChar and char input. int2Impl finds the word, parseWord chooses a notation from
 * markers inside it, and readInt converts the digits with an overflow check.
 */
#include "core/filter/Int2.h"

#include <type_traits>

namespace
{

inline bool isAsciiSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

inline bool isWordSpace(QChar c)
{
    return c.isSpace();
}
inline bool isWordSpace(char c)
{
    return isAsciiSpace(char16_t(uchar(c)));
}

inline char16_t unit(QChar c)
{
    return c.unicode();
}
inline char16_t unit(char c)
{
    return char16_t(uchar(c));
}

inline int digitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    // 99 is at least as large as every base used, so readInt's d >= base check rejects any
    // non-digit.
    return 99;
}

// An optional sign, then digits of 'base' (hexadecimal also takes a leading 0x). Fails on
// anything else, on no digit and on a value outside 64 bits.
template <typename C> std::optional<qint64> readInt(const C *b, const C *e, int base)
{
    bool neg = false;
    if (b < e && (unit(*b) == u'+' || unit(*b) == u'-')) {
        neg = unit(*b) == u'-';
        ++b;
    }
    if (base == 16 && e - b >= 2 && unit(b[0]) == u'0' &&
        (unit(b[1]) == u'x' || unit(b[1]) == u'X'))
        b += 2;
    if (b == e) return std::nullopt;
    // The negative limit is one larger, so "-9223372036854775808" fits while the same digits
    // without a sign fail.
    const quint64 limit = neg ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    quint64 v = 0;
    for (; b < e; ++b) {
        const int d = digitValue(unit(*b));
        if (d >= base) return std::nullopt;
        // The check comes before the multiplication, so v never passes the limit. Example: base
        // 10, v = 922337203685477580, d = 8 gives (limit-8)/10 = 922337203685477579 < v, which
        // fails; d = 7 passes and yields exactly 2^63-1.
        if (v > (limit - quint64(d)) / quint64(base)) return std::nullopt;
        v = v * quint64(base) + quint64(d);
    }
    return neg ? qint64(0 - v) : qint64(v);
}

template <typename C> bool equalsIgnoreCase(const C *p, const char *word, int n)
{
    for (int i = 0; i < n; ++i) {
        char16_t c = unit(p[i]);
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        if (c != char16_t(word[i])) return false;
    }
    return true;
}

// The parse on the first word [wb, we); the word is known to be non-empty.
template <typename C> std::optional<qint64> parseWord(const C *wb, const C *we, int base)
{
    const qptrdiff n = we - wb;
    std::optional<qint64> r;
    bool matched = false;
    // The first marker from the left decides: an x after 0 or # reads the rest as hexadecimal,
    // TRUE or FALSE anywhere give 1 or 0, and an h reads the text before it as hexadecimal, so
    // "#x1F" and "1Fh" both give 31.
    for (qptrdiff i = 0; i < n && !matched; ++i) {
        const char16_t c = unit(wb[i]);
        const char16_t prev = i > 0 ? unit(wb[i - 1]) : u'\0';
        if ((c == u'x' || c == u'X') && (prev == u'0' || prev == u'#')) {
            r = readInt(wb + i + 1, we, 16);
            matched = true;
        } else if ((c == u'T' || c == u't') && n - i >= 4 && equalsIgnoreCase(wb + i, "TRUE", 4)) {
            r = 1;
            matched = true;
        } else if ((c == u'F' || c == u'f') && n - i >= 5 && equalsIgnoreCase(wb + i, "FALSE", 5)) {
            r = 0;
            matched = true;
        } else if (c == u'h' || c == u'H') {
            r = readInt(wb, wb + i, 16);
            matched = true;
        }
    }
    if (!matched) r = readInt(wb, we, base == 0 ? 10 : base);
    // With base 10 a word that is not decimal is tried again as hexadecimal, so "1F" gives 31.
    // Base 0 has no such retry and fails on it.
    if (!r && base != 0 && base != 16) r = readInt(wb, we, 16);
    return r;
}

template <typename C>
std::optional<qint64> int2Impl(const C *b, const C *e, int base, QString *badWord)
{
    while (b < e && isWordSpace(*b))
        ++b;
    const C *we = b;
    while (we < e && !isWordSpace(*we))
        ++we;
    // A blank or empty text gives 0, not a failure; words after the first are never looked at.
    if (we == b) return 0;
    std::optional<qint64> r = parseWord(b, we, base);
    if (!r && badWord) {
        if constexpr (std::is_same_v<C, QChar>)
            *badWord = QString(b, we - b);
        else
            *badWord = QString::fromLatin1(b, we - b);
    }
    return r;
}

} // namespace

std::optional<qint64> int2(const QString &text, int base, QString *badWord)
{
    return int2Impl(text.constData(), text.constData() + text.size(), base, badWord);
}

std::optional<qint64> int2Ascii(const char *begin, const char *end, int base, QString *badWord)
{
    return int2Impl(begin, end, base, badWord);
}
