// SPDX-License-Identifier: GPL-3.0-or-later
// Number helpers of the Options dialog: reading the "Lines of message to display" text and
// keeping an account index inside the list.
#pragma once

#include <cstdint>

// The integer that `text` begins with: leading white space is skipped, then an optional "+" or
// "-", then decimal digits up to the first other character. A text without digits, or null,
// gives 0. A value outside the int32_t range keeps only its low 32 bits (so the low 16 bits
// that the 16-bit settings field stores are always those of the typed number); nothing
// overflows.
[[nodiscard]] int32_t TextToInt(const char *text);

// 0 when count <= 0, else index limited to 0 .. count - 1.
[[nodiscard]] int32_t ClampIndex(int32_t index, int32_t count);
