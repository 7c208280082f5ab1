// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/scramble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> bytes_of(const char *text)
{
    return std::vector<uint8_t>(text, text + strlen(text));
}

TEST(ScrambleBytes, IsItsOwnInverseForEveryLengthPastTheKeyLimit)
{
    const std::vector<uint8_t> keys[] = {bytes_of("k"), bytes_of("Qm7vR2xK9pLw4TzN8s"),
                                         std::vector<uint8_t>(150, 0xA7)};
    for (const std::vector<uint8_t> &key : keys) {
        for (int32_t n = 0; n <= 300; n++) {
            std::vector<uint8_t> plain(static_cast<size_t>(n) + 1);
            for (int32_t i = 0; i <= n; i++)
                plain[i] = static_cast<uint8_t>(i * 31 + 7);
            std::vector<uint8_t> data = plain;
            scramble_bytes(data.data(), n, key.data(), static_cast<int32_t>(key.size()));
            EXPECT_EQ(data[n], plain[n]) << "a byte past the length was touched, length " << n;
            if (n >= 4) {
                EXPECT_NE(data, plain) << "key length " << key.size() << ", length " << n;
            }
            scramble_bytes(data.data(), n, key.data(), static_cast<int32_t>(key.size()));
            EXPECT_EQ(data, plain) << "key length " << key.size() << ", length " << n;
        }
    }
}

TEST(ScrambleBytes, OnlyTheFirst120KeyBytesMatter)
{
    std::vector<uint8_t> key_a(130), key_b(130);
    for (size_t i = 0; i < key_a.size(); i++)
        key_a[i] = key_b[i] = static_cast<uint8_t>(i * 13 + 1);
    for (size_t i = SCRAMBLE_KEY_MAX; i < key_b.size(); i++)
        key_b[i] = static_cast<uint8_t>(~key_b[i]);
    std::vector<uint8_t> a(400, 0), b(400, 0);
    scramble_bytes(a.data(), 400, key_a.data(), 130);
    scramble_bytes(b.data(), 400, key_b.data(), 130);
    EXPECT_EQ(a, b);

    // ...while a change inside the first 120 does change the result.
    key_b[SCRAMBLE_KEY_MAX - 1] ^= 1;
    std::vector<uint8_t> c(400, 0);
    scramble_bytes(c.data(), 400, key_b.data(), 130);
    EXPECT_NE(a, c);
}

TEST(ScrambleBytes, KeystreamMatchesOneWorkedByHand)
{
    // Key "ab" = 61 62. i=0, j=0: s = (61*0)^61 = 61; W0 = 61+62 = C3.
    // i=1, j=1: s = (C3*1)^62 = A1; W1 = 62+C3 = 25 (last slot adds W0).
    // i=2, j=0: s = 0^C3 = C3; W0 = C3+25 = E8.  i=3, j=1: s = E8^25 = CD; W1 = 25+E8 = 0D.
    // i=4, j=0: s = 0^E8 = E8.
    uint8_t data[5] = {0, 0, 0, 0, 0};
    const uint8_t key[] = {'a', 'b'};
    scramble_bytes(data, 5, key, 2);
    const uint8_t expected[5] = {0x61, 0xA1, 0xC3, 0xCD, 0xE8};
    EXPECT_EQ(0, memcmp(data, expected, 5));

    // The first bytes under the default password key: 'Q', then (('Q'+'m')*1) ^ 'm'.
    uint8_t stream[2] = {0, 0};
    const char *password_key = "Qm7vR2xK9pLw4TzN8s";
    scramble_bytes(stream, 2, reinterpret_cast<const uint8_t *>(password_key), 18);
    EXPECT_EQ(stream[0], 0x51);
    EXPECT_EQ(stream[1], 0xD3);
}

TEST(ScrambleBytes, LeavesTheKeyAloneAndIgnoresAnEmptyKey)
{
    uint8_t key[] = {1, 2, 3};
    uint8_t data[10] = {};
    scramble_bytes(data, 10, key, 3);
    EXPECT_EQ(key[0], 1);
    EXPECT_EQ(key[1], 2);
    EXPECT_EQ(key[2], 3);

    uint8_t untouched[4] = {9, 9, 9, 9};
    scramble_bytes(untouched, 4, key, 0);
    EXPECT_EQ(untouched[0], 9);
    EXPECT_EQ(untouched[3], 9);
}

} // namespace
