// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/text_helpers.h"

#include <cstring>

size_t find_after(const char *data, size_t data_length, const char *pattern, size_t pattern_length)
{
    if (pattern_length == 0 || data_length < pattern_length)
        return 0;
    // memchr hops to each candidate first byte: the search runs at the C library's speed.
    const char *at = data;
    const char *const last = data + (data_length - pattern_length);
    while (at <= last) {
        const auto *hit = static_cast<const char *>(memchr(at, pattern[0], size_t(last - at) + 1));
        if (hit == nullptr)
            return 0;
        // Patterns are a few bytes: compared in line, not by a call per candidate.
        size_t k = 1;
        while (k < pattern_length && hit[k] == pattern[k])
            k++;
        if (k == pattern_length)
            return size_t(hit - data) + pattern_length;
        at = hit + 1;
    }
    return 0;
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
