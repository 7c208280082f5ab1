// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/scramble_text.h"
#include "base/texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Checks the scrambling routines against each other and against hand-made stored bytes, then
// checks the text table once it has been unscrambled in place. The round trips run over lengths 0
// to 40 with keys both shorter and longer than the text. The TextTable tests share one
// process-wide table, readied before the first of them, and pin its lengths, entry numbers and
// format arguments. The last test searches the built library file for the same texts.
TEST(ScrambleText, RoundTripsEveryLengthAroundTheKey)
{
    const char *keys[] = {"k", "abc", "A much longer key than the text"};
    for (const char *key : keys) {
        for (int32_t n = 0; n <= 40; n++) {
            std::string readable;
            // Steps of 7 through 26 letters give a, h, o, v, c and repeat only after 26 places, so
            // a byte put back in the wrong place shows.
            for (int32_t i = 0; i < n; i++)
                readable += static_cast<char>('a' + (i * 7) % 26);
            std::string stored = readable;
            scramble_text(stored.data(), n, key);
            // An empty text has nothing to change, so the shortest lengths are left to the round
            // trip below.
            if (n >= 2) {
                EXPECT_NE(stored, readable) << "key " << key << " length " << n;
            }
            UnscrambleText(stored.data(), n, key);
            EXPECT_EQ(stored, readable) << "key " << key << " length " << n;
        }
    }
}

TEST(ScrambleText, FollowsTheStoredForm)
{
    // The stored form of "ab" under the key "\x01\x02" is the XOR "a^1, b^2" rotated left.
    char one[] = "A";
    // 0x41 XOR 0x03 is 0x42, the letter B.
    UnscrambleText(one, 1, "\x03");
    EXPECT_STREQ(one, "B") << "one byte: only the XOR step";

    char two[] = {'b' ^ 2, 'a' ^ 1, 0};
    UnscrambleText(two, 2, "\x01\x02");
    EXPECT_STREQ(two, "ab");

    char plain[] = "left as it is";
    UnscrambleText(plain, 13, "");
    EXPECT_STREQ(plain, "left as it is");
}

// Every entry's text, as the table states it, after texts_unscramble.
class TextTable : public ::testing::Test
{
  protected:
    // Runs once for the suite, not once for each test, and the table stays readable for the rest
    // of the process.
    static void SetUpTestSuite()
    {
        texts_unscramble();
        texts_unscramble(); // a second call must not scramble them again
    }
};

TEST_F(TextTable, EntriesHaveTheirStatedLengths)
{
    struct Row
    {
        const char *role;
        int entry;
        size_t length;
    } rows[] = {
        {"link caption", TEXT_LINK_CAPTION, 28},
        {"company address", TEXT_COMPANY_URL, 22},
        {"company link failed", TEXT_COMPANY_LINK_FAILED, 130},
        {"program address", TEXT_PROGRAM_URL, 30},
        {"program link failed", TEXT_PROGRAM_LINK_FAILED, 138},
        {"password key", TEXT_PASSWORD_KEY, 18},
        {"program title", TEXT_PROGRAM_TITLE, 21},
        {"no messages", TEXT_NO_MESSAGES, 43},
        {"nothing marked", TEXT_NOTHING_MARKED, 31},
        {"delete question", TEXT_DELETE_QUESTION, 29},
        {"close question", TEXT_CLOSE_QUESTION, 88},
        {"connect job title", TEXT_CONNECT_JOB_TITLE, 25},
        {"delete job title", TEXT_DELETE_JOB_TITLE, 26},
        {"close job title", TEXT_CLOSE_JOB_TITLE, 21},
        {"cancel question", TEXT_CANCEL_QUESTION, 16},
        {"marked", TEXT_MARKED, 3},
        {"unmarked", TEXT_UNMARKED, 2},
    };
    for (const Row &row : rows) {
        // strlen finds where the readable text ends, while ScrambledLength is what the table
        // records. Both must match the stated length, so a wrong record or a stray zero byte
        // inside the text shows up.
        EXPECT_EQ(strlen(text_of(row.entry)), row.length) << row.role << ": " << text_of(row.entry);
        EXPECT_EQ(ScrambledLength[row.entry], static_cast<int32_t>(row.length)) << row.role;
    }
    // Adding or removing an entry changes this number, so the table cannot change size unnoticed.
    EXPECT_EQ(ScrambledCount, 129);
}

