// SPDX-License-Identifier: GPL-3.0-or-later
#include "headers/header_date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

// The date as the list shows it, or "rejected".
std::string outcome(bool accepted, const HeaderDate &date)
{
    if (!accepted)
        return "rejected";
    // The widest text the format test expects, "255 Dec -32768 - 255:255:255", has 28 characters,
    // and the buffer has room for it and its NUL. That is why the length returned by
    // date_format_list can be ignored here.
    char text[DATE_LIST_TEXT_SIZE];
    (void)date_format_list(&date, text, sizeof text);
    return text;
}

// The signature check_layout calls through. Layouts A and C fit it directly, while
// date_parse_layout_bd takes one more argument, which the two functions below bind.
typedef bool (*Layout)(const char *value, size_t length, HeaderDate *date);

// With the flag false, the rows expect the strict form: a matching day name and a year written in
// full, from 1970 to 2099.
bool layout_b(const char *value, size_t length, HeaderDate *date)
{
    return date_parse_layout_bd(value, length, date, false);
}

// With the flag true, the first word may be anything and the year must have two digits, which are
// widened: 94 becomes 1994 and 69 becomes 2069.
bool layout_d(const char *value, size_t length, HeaderDate *date)
{
    return date_parse_layout_bd(value, length, date, true);
}

struct DateRow
{
    const char *what;
    const char *value;
    const char *expected; // the list's date text, or "rejected"
};

// The rows arrive as a bare pointer without the array's size, so the caller has to pass the count.
// Values are measured with strlen and so cannot hold a NUL byte.
void check_layout(Layout layout, const DateRow *rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const DateRow &row = rows[i];
        // A fresh zeroed record for each row keeps fields of an earlier parse from making a later
        // row pass.
        HeaderDate date{};
        const bool accepted = layout(row.value, strlen(row.value), &date);
        // One side is a std::string, so the texts are compared by content and not by address.
        EXPECT_EQ(outcome(accepted, date), row.expected)
            << rows[i].what << ": \"" << row.value << "\"";
    }
}

// Runs the whole chain of layouts, so a row is rejected only when none of them takes it. "Mon, 15
// Nov 94" fails layout A because that day was a Tuesday, yet passes through layout D, which does
// not check the day name.
TEST(DateParse, TriesTheLayoutsInTurn)
{
    // Dashes belong to a token, so "15-Nov-94" stays one word and never splits into day, month and
    // year. Day 257 is stored in 8 bits as 257 - 256 = 1, and 31 February passes because the day
    // is not compared with the length of its month. The last value is split into two literals
    // because a hex escape would otherwise swallow the digits 15 after it.
    const DateRow rows[] = {
        {"layout A with zone name", "Tue, 15 Nov 1994 08:12:31 GMT", "15 Nov 1994 - 8:12:31"},
        {"layout A with numeric zone", "Tue, 15 Nov 1994 08:12:31 +0100", "15 Nov 1994 - 8:12:31"},
        {"layout A without seconds", "15 Nov 94 08:12 +0100", "15 Nov 1994 - 8:12:0"},
        {"year 69 widened to 2069", "15 Nov 69 08:12:31", "15 Nov 2069 - 8:12:31"},
        {"four-digit time", "Tue, 15 Nov 1994 0812", "15 Nov 1994 - 8:12:0"},
        {"wrong weekday left to layout D", "Mon, 15 Nov 94 08:12:31", "15 Nov 1994 - 8:12:31"},
        {"layout C", "Tue Nov 15 08:12:31 1994", "15 Nov 1994 - 8:12:31"},
        {"long day name needs a two-digit year", "Tuesday, 15 Nov 1994 08:12:31", "rejected"},
        {"long day name with a two-digit year", "Tuesday, 15 Nov 94 08:12:31 GMT",
         "15 Nov 1994 - 8:12:31"},
        {"dashed date", "15-Nov-94", "rejected"},
        {"dashed date with a time", "15-Nov-94 08:12:31", "rejected"},
        {"month in lower case", "15 nov 1994 08:12:31", "rejected"},
        {"day name in capitals", "TUE, 15 Nov 1994 08:12:31", "rejected"},
        {"31 February accepted unchanged", "31 Feb 1995 10:00:00", "31 Feb 1995 - 10:0:0"},
        {"second 75 kept", "15 Nov 1994 08:12:75", "15 Nov 1994 - 8:12:75"},
        {"day 257 stored as 1", "257 Nov 1994 08:12:31", "1 Nov 1994 - 8:12:31"},
        {"empty value", "", "rejected"},
        {"separators only", " ,:; ", "rejected"},
        {"bytes from 128 up separate",
         "Tue,\xa0"
         "15\xe9Nov 1994 08:12:31",
         "15 Nov 1994 - 8:12:31"},
    };
    for (const DateRow &row : rows) {
        HeaderDate date{};
        const bool accepted = date_parse(row.value, strlen(row.value), &date);
        EXPECT_EQ(outcome(accepted, date), row.expected) << row.what << ": \"" << row.value << "\"";
    }
}

