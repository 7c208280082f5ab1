// SPDX-License-Identifier: GPL-3.0-or-later
// The window layer's one text convention, for every place where bytes become a QString and
// back: settings texts, account fields, message boxes, server texts and decoded mail.
//
// Texts the user types are stored as UTF-8. A stored or received text is read as UTF-8 when
// it is valid UTF-8, else byte for byte as Latin-1, so that files written by older versions
// (one byte per character) and 8-bit server texts keep showing every byte. Both readings are
// lossless: BytesFromText(TextFromBytes(b)) gives b back for valid UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

// `length` bytes of `bytes` by the convention above; null gives an empty text.
[[nodiscard]] QString TextFromBytes(const char *bytes, qsizetype length);
// The same for a NUL-terminated text.
[[nodiscard]] QString TextFromBytes(const char *bytes);
// A text that is known to be UTF-8, such as the display decoding's results.
[[nodiscard]] QString TextFromUtf8(const std::string &utf8);

// `text` as UTF-8, at most `limit` bytes, cut before a character that would not fit whole
// (a negative limit means no limit).
[[nodiscard]] QByteArray BytesFromText(const QString &text, qsizetype limit = -1);