TEST_F(TextTable, EntryNumbersAreTheOnesTheProgramUses)
{
    // The numbers are written as literals on purpose: an entry inserted ahead of one of these
    // shifts it and fails here.
    EXPECT_EQ(TEXT_LINK_CAPTION, 0);
    EXPECT_EQ(TEXT_COMPANY_URL, 12);
    EXPECT_EQ(TEXT_COMPANY_LINK_FAILED, 13);
    EXPECT_EQ(TEXT_PROGRAM_URL, 14);
    EXPECT_EQ(TEXT_PROGRAM_LINK_FAILED, 15);
    EXPECT_EQ(TEXT_PASSWORD_KEY, 16);
    EXPECT_EQ(TEXT_SETTINGS_FILE_NAME, 24);
    EXPECT_EQ(TEXT_PROGRAM_TITLE, 43);
    EXPECT_EQ(TEXT_NO_MESSAGES, 47);
    EXPECT_EQ(TEXT_NOTHING_MARKED, 48);
    EXPECT_EQ(TEXT_DELETE_QUESTION, 49);
    EXPECT_EQ(TEXT_CLOSE_QUESTION, 50);
    EXPECT_EQ(TEXT_CONNECT_JOB_TITLE, 51);
    EXPECT_EQ(TEXT_DELETE_JOB_TITLE, 52);
    EXPECT_EQ(TEXT_CLOSE_JOB_TITLE, 53);
    EXPECT_EQ(TEXT_CANCEL_QUESTION, 54);
    EXPECT_EQ(TEXT_HELP_FILE_NAME, 57);
    EXPECT_EQ(TEXT_ABOUT_CAPTION, 79);
    EXPECT_EQ(TEXT_ABOUT_TEXT, 80);
    EXPECT_EQ(TEXT_MARKED, 101);
    EXPECT_EQ(TEXT_UNMARKED, 102);
}

TEST_F(TextTable, QuestionsTakeOneIntegerArgument)
{
    const int entries[] = {TEXT_DELETE_QUESTION, TEXT_CLOSE_QUESTION};
    for (int entry : entries) {
        const char *format = text_of(entry);
        // The text is used as a printf format with a single int, so it may hold just one % and
        // that one must start %d. Another conversion would read an argument that was never passed.
        const char *first = strchr(format, '%');
        ASSERT_NE(first, nullptr) << format;
        EXPECT_EQ(first[1], 'd') << format;
        EXPECT_EQ(strchr(first + 1, '%'), nullptr) << format;
        char filled[200];
        snprintf(filled, sizeof(filled), format, 2);
        EXPECT_NE(strstr(filled, "2"), nullptr) << filled;
    }
}

TEST_F(TextTable, PasswordKeyIsTheBuildSetting)
{
    EXPECT_STREQ(PASSWORD_KEY, VARNOK_PASSWORD_KEY_VALUE);
    EXPECT_STREQ(ProgramTitle, "Varnok E-mail Checker");
}

// The program image must not carry a keyed text in readable form. The table is readable in
// this process by now, so look at the built library file instead.
TEST_F(TextTable, ImageHoldsNoKeyedTextReadable)
{
    std::ifstream in(VARNOK_BASE_LIBRARY, std::ios::binary);
    ASSERT_TRUE(in) << VARNOK_BASE_LIBRARY;
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int checked = 0;
    for (int32_t i = 0; i < ScrambledCount; i++) {
        // Entries with an empty key are not keyed at all, and a text under four bytes could turn
        // up in a binary by chance.
        if (ScrambledKey[i][0] == '\0' || ScrambledLength[i] < 4)
            continue;
        checked++;
        EXPECT_EQ(image.find(std::string(ScrambledText[i], ScrambledLength[i])), std::string::npos)
            << "entry " << i << " is readable: " << ScrambledText[i];
    }
    // Without this, the test would pass without testing anything if every entry were skipped.
    EXPECT_GT(checked, 0);
}

} // namespace
