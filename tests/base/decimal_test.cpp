// SPDX-License-Identifier: GPL-3.0-or-later
// The shared number reader and character classes against the C library they stand in for.
#include "base/char_class.h"
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Compares the saturating number reader with strtol, and the character classes with the ctype
// functions, over fixed texts and all 256 byte values. These texts cover leading white space,
// signs, trailing words, missing digits and values on both sides of the 32-bit and 64-bit limits.
// The wrapping reader is checked mainly against a table of written-out results, since strtol
// clamps where it wraps.
const char *const NUMBER_TEXTS[] = {
    "12",
    "  7 words",
    "\t\n\v\f\r-3",
    "+5",
    "-0",
    "",
    "abc",
    "- 5",
    "+-5",
    "007x",
    "0100",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "99999999999999999999999999999",
    "-99999999999999999999999999999",
    "4294967295",
    "4294967296",
    "4294967297",
    "-1",
    "-4294967297",
};

TEST(DecimalTest, SaturatingReadsAsStrtol)
{
    for (const char *text : NUMBER_TEXTS)
        EXPECT_EQ(decimal_saturating(text), strtol(text, nullptr, 10)) << "'" << text << "'";
}

TEST(DecimalTest, WrappingKeepsTheLowBits)
{
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1, and the negated text gives 0xFFFFFFFF.
    struct Case
    {
        const char *text;
        uint32_t value;
    } cases[] = {
        {"12", 12u},
        {"  7 words", 7u},
        {"-3", 0xFFFFFFFDu},
        {"abc", 0u},
        {"4294967297", 1u},
        {"-4294967297", 0xFFFFFFFFu},
        {"99999999999999999999", 1661992959u}, // 10^20 - 1 modulo 2^32
        {"+0100", 100u},
        {"257", 257u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decimal_wrapping(c.text), c.value) << "'" << c.text << "'";
    // Where nothing overflows, both rules agree with strtol's low bits.
    for (const char *text : {"12", "-3", "65535", "-32769"})
        EXPECT_EQ(decimal_wrapping(text), uint32_t(strtol(text, nullptr, 10))) << text;
}

TEST(CharClassTest, MatchesTheCLocaleForEveryByte)
{
    // The ctype functions get the int, since a negative char is outside their domain. Bytes from
    // 128 up must belong to no class and pass through ascii_lower unchanged.
    for (int byte = 0; byte < 256; byte++) {
        const char c = static_cast<char>(byte);
        const bool ascii = byte < 128;
        EXPECT_EQ(is_digit(c), ascii && isdigit(byte) != 0) << byte;
        EXPECT_EQ(is_space(c), ascii && isspace(byte) != 0) << byte;
        EXPECT_EQ(is_blank(c), ascii && isblank(byte) != 0) << byte;
        EXPECT_EQ(is_ascii_letter(c), ascii && isalpha(byte) != 0) << byte;
        EXPECT_EQ(ascii_lower(c), ascii ? static_cast<char>(tolower(byte)) : c) << byte;
    }
}

} // namespace
