// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/text_helpers.h"

size_t find_after(const char *data, size_t data_length, const char *pattern, size_t pattern_length)
{
    if (pattern_length == 0)
        return 0;
    size_t pos = 0;
    size_t matched = 0;
    while (matched < pattern_length && pos < data_length) {
        if (data[pos] == pattern[matched]) {
            pos++;
            matched++;
        } else {
            // Restart one byte after where this attempt began.
            pos = pos - matched + 1;
            matched = 0;
        }
    }
    return matched == pattern_length ? pos : 0;
}

size_t copy_bounded(char *destination, const char *source, size_t n)
{
    size_t i = 0;
    while (i < n && source[i] != '\0') {
        destination[i] = source[i];
        i++;
    }
    destination[i] = '\0';
    return i;
}
