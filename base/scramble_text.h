// SPDX-License-Identifier: GPL-3.0-or-later
// The reversible scrambling of the program's own texts.
//
// A stored text is its readable form XORed with its key (cycled, the key's NUL never used) and
// then rotated left by one byte. UnscrambleText undoes both steps in place. An empty key means
// the text is stored readable. Lengths are explicit: a scrambled text may hold NUL bytes.
#pragma once

#include <cstdint>

// Makes the readable form of the `length` bytes at `text`, in place.
void UnscrambleText(char *text, int32_t length, const char *key);

// The inverse of UnscrambleText: makes the stored form of a readable text, in place.
void scramble_text(char *text, int32_t length, const char *key);