// Layout A is the lenient one: day name, seconds and zone may all be missing, but a day name that
// is given must match the date unless the time is written as four digits.
TEST(DateParse, LayoutA)
{
    // Years 0 to 69 gain 2000, 70 to 99 gain 1900, and 100 stays. Narrowing comes before these
    // steps: 65630 - 65536 = 94, which widens to 1994, and hour 264 - 256 = 8 passes the range
    // test. Hour 24 and minute 60 fail that test, while the four-digit time 2599 is split into 25
    // and 99 without one. A zone standing in place of the seconds gives second 0.
    const DateRow rows[] = {
        {"zone name ignored", "Tue, 15 Nov 1994 08:12:31 GMT", "15 Nov 1994 - 8:12:31"},
        {"numeric zone ignored", "Tue, 15 Nov 1994 08:12:31 +0100", "15 Nov 1994 - 8:12:31"},
        {"negative zone instead of seconds", "15 Nov 94 08:12 -0500", "15 Nov 1994 - 8:12:0"},
        {"zone name instead of seconds", "15 Nov 94 08:12 EST", "15 Nov 1994 - 8:12:0"},
        {"no seconds at all", "15 Nov 1994 08:12", "15 Nov 1994 - 8:12:0"},
        {"second 75 kept", "15 Nov 1994 08:12:75", "15 Nov 1994 - 8:12:75"},
        {"year 0 widened", "15 Nov 0 08:12:31", "15 Nov 2000 - 8:12:31"},
        {"year 69 widened", "15 Nov 69 08:12:31", "15 Nov 2069 - 8:12:31"},
        {"year 70 widened", "15 Nov 70 08:12:31", "15 Nov 1970 - 8:12:31"},
        {"year 99 widened", "15 Nov 99 08:12:31", "15 Nov 1999 - 8:12:31"},
        {"year 100 taken as it stands", "15 Nov 100 08:12:31", "15 Nov 100 - 8:12:31"},
        {"year stored in 16 bits, then widened", "15 Nov 65630 08:12:31", "15 Nov 1994 - 8:12:31"},
        {"four-digit time", "Tue, 15 Nov 1994 0812", "15 Nov 1994 - 8:12:0"},
        {"four-digit time skips the weekday check", "Mon, 15 Nov 1994 0812",
         "15 Nov 1994 - 8:12:0"},
        {"four-digit time has no range test", "15 Nov 1994 2599", "15 Nov 1994 - 25:99:0"},
        {"matching weekday", "Thu, 1 Jan 1970 00:00:00", "1 Jan 1970 - 0:0:0"},
        {"wrong weekday", "Mon, 15 Nov 94 08:12:31", "rejected"},
        {"month name where the day stands", "Tue Nov 15 08:12:31 1994", "rejected"},
        {"day 0", "0 Nov 1994 08:12:31", "rejected"},
        {"day 32", "32 Nov 1994 08:12:31", "rejected"},
        {"day 257 stored as 1", "257 Nov 1994 08:12:31", "1 Nov 1994 - 8:12:31"},
        {"negative day", "-1 Nov 1994 08:12:31", "rejected"},
        {"hour 24", "15 Nov 1994 24:00:00", "rejected"},
        {"minute 60", "15 Nov 1994 23:60:00", "rejected"},
        {"hour stored in 8 bits", "15 Nov 1994 264:12:31", "15 Nov 1994 - 8:12:31"},
        {"no time", "15 Nov 1994", "rejected"},
        {"no minute", "15 Nov 1994 08", "rejected"},
        {"month name in lower case", "15 nov 1994 08:12:31", "rejected"},
        {"long month name", "15 November 1994 08:12:31", "rejected"},
        {"long day name", "Tuesday, 15 Nov 94 08:12:31", "rejected"},
        {"empty value", "", "rejected"},
    };
    check_layout(date_parse_layout_a, rows, std::size(rows));
}

