// SPDX-License-Identifier: GPL-3.0-or-later
// Lines of an INI file as QSettings (IniFormat) reads them, built as text so that the file can
// be put on the disk by base/small_file.h's atomic replacement instead of by QSettings, which
// writes through a symbolic link planted at the file's name.
#pragma once

#include <QByteArray>

// `key`=`bytes` as QSettings stores a QByteArray value: "@ByteArray(...)" in quotes, with every
// byte outside printable ASCII, and a hex digit right after such an escape, as \x and its hex
// code, and backslash and quote escaped. `key` must be a plain word. Ends with LF.
[[nodiscard]] QByteArray IniByteArrayLine(const char *key, const QByteArray &bytes);
