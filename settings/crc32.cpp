// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/crc32.h"

#include <array>

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320u;

// Entry i is what eight single-bit steps turn the byte i into, so crc32_of folds in a whole byte
// with one lookup. Entry 0 stays 0; entry 128 becomes 1 after seven shifts, then POLYNOMIAL
// itself.
constexpr std::array<uint32_t, 256> make_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; bit++)
            value = (value & 1u) != 0 ? (value >> 1) ^ POLYNOMIAL : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> TABLE = make_table();

} // namespace

uint32_t crc32_of(const uint8_t *bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; i++)
        crc = TABLE[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
