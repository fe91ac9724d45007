/*
 * Translates between the send tab's values and SendCfg_t without widgets. sendCfgFromForm parses
 * the data text and the identifier and checks the identifier's range before building the header
 * and the record, and sendFormFromCfg does the reverse with spin values clamped. Helpers rewrite
 * the identifier field when its format or type changes, and sendBurstIds with nextSendId gives a
 * burst's identifiers with optional auto-increment.
 */
#include "core/send/SendForm.h"

#include "core/FrameRow.h"
#include "core/filter/Int2.h"

#include <cstring>

namespace
{

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// Widening to qint64 lets a stored value above the int range, e.g. 0xFFFFFFFF, clamp to hi instead
// of turning negative.
int clampSpin(quint32 v, int lo, int hi)
{
    return int(qBound(qint64(lo), qint64(v), qint64(hi)));
}

} // namespace

bool SendFormValues::operator==(const SendFormValues &o) const
{
    return idText == o.idText && idFmt == o.idFmt && autoInc == o.autoInc && ext == o.ext &&
           rmt == o.rmt && echo == o.echo && dataText == o.dataText && sendCount == o.sendCount &&
           sendIntval == o.sendIntval && oncePktCount == o.oncePktCount &&
           oncePktIntval == o.oncePktIntval;
}

std::optional<QByteArray> parseSendDataText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    const QChar *p = text.constData();
    const QChar *e = p + text.size();
    auto skipBlanks = [&] {
        while (p < e && *p == QLatin1Char(' '))
            ++p;
    };
    for (;;) {
        // Blanks go anywhere; other white space only between pairs.
        skipBlanks();
        // Tabs and newlines are accepted only here, between pairs. Inside a pair only blanks may
        // appear, so "4 1" parses but a tab between 4 and 1 fails as a non-digit.
        while (p < e && p->isSpace()) {
            ++p;
            skipBlanks();
        }
        if (p == e) break;
        const int hi = hexDigit(*p++);
        skipBlanks();
        // A lone trailing digit, as in "41 4", means an odd digit count and fails the whole text.
        if (hi < 0 || p == e) return std::nullopt;
        const int lo = hexDigit(*p++);
        if (lo < 0) return std::nullopt;
        // The high digit goes in the upper nibble, so "0a ff" yields the bytes 0x0A and 0xFF.
        out.append(char(hi << 4 | lo));
    }
    return out;
}

SendFormRead sendCfgFromForm(const SendFormValues &form, SendCfgLayout layout)
{
    SendFormRead r;
    const std::optional<QByteArray> data = parseSendDataText(form.dataText);
    if (!data) {
        r.diag = InputError{InputErrc::SendDataFormat, 0, 0, 0, form.dataText};
        return r;
    }
    // A remote frame has length 0, and a data frame takes at most 8 bytes: ten parsed bytes give
    // length 8, and the other two are not stored.
    const int len = form.rmt ? 0 : int(qMin<qsizetype>(data->size(), 8));

    QString badWord;
    // Format 0 reads base 16, so "7FF" is 2047; format 1 reads decimal.
    const std::optional<qint64> id = int2(form.idText, form.idFmt == 0 ? 16 : 10, &badWord);
    if (!id) {
        r.diag = InputError{InputErrc::NumberFormat, 0, 0, 0, badWord};
        return r;
    }
    // Standard identifiers must lie in 0..0x7FF and extended ones in 0..0x1FFFFFFF; these failures
    // go to 'message', while parse failures go to 'diag'.
    if (!form.ext && (*id < 0 || *id > qint64(kStdIdMax))) {
        r.message = InputError{InputErrc::SendStdIdRange};
        return r;
    }
    if (form.ext && (*id < 0 || *id > qint64(kExtIdMax))) {
        r.message = InputError{InputErrc::SendExtIdRange};
        return r;
    }

    SendCfg_t cfg;
    cfg.pkt_hdr = makePktHdr(form.ext, form.rmt, len, layout);
    cfg.pkt_id = quint32(*id);
    cfg.pkt_id_fmt = quint8(form.idFmt);
    cfg.pkt_id_autoinc = form.autoInc ? 1 : 0;
    cfg.echo = layout == SendCfgLayout::Usb && form.echo ? 1 : 0;
    // Only len bytes are copied, so a remote frame leaves pkt_data all zero.
    std::memcpy(cfg.pkt_data, data->constData(), size_t(len));
    // Negative spin values are stored as 0, because the record fields are unsigned.
    cfg.send_n = quint32(qMax(0, form.sendCount));
    cfg.send_ms = quint32(qMax(0, form.sendIntval));
    cfg.pkt_n = quint32(qMax(0, form.oncePktCount));
    cfg.pkt_us = quint32(qMax(0, form.oncePktIntval));
    r.cfg = cfg;
    return r;
}

