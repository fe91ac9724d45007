/*
 * Parses key=value text into a map and reads typed values from it. Both parsers and every getter
 * report problems through fail(), which keeps only the first message. After a failure a getter
 * returns its default, so a handler can read every key and then check ok() or error() once.
 */
#include "SimArgs.h"

#include <cctype>

SimArgs SimArgs::parse(const QByteArray &text, const QList<QByteArray> &restKeys)
{
    SimArgs a;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // Blanks and tabs both separate tokens; runs of them count as one separator.
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= n) break;
        qsizetype end = i;
        while (end < n && text[end] != ' ' && text[end] != '\t')
            ++end;
        QByteArray token = text.mid(i, end - i);
        const qsizetype eq = token.indexOf('=');
        QByteArray key = eq < 0 ? token : token.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : token.mid(eq + 1);
        // A rest key swallows the remainder of the line. With restKeys {"text"}, the input "a=1
        // text=hi there" gives text "hi there", and setting end to n ends the scan.
        if (eq >= 0 && restKeys.contains(key)) {
            value = text.mid(i + eq + 1);
            end = n;
        }
        // A duplicate is reported, yet the later value still replaces the earlier one in the map.
        if (a.m_values.contains(key)) a.fail("duplicate key " + key);
        a.m_values.insert(key, value);
        i = end;
    }
    return a;
}

SimArgs SimArgs::parseCommaList(const QByteArray &text)
{
    SimArgs a;
    for (const QByteArray &field : text.split(',')) {
        // Empty fields, such as those from ",," or a trailing comma, are skipped.
        if (field.isEmpty()) continue;
        const qsizetype eq = field.indexOf('=');
        const QByteArray key = eq < 0 ? field : field.left(eq);
        if (a.m_values.contains(key)) a.fail("duplicate key " + key);
        a.m_values.insert(key, eq < 0 ? QByteArray() : field.mid(eq + 1));
    }
    return a;
}

QByteArray SimArgs::str(const char *key, const QByteArray &def) const
{
    return m_values.value(key, def);
}

int64_t SimArgs::num(const char *key, int64_t def, int64_t min, int64_t max)
{
    if (!has(key)) return def;
    bool ok = false;
    // Base 0 lets a 0x prefix select hexadecimal. A value out of range or unparsable is reported
    // together with the allowed range.
    const qlonglong v = m_values.value(key).toLongLong(&ok, 0);
    if (!ok || v < min || v > max) {
        fail(QByteArray("bad value for ") + key + ": " + m_values.value(key) + " (range " +
             QByteArray::number(qlonglong(min)) + ".." + QByteArray::number(qlonglong(max)) + ")");
        return def;
    }
    return v;
}

double SimArgs::real(const char *key, double def, double min, double max)
{
    if (!has(key)) return def;
    bool ok = false;
    const double v = m_values.value(key).toDouble(&ok);
    if (!ok || v < min || v > max) {
        fail(QByteArray("bad value for ") + key + ": " + m_values.value(key));
        return def;
    }
    return v;
}

bool SimArgs::flag(const char *key, bool def)
{
    if (!has(key)) return def;
    // Lower-casing lets "ON" or "True" work. An empty value, which is a bare key without '=',
    // counts as true, so "echo" alone switches the flag on.
    const QByteArray v = m_values.value(key).toLower();
    if (v.isEmpty() || v == "1" || v == "on" || v == "yes" || v == "true") return true;
    if (v == "0" || v == "off" || v == "no" || v == "false") return false;
    fail(QByteArray("bad flag for ") + key + ": " + v);
    return def;
}

QByteArray SimArgs::hex(const char *key, const QByteArray &def)
{
    if (!has(key)) return def;
    const QByteArray v = m_values.value(key);
    for (char c : v) {
        // The cast to unsigned char keeps isxdigit defined for bytes above 0x7F.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            fail(QByteArray("bad hex for ") + key + ": " + v);
            return def;
        }
    }
    // An odd digit count is refused, so every byte comes from exactly two digits.
    if (v.size() % 2) {
        fail(QByteArray("odd hex length for ") + key);
        return def;
    }
    return QByteArray::fromHex(v);
}

QList<uint32_t> SimArgs::hexList(const char *key)
{
    QList<uint32_t> out;
    if (!has(key)) return out;
    for (QByteArray item : m_values.value(key).split(',')) {
        // The 0x prefix is stripped from each item separately, so "7FE,0x7FF" is accepted.
        if (item.startsWith("0x") || item.startsWith("0X")) item = item.mid(2);
        bool ok = false;
        const qulonglong v = item.toULongLong(&ok, 16);
        // An empty item, as in "7FE,,7FF", does not parse. Any bad item discards the whole list
        // and returns an empty one.
        if (!ok || v > 0xFFFFFFFFull) {
            fail(QByteArray("bad hex number in ") + key + ": " + item);
            return {};
        }
        out.append(uint32_t(v));
    }
    return out;
}

QByteArray SimArgs::choice(const char *key, const QByteArray &def, const QList<QByteArray> &words)
{
    if (!has(key)) return def;
    const QByteArray v = m_values.value(key);
    if (!words.contains(v)) {
        fail(QByteArray("bad value for ") + key + ": " + v + " (one of " +
             QList<QByteArray>(words).join('|') + ")");
        return def;
    }
    return v;
}

void SimArgs::allowOnly(const QList<QByteArray> &keys)
{
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        // Each unknown key calls fail, but only the first of these messages is kept.
        if (!keys.contains(it.key())) fail("unknown key " + it.key());
    }
}

void SimArgs::fail(const QByteArray &why)
{
    // The first error wins, so later getters cannot replace the message that describes the
    // earliest problem.
    if (m_error.isEmpty()) m_error = why;
}
