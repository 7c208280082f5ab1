// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/scramble.h"

void scramble_bytes(uint8_t *data, int32_t length, const uint8_t *key, int32_t key_length)
{
    int32_t m = key_length < SCRAMBLE_KEY_MAX ? key_length : SCRAMBLE_KEY_MAX;
    if (m < 1)
        return;
    // The loop below changes the key as it goes, so it works on a copy.
    uint8_t w[SCRAMBLE_KEY_MAX];
    for (int32_t k = 0; k < m; k++)
        w[k] = key[k];

    // uint8_t arithmetic wraps modulo 256, as the file format needs.
    int32_t j = 0;
    // The key bytes 1, 2 give the keystream 1, 1, 3: after each use a byte grows by its right
    // neighbour, the last one by the first.
    for (int32_t i = 0; i < length; i++) {
        uint8_t s = static_cast<uint8_t>(static_cast<uint8_t>(w[0] * j) ^ w[j]);
        data[i] = static_cast<uint8_t>(data[i] ^ s);
        w[j] = static_cast<uint8_t>(w[j] + (j < m - 1 ? w[j + 1] : w[0]));
        j++;
        if (j == m)
            j = 0;
    }
}