SendFormValues sendFormFromCfg(const SendCfg_t &cfg, SendCfgLayout layout)
{
    SendFormValues v;
    v.ext = pktHdrExt(cfg.pkt_hdr, layout);
    v.rmt = pktHdrRmt(cfg.pkt_hdr, layout);
    v.echo = layout == SendCfgLayout::Usb && cfg.echo != 0;
    // The combo box has two entries; any non-zero stored format is decimal.
    v.idFmt = cfg.pkt_id_fmt == 0 ? 0 : 1;
    v.autoInc = cfg.pkt_id_autoinc != 0;
    // With auto-increment the stored identifier is where the last run stopped, not what
    // the user typed, so the form starts again from 0.
    v.idText = sendIdFieldText(v.autoInc ? 0 : cfg.pkt_id, v.ext, v.idFmt != 0);
    // A header length of 9 to 15 is limited to the 8 bytes that pkt_data holds.
    v.dataText = frameDataText(cfg.pkt_data, qMin(pktHdrLen(cfg.pkt_hdr), 8));
    v.sendCount = clampSpin(cfg.send_n, kSendCountMin, kSpinMax);
    v.sendIntval = clampSpin(cfg.send_ms, kSendIntvalMin, kSpinMax);
    v.oncePktCount = clampSpin(cfg.pkt_n, kOncePktCountMin, kOncePktCountMax);
    v.oncePktIntval = clampSpin(cfg.pkt_us, kOncePktIntvalMin, kSpinMax);
    return v;
}

QString sendIdFieldText(qint64 id, bool ext, bool decimal)
{
    if (decimal) return QString::number(id);
    // For example, 0x1A gives "01A" as a standard and "0000001A" as an extended identifier; a
    // wider value keeps all its digits.
    return QStringLiteral("%1").arg(id, ext ? 8 : 3, 16, QLatin1Char('0')).toUpper();
}

std::optional<QString> sendIdFieldForFormat(const QString &text, int newIdFmt, bool ext)
{
    // The new format 0 (hexadecimal) means the old text was decimal, so it is read in base 10:
    // "2047" becomes "7FF".
    const std::optional<qint64> id = int2(text, newIdFmt == 0 ? 10 : 16);
    if (!id || *id < 0) return std::nullopt;
    return sendIdFieldText(*id, ext, newIdFmt != 0);
}

std::optional<QString> sendIdFieldForType(const QString &text, bool ext)
{
    const std::optional<qint64> id = int2(text, 16);
    if (!id || *id < 0) return std::nullopt;
    return sendIdFieldText(*id, ext, false);
}

quint32 nextSendId(quint32 id, bool ext)
{
    // For example, 0x7FF wraps to 0 for a standard identifier but becomes 0x800 for an extended
    // one.
    return id == (ext ? kExtIdMax : kStdIdMax) ? 0 : id + 1;
}

SendBurstIds sendBurstIds(quint32 startId, int count, bool autoInc, bool ext)
{
    SendBurstIds b;
    // A count of zero or less gives an empty list, and next equals startId.
    b.ids.reserve(qMax(0, count));
    quint32 id = startId;
    for (int i = 0; i < count; ++i) {
        b.ids.append(id);
        if (autoInc) id = nextSendId(id, ext);
    }
    // Three frames from 0x7FE (standard, auto-increment) give 0x7FE, 0x7FF, 0 and a next of 1;
    // without auto-increment every identifier and next stay at startId.
    b.next = id;
    return b;
}
