// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/text_convert.h"

#include <QStringDecoder>
#include <cstring>

QString TextFromBytes(const char *bytes, qsizetype length)
{
    if (bytes == nullptr || length <= 0)
        return QString();
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input, so such bytes are read as Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes, length));
    if (utf8.hasError())
        return QString::fromLatin1(bytes, length);
    return text;
}

QString TextFromBytes(const char *bytes)
{
    return bytes == nullptr ? QString() : TextFromBytes(bytes, qsizetype(strlen(bytes)));
}

QString TextFromUtf8(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QByteArray BytesFromText(const QString &text, qsizetype limit)
{
    QByteArray bytes = text.toUtf8();
    if (limit < 0 || bytes.size() <= limit)
        return bytes;
    // The byte at cut is the first one dropped, and it exists because size exceeds limit. For 61
    // C3 A9 with limit 2, A9 is a continuation byte, so cut becomes 1.
    qsizetype cut = limit;
    // Back up over continuation bytes to the start of the character that does not fit.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        cut--;
    bytes.truncate(cut);
    return bytes;
}
