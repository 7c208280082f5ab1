// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/texts.h"

#include "base/scramble_text.h"

// Unscrambles each table entry on the first call; the flag takes no lock, so first calls must not
// overlap.
void texts_unscramble()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int32_t i = 0; i < ScrambledCount; i++)
        UnscrambleText(ScrambledText[i], ScrambledLength[i], ScrambledKey[i]);
}
