#include "settings/dialogs/dialog_numbers.h"

namespace {

bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

int32_t TextToInt(const char *text)
{
    if (text == nullptr)
        return 0;
    const char *p = text;
    while (is_space(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    // Unsigned arithmetic wraps modulo 2^32 instead of overflowing, so a long digit string
    // gives the low bits of its value.
    uint32_t value = 0;
    while (is_digit(*p)) {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        p++;
    }
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

int32_t ClampIndex(int32_t index, int32_t count)
{
    if (count <= 0)
        return 0;
    if (index < 0)
        return 0;
    if (index > count - 1)
        return count - 1;
    return index;
}
