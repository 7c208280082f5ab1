// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/dialogs/dialog_numbers.h"

#include "base/decimal.h"

int32_t TextToInt(const char *text)
{
    // The low 32 bits, so the 16-bit field keeps the low 16 bits of the typed number.
    return text == nullptr ? 0 : static_cast<int32_t>(decimal_wrapping(text));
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
