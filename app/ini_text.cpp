// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ini_text.h"

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

QByteArray IniByteArrayLine(const char *key, const QByteArray &bytes)
{
    QByteArray line(key);
    line += "=\"@ByteArray(";
    // QSettings reads every hex digit after \x: one that follows an escape must be escaped too.
    bool after_escape = false;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            line += '\\';
            line += c;
            after_escape = false;
        } else if (byte < 0x20 || byte >= 0x7f || (after_escape && IsHexDigit(c))) {
            line += "\\x" + QByteArray::number(byte, 16);
            after_escape = true;
        } else {
            line += c;
            after_escape = false;
        }
    }
    line += ")\"\n";
    return line;
}
