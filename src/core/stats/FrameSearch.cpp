/*
 * Turns the find bar's text into a FrameSearchPattern and tests data patterns against frame bytes.
 * parseDataPattern splits the text at spaces and commas into words of hex digits and '?', and
 * turns each pair of digits into a value byte and a mask byte. parseFrameSearch reads the
 * identifier list with the display filter's parser and rejects a search that restricts nothing.
 * Errors go out through an optional InputError.
 */
#include "core/stats/FrameSearch.h"

namespace
{

// 0..15 for a hex digit, 16 for '?', -1 otherwise.
int nibbleOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return u == u'?' ? 16 : -1;
}

bool isSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',');
}

void setError(InputError *error, const InputError &value)
{
    if (error) *error = value;
}

} // namespace

bool DataPattern::matches(const quint8 *data, int len) const
{
    // Tries every start position where the whole pattern fits. With size 2 and len 8, it tries
    // positions 0 to 6. A pattern longer than len matches nothing, and a size of 0 matches at
    // position 0.
    for (int at = 0; at + size <= len; ++at) {
        int i = 0;
        // A '?' nibble has mask bits of 0 and value bits of 0, so it equals any byte's masked
        // bits.
        while (i < size && (data[at + i] & mask[i]) == value[i])
            ++i;
        if (i == size) return true;
    }
    return false;
}

std::optional<DataPattern> parseDataPattern(const QString &text, InputError *error)
{
    DataPattern p;
    const qsizetype n = text.size();
    for (qsizetype b = 0; b < n;) {
        if (isSeparator(text.at(b))) {
            ++b;
            continue;
        }
        qsizetype e = b;
        while (e < n && !isSeparator(text.at(e)))
            ++e;
        const QString word = text.mid(b, e - b);
        for (QChar c : word) {
            if (nibbleOf(c) < 0) {
                setError(error, InputError{InputErrc::SearchDataFormat, 0, 0, 0, word});
                return std::nullopt;
            }
        }
        // A word of one character is padded below. A longer word must be whole pairs, so "123"
        // fails while "1234" gives 12 34.
        if (word.size() > 1 && word.size() % 2) {
            setError(error, InputError{InputErrc::SearchDataFormat, 0, 0, 0, word});
            return std::nullopt;
        }
        // A lone digit is a byte with a zero high nibble; a lone '?' is any byte.
        const QString digits = word.size() == 1 && word != QLatin1String("?")
                                   ? QLatin1Char('0') + word
                               : word.size() == 1 ? QStringLiteral("??")
                                                  : word;
        for (qsizetype i = 0; i < digits.size(); i += 2) {
            // Checked before each byte is stored, so the pattern never holds more than kMaxData
            // bytes.
            if (p.size == CanFrame::kMaxData) {
                setError(error, InputError{InputErrc::SearchDataTooLong, 0, CanFrame::kMaxData});
                return std::nullopt;
            }
            const int hi = nibbleOf(digits.at(i));
            const int lo = nibbleOf(digits.at(i + 1));
            // For "1?", hi is 1 and lo is 16, giving a value of 0x10 and a mask of 0xF0, which
            // matches 10 to 1F.
            p.value[p.size] = quint8((hi == 16 ? 0 : hi << 4) | (lo == 16 ? 0 : lo));
            p.mask[p.size] = quint8((hi == 16 ? 0 : 0xF0) | (lo == 16 ? 0 : 0x0F));
            ++p.size;
        }
        b = e;
    }
    return p;
}

std::optional<FrameSearchPattern> parseFrameSearch(const QString &idText, const QString &dataText,
                                                   InputError *error)
{
    FrameSearchPattern p;
    const QString ids = normalizePktIdFilterText(idText);
    // An identifier text that is empty after normalising leaves anyId true.
    if (!ids.isEmpty()) {
        const std::optional<PktIdFilterList> list = PktIdFilter_str2PktIdFilter_list(ids);
        if (!list) {
            setError(error, InputError{InputErrc::SearchIdFormat, 0, 0, 0, idText.trimmed()});
            return std::nullopt;
        }
        p.anyId = false;
        p.ids = *list;
    }
    const std::optional<DataPattern> data = parseDataPattern(dataText, error);
    if (!data) return std::nullopt;
    p.data = *data;
    // An empty data text gives size 0, so with no identifiers either, the search would match every
    // frame.
    if (p.anyId && p.data.size == 0) {
        setError(error, InputError{InputErrc::SearchEmpty});
        return std::nullopt;
    }
    return p;
}
