// SPDX-License-Identifier: GPL-3.0-or-later
// The password scrambler of the settings file.
//
// A keystream that depends only on the key is XORed into the data, so one operation both
// scrambles and unscrambles. Files written with one key can be read only with the same key.
#pragma once

#include <cstdint>

// Only this many key bytes take part; a longer key's tail is ignored (the working copy of the
// key lives on the stack).
constexpr int32_t SCRAMBLE_KEY_MAX = 120;

// Scrambles the first `length` bytes of `data` in place with the first `key_length` bytes of
// `key` (at most SCRAMBLE_KEY_MAX of them). A second call with the same key restores the data;
// the key is never changed. A key length below 1 leaves the data as it is.
void scramble_bytes(uint8_t *data, int32_t length, const uint8_t *key, int32_t key_length);