TEST(DateParse, LayoutB)
{
    // 31 December 1969 really was a Wednesday, so that row is rejected for its year and not for
    // its day name. The two rows around the range carry correct day names for the same reason.
    const DateRow rows[] = {
        {"all fields", "Tue, 15 Nov 1994 08:12:31", "15 Nov 1994 - 8:12:31"},
        {"first year of the range", "Thu, 1 Jan 1970 00:00:00", "1 Jan 1970 - 0:0:0"},
        {"last day of the range", "Thu, 31 Dec 2099 23:59:59", "31 Dec 2099 - 23:59:59"},
        {"year before the range", "Wed, 31 Dec 1969 23:59:59", "rejected"},
        {"two-digit year not widened", "Tue, 15 Nov 94 08:12:31", "rejected"},
        {"wrong weekday", "Mon, 15 Nov 1994 08:12:31", "rejected"},
        {"no day name", "15 Nov 1994 08:12:31", "rejected"},
        {"second required", "Tue, 15 Nov 1994 08:12", "rejected"},
        {"second 60", "Tue, 15 Nov 1994 08:12:60", "rejected"},
        {"empty value", "", "rejected"},
    };
    check_layout(layout_b, rows, std::size(rows));
}

TEST(DateParse, LayoutC)
{
    // The year comes last in this order, after the time, and must be written in full. Swapping day
    // and month is enough for a rejection, since the positions are fixed.
    const DateRow rows[] = {
        {"asctime order", "Tue Nov 15 08:12:31 1994", "15 Nov 1994 - 8:12:31"},
        {"wrong weekday", "Wed Nov 15 08:12:31 1994", "rejected"},
        {"two-digit year", "Tue Nov 15 08:12:31 94", "rejected"},
        {"day before month", "Tue 15 Nov 08:12:31 1994", "rejected"},
        {"no year", "Tue Nov 15 08:12:31", "rejected"},
        {"second 60", "Tue Nov 15 08:12:60 1994", "rejected"},
        {"empty value", "", "rejected"},
    };
    check_layout(date_parse_layout_c, rows, std::size(rows));
}

TEST(DateParse, LayoutD)
{
    // The first word is skipped unread but must be there. Without it the tokens move up by one,
    // and "Nov" stands where the day belongs.
    const DateRow rows[] = {
        {"long day name", "Tuesday, 15 Nov 94 08:12:31 GMT", "15 Nov 1994 - 8:12:31"},
        {"wrong weekday not checked", "Mon, 15 Nov 94 08:12:31", "15 Nov 1994 - 8:12:31"},
        {"any first word", "x 15 Nov 69 08:12:31", "15 Nov 2069 - 8:12:31"},
        {"four-digit year", "Tuesday, 15 Nov 1994 08:12:31", "rejected"},
        {"no first word", "15 Nov 94 08:12:31", "rejected"},
        {"second required", "Tuesday, 15 Nov 94 08:12", "rejected"},
        {"empty value", "", "rejected"},
    };
    check_layout(layout_d, rows, std::size(rows));
}

