/*
 * Decodes GBK bytes with Qt's converter, rejecting input it cannot decode.
 */
#include "platform/TextCodec.h"

#include <QStringDecoder>

std::optional<QString> decodeGbk(const QByteArray &bytes)
{
    QStringDecoder gbk("GBK", QStringConverter::Flag::Stateless);
    if (!gbk.isValid()) return std::nullopt;
    const QString text = gbk.decode(bytes);
    // A replacement character in the output also counts as invalid input.
    if (gbk.hasError() || text.contains(QChar::ReplacementCharacter)) return std::nullopt;
    return text;
}
