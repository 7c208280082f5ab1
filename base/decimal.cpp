// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/decimal.h"

#include "base/char_class.h"

#include <climits>

namespace {

// What a text's number is made of: its sign, its magnitude (held at UINT64_MAX once it is
// larger) and its low 32 bits.
struct DecimalParts
{
    bool negative;
    uint64_t magnitude;
    uint32_t low;
};

DecimalParts read_parts(const char *text)
{
    DecimalParts parts{false, 0, 0};
    const char *p = text;
    while (is_space(*p))
        p++;
    if (*p == '+' || *p == '-')
        parts.negative = *p++ == '-';
    for (; is_digit(*p); p++) {
        uint32_t digit = static_cast<uint32_t>(*p - '0');
        // Unsigned arithmetic wraps modulo 2^32, which is the rule of the low bits.
        parts.low = parts.low * 10u + digit;
        parts.magnitude = parts.magnitude > (UINT64_MAX - digit) / 10u
                              ? UINT64_MAX
                              : parts.magnitude * 10u + digit;
    }
    return parts;
}

} // namespace

long decimal_saturating(const char *text)
{
    DecimalParts parts = read_parts(text);
    const uint64_t largest = static_cast<uint64_t>(LONG_MAX);
    if (!parts.negative)
        return parts.magnitude > largest ? LONG_MAX : static_cast<long>(parts.magnitude);
    if (parts.magnitude > largest)
        return LONG_MIN; // LONG_MIN itself too: its magnitude is LONG_MAX + 1
    return -static_cast<long>(parts.magnitude);
}

uint32_t decimal_wrapping(const char *text)
{
    DecimalParts parts = read_parts(text);
    return parts.negative ? 0u - parts.low : parts.low;
}
