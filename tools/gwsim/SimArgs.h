#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

#include <cstdint>

// The key=value arguments of one control command (or of a start option). Getters record
// the first problem they meet, so a handler reads everything and then checks error() once.
class SimArgs
{
public:
    // Tokens are separated by blanks; a key named in restKeys takes the rest of the line
    // as its value, blanks included. A token without '=' is a key with an empty value.
    static SimArgs parse(const QByteArray &text, const QList<QByteArray> &restKeys = {});
    // Fields separated by commas ("ip=127.0.0.2,mask=255.255.255.0"), as --gw takes them.
    static SimArgs parseCommaList(const QByteArray &text);

    bool has(const char *key) const { return m_values.contains(key); }
    QByteArray str(const char *key, const QByteArray &def = {}) const;
    // Decimal, or hexadecimal with 0x.
    int64_t num(const char *key, int64_t def, int64_t min, int64_t max);
    double real(const char *key, double def, double min, double max);
    bool flag(const char *key, bool def);
    // Hexadecimal bytes; blanks are not allowed inside a value, so "0102FF".
    QByteArray hex(const char *key, const QByteArray &def = {});
    // Comma-separated hexadecimal numbers, 0x optional ("7FE,7FF,0x000").
    QList<uint32_t> hexList(const char *key);
    // One of the given words.
    QByteArray choice(const char *key, const QByteArray &def, const QList<QByteArray> &words);

    // Keys present that the handler does not know; every handler rejects them so a typo
    // in a test is an error instead of a silently ignored setting.
    void allowOnly(const QList<QByteArray> &keys);
    void fail(const QByteArray &why);
    bool ok() const { return m_error.isEmpty(); }
    QByteArray error() const { return m_error; }

private:
    QMap<QByteArray, QByteArray> m_values;
    QByteArray m_error;
};
