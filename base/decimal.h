// SPDX-License-Identifier: GPL-3.0-or-later
// The one reader of decimal numbers in texts.
//
// Every variant reads a number as the C library's integer conversion does: white space
// (is_space) is skipped, then an optional '+' or '-', then decimal digits up to the first other
// character; a text without digits gives 0. They differ only in what a value outside the
// result's range becomes, and each caller takes the rule its field needs.
#pragma once

#include <cstdint>

// Past the range of long, the nearest end of it (LONG_MIN or LONG_MAX), as strtol gives: for
// counts and sizes in a server's replies, where a huge number must stay huge.
[[nodiscard]] long decimal_saturating(const char *text);

// Modulo 2^32: the low 32 bits of the value (a negative value in two's complement). For fields
// that keep only the low bits of what was written: the byte and year fields of a date, the
// 16-bit line count typed in the Options dialog. Nothing overflows.
[[nodiscard]] uint32_t decimal_wrapping(const char *text);