// Parses each prefix twice, from a heap block of just that size and from a NUL-terminated string.
// Both must give the same outcome, so the result may depend on the length passed but not on what
// follows the bytes.
TEST(DateParse, ReadsNothingPastTheGivenLength)
{
    const std::string value = "Tue, 15 Nov 1994 08:12:31 +0100";
    for (size_t cut = 0; cut <= value.size(); cut++) {
        // No NUL after the bytes: the sanitizer catches a read past them.
        std::unique_ptr<char[]> bytes(new char[cut == 0 ? 1 : cut]);
        memcpy(bytes.get(), value.data(), cut);
        HeaderDate date{};
        const bool accepted = date_parse(bytes.get(), cut, &date);
        const std::string prefix = value.substr(0, cut);
        HeaderDate expected{};
        const bool expected_accepted = date_parse(prefix.c_str(), prefix.size(), &expected);
        EXPECT_EQ(outcome(accepted, date), outcome(expected_accepted, expected)) << prefix;
    }
    HeaderDate date{};
    // The first 22 characters are "Tue, 15 Nov 1994 08:12". The order in which the arguments are
    // evaluated does not matter, because outcome takes the record by reference and reads it only
    // after date_parse has returned.
    EXPECT_EQ(outcome(date_parse(value.c_str(), 22, &date), date), "15 Nov 1994 - 8:12:0")
        << "the value cut after the minutes";
}

// One call of date_next_token. The text is a std::string because some rows hold a NUL byte, and
// the length is separate so that it can be shorter than the text.
struct TokenRow
{
    const char *what;
    std::string text;
    size_t length;
    size_t cursor;
    int result;
    const char *token;
    size_t cursor_after;
};

TEST(DateNextToken, ReadsRunsOfTokenCharacters)
{
    // A token keeps at most 19 characters, but the cursor still moves past the whole run: of 25
    // letters 19 are kept and the cursor ends at 25, so the tail is not read as another token. A
    // NUL ends the text even within the length, and the cursor then stays on it.
    const TokenRow rows[] = {
        {"leading separators skipped", "  Tue, 15", 9, 0, 1, "Tue", 5},
        {"from the middle", "  Tue, 15", 9, 5, 1, "15", 9},
        {"at the end", "  Tue, 15", 9, 9, 0, "", 9},
        {"separators to the end", "Tue, ", 5, 3, 0, "", 5},
        {"empty text", "", 0, 0, 0, "", 0},
        {"signs belong to the token", "x +0100", 7, 1, 1, "+0100", 7},
        {"dashes belong to the token", "15-Nov-94 x", 11, 0, 1, "15-Nov-94", 9},
        {"19 characters kept", "ABCDEFGHIJKLMNOPQRS!", 20, 0, 1, "ABCDEFGHIJKLMNOPQRS", 19},
        {"the rest of a longer run skipped", "ABCDEFGHIJKLMNOPQRSTUVWXY 1", 27, 0, 1,
         "ABCDEFGHIJKLMNOPQRS", 25},
        {"byte 0xe9 separates",
         "ab\xe9"
         "cd",
         5, 0, 1, "ab", 2},
        {"after byte 0xe9",
         "ab\xe9"
         "cd",
         5, 2, 1, "cd", 5},
        {"byte 0x80 separates", "\x80Z", 2, 0, 1, "Z", 2},
        {"stops at the given length", "Tue Nov", 5, 0, 1, "Tue", 3},
        {"token cut by the length", "Tue Nov", 5, 3, 1, "N", 5},
        {"stops at a NUL within the length", std::string("Tu\0e", 4), 4, 0, 1, "Tu", 2},
        {"nothing after a NUL", std::string("Tu\0e", 4), 4, 2, 0, "", 2},
    };
    for (const TokenRow &row : rows) {
        char area[DATE_TOKEN_CAPACITY + 1];
        // The fill holds no NUL, so the terminator EXPECT_STREQ depends on has to come from
        // date_next_token, also when it returns 0 with an empty token.
        memset(area, 'U', sizeof area);
        size_t cursor = row.cursor;
        const int result =
            date_next_token(area, DATE_TOKEN_CAPACITY, row.text.data(), row.length, &cursor);
        EXPECT_EQ(result, row.result) << row.what << ": \"" << row.text << "\"";
        EXPECT_STREQ(area, row.token) << row.what;
        EXPECT_EQ(cursor, row.cursor_after) << row.what;
    }
}

