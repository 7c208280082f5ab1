// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-32 as zlib, PNG and Ethernet compute it (reflected polynomial 0xEDB88320, initial value
// and final XOR 0xFFFFFFFF): the checksum of the settings file's extension block.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of the `length` bytes at `bytes` ("123456789" gives 0xCBF43926).
[[nodiscard]] uint32_t crc32_of(const uint8_t *bytes, size_t length);
