// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/scramble_text.h"

#include <cstring>

// Converts texts between stored and readable form in place. XOR with the same key undoes itself,
// so both directions share this helper; they differ in order, as each must first undo the other's
// last step.
static void xor_with_key(char *text, int32_t length, const char *key)
{
    int32_t j = 0;
    for (int32_t i = 0; i < length; i++) {
        text[i] = static_cast<char>(text[i] ^ key[j]);
        j++;
        if (key[j] == '\0')
            j = 0;
    }
}

void UnscrambleText(char *text, int32_t length, const char *key)
{
    if (key[0] == '\0')
        return;
    // Rotates right before the XOR: the bytes "bca" become "abc".
    if (length > 1) {
        char last = text[length - 1];
        memmove(text + 1, text, static_cast<size_t>(length - 1));
        text[0] = last;
    }
    xor_with_key(text, length, key);
}

void scramble_text(char *text, int32_t length, const char *key)
{
    if (key[0] == '\0')
        return;
    xor_with_key(text, length, key);
    if (length > 1) {
        char first = text[0];
        memmove(text, text + 1, static_cast<size_t>(length - 1));
        text[length - 1] = first;
    }
}