TEST(DateNextToken, TokenCharactersAreLettersDigitsAndSigns)
{
    // Covers the bytes from 128 up as well, which must separate tokens whether plain char is
    // signed or not.
    for (int c = 0; c < 256; c++) {
        const bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '+';
        EXPECT_EQ(is_date_token_char(static_cast<unsigned char>(c)), expected) << "byte " << c;
    }
}

// Day and month names share one table, with MonthNames pointing at its eighth entry. Indexes count
// from 0 within the part searched, so "Nov" gives 10 although it is month 11.
TEST(DateNames, OneTableDayNamesFirst)
{
    EXPECT_STREQ(DayNames[0], "Sun");
    EXPECT_STREQ(DayNames[6], "Sat");
    EXPECT_STREQ(DayNames[6 + 1], "Jan");
    EXPECT_STREQ(DayNames[6 + 12], "Dec");
    EXPECT_EQ(MonthNames, DayNames + 7);
    EXPECT_EQ(name_index("Tue", DayNames, DAY_NAME_COUNT), 2);
    EXPECT_EQ(name_index("Nov", MonthNames, MONTH_NAME_COUNT), 10);
    // "Jan" directly follows "Sat" in the table, so only the count passed keeps the search from
    // running on into the months.
    EXPECT_EQ(name_index("Jan", DayNames, DAY_NAME_COUNT), -1) << "months are not day names";
    EXPECT_EQ(name_index("tue", DayNames, DAY_NAME_COUNT), -1) << "letter case counts";
    EXPECT_EQ(name_index("Tues", DayNames, DAY_NAME_COUNT), -1) << "the whole token counts";
    EXPECT_EQ(name_index("", MonthNames, MONTH_NAME_COUNT), -1);
}

TEST(DayNumber, CountsGregorianDays)
{
    struct Row
    {
        const char *what;
        int32_t day, month, year;
        int32_t number;
        int weekday;
    };
    // The pairs fit weekday = (number + 5) mod 7 with Sunday as 0: 719529 leaves 6 when divided by
    // 7, and 6 + 5 = 11 leaves 4, a Thursday.
    const Row rows[] = {
        {"1 January 1970", 1, 1, 1970, 719529, 4},
        {"31 December 1969", 31, 12, 1969, 719528, 3},
        {"15 November 1994", 15, 11, 1994, 728613, 2},
        {"1 January 2000", 1, 1, 2000, 730486, 6},
        {"29 February 2000, a leap day", 29, 2, 2000, 730545, 2},
        {"5 March 1999", 5, 3, 1999, 730184, 5},
        {"31 December 2099", 31, 12, 2099, 767010, 4},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(day_number(row.day, row.month, row.year), row.number) << row.what;
        EXPECT_EQ(weekday_of(row.number), row.weekday) << row.what;
    }
    EXPECT_EQ(day_number(1, 3, 2000), day_number(29, 2, 2000) + 1);
    EXPECT_EQ(day_number(1, 3, 1900), day_number(28, 2, 1900) + 1) << "1900 has no leap day";
    // The remainder of a negative number is negative or zero in C++, so numbers below zero are
    // where a weekday could leave the range 0 to 6.
    for (int32_t n = -20; n <= 20; n++) {
        const int weekday = weekday_of(n);
        EXPECT_TRUE(weekday >= 0 && weekday <= 6) << "day number " << n;
    }
}

