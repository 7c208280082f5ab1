// SPDX-License-Identifier: GPL-3.0-or-later
// Small bounded text helpers shared by the reply readers, the header parser and the dialogs.
#pragma once

#include <cstddef>

// The offset in `data` just past the first occurrence of `pattern`, or 0 when it does not occur
// within `data_length` bytes (an empty pattern also gives 0). `data` need not be NUL-terminated.
[[nodiscard]] size_t find_after(const char *data, size_t data_length, const char *pattern,
                                size_t pattern_length);

// Copies characters of `source` until its NUL or until `n` have been copied, then stores a NUL
// after them; `destination` must have room for n + 1 bytes. Returns the number copied.
size_t copy_bounded(char *destination, const char *source, size_t n);