TEST(DateFormatList, FillsTheListForm)
{
    struct Row
    {
        const char *what;
        HeaderDate date;
        const char *text;
    };
    // The record's fields stand in the order day, month, year, hour, minute, second. Month 0 has
    // no name and leaves two blanks in a row.
    const Row rows[] = {
        {"nothing zero-padded", {5, 3, 1999, 9, 5, 7}, "5 Mar 1999 - 9:5:7"},
        {"two-digit fields", {15, 11, 1994, 8, 12, 31}, "15 Nov 1994 - 8:12:31"},
        {"first month", {1, 1, 2000, 0, 0, 0}, "1 Jan 2000 - 0:0:0"},
        {"last month", {31, 12, 2069, 23, 59, 59}, "31 Dec 2069 - 23:59:59"},
        {"month outside the table", {1, 0, 2000, 0, 0, 0}, "1  2000 - 0:0:0"},
        {"widest record", {255, 12, -32768, 255, 255, 255}, "255 Dec -32768 - 255:255:255"},
    };
    for (const Row &row : rows) {
        char text[DATE_LIST_TEXT_SIZE];
        const int length = date_format_list(&row.date, text, sizeof text);
        EXPECT_STREQ(text, row.text) << row.what;
        EXPECT_EQ(length, static_cast<int>(strlen(row.text))) << row.what;
    }
    const HeaderDate date{5, 3, 1999, 9, 5, 7};
    char small[8];
    // The result is the full length of "5 Mar 1999 - 9:5:7", 18, even though the 8-byte buffer
    // holds only 7 characters and the NUL. A caller can detect a cut text by comparing the result
    // with its buffer size.
    EXPECT_EQ(date_format_list(&date, small, sizeof small), 18);
    EXPECT_STREQ(small, "5 Mar 1");
}

TEST(DateNow, FillsEveryFieldWithTheLocalTime)
{
    // The clock is read on both sides of date_now, so a date or hour that changes during the test
    // still matches one of the two readings.
    const time_t before = time(nullptr);
    HeaderDate date;
    // A field date_now failed to set would keep 0xEE bytes, which match no valid month, day, hour
    // or minute.
    memset(&date, 0xEE, sizeof date);
    date_now(&date);
    const time_t after = time(nullptr);
    struct tm a
    {
    }, b{};
    ASSERT_NE(localtime_r(&before, &a), nullptr);
    ASSERT_NE(localtime_r(&after, &b), nullptr);
    EXPECT_TRUE(date.year == a.tm_year + 1900 || date.year == b.tm_year + 1900);
    EXPECT_TRUE(date.month == a.tm_mon + 1 || date.month == b.tm_mon + 1);
    EXPECT_TRUE(date.day == a.tm_mday || date.day == b.tm_mday);
    EXPECT_TRUE(date.hour == a.tm_hour || date.hour == b.tm_hour);
    EXPECT_LE(date.minute, 59);
    // Second 60 is allowed because struct tm has room for a leap second.
    EXPECT_LE(date.second, 60);

    // The starting values lie outside the ranges tested below, so an output that is not written
    // fails its check.
    int day = 0, month = 0, year = 0, hour = -1, minute = -1, second = -1, hundredths = -1;
    local_date(&day, &month, &year);
    local_time(&hour, &minute, &second, &hundredths);
    EXPECT_TRUE(day >= 1 && day <= 31);
    EXPECT_TRUE(month >= 1 && month <= 12);
    // Only a lower bound, since the year may have turned after the first clock reading.
    EXPECT_GE(year, a.tm_year + 1900);
    EXPECT_TRUE(hour >= 0 && hour <= 23);
    EXPECT_TRUE(minute >= 0 && minute <= 59);
    EXPECT_TRUE(hundredths >= 0 && hundredths <= 99);
}

} // namespace
