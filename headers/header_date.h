// SPDX-License-Identifier: GPL-3.0-or-later
// Header dates: turns the value of a Date field into a HeaderDate, and a HeaderDate into the
// message list's date text.
//
// Four fixed layouts are tried in turn (A, B, C, D; see date_parse). The parse is lenient about
// separators and strict about names: any byte that is not a letter, a digit, '-' or '+' separates
// tokens, and day and month names must match the abbreviations below exactly, letter case
// included. The time zone is never applied: the stored time is the one written in the field.
// A number is a token's decimal value (an optional sign, then the digits up to the first
// non-digit; none gives 0), stored into its field's width (the low 8 bits, or the low 16 for the
// year); range tests apply to the stored value. Two-digit years are widened: 0 to 69 become
// 2000 to 2069, 70 to 99 become 1970 to 1999. Texts are read up to their given length or their
// NUL, whichever comes first. When no layout fits, the caller takes the local time (date_now).
// Nothing here allocates or reports.
#pragma once

#include <cstddef>
#include <cstdint>

struct HeaderDate
{
    uint8_t day;    // 1 to 31 after a parse; not checked against the month's length
    uint8_t month;  // 1 to 12, 1 = January
    int16_t year;   // the full year
    uint8_t hour;   // 0 to 23, except in layout A's four-digit time
    uint8_t minute; // 0 to 59, with the same exception
    uint8_t second; // 0 to 59, except in layout A (any 0 to 255)
};

constexpr int DAY_NAME_COUNT = 7;
constexpr int MONTH_NAME_COUNT = 12;

// The names in one table: the day names from place 0 (Sunday, the weekday weekday_of gives as 0),
// then the month names from place 7, so that month m (1 = January) is at place 6 + m.
inline constexpr const char *DayNames[DAY_NAME_COUNT + MONTH_NAME_COUNT] = {
    "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Jan", "Feb", "Mar",
    "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The month names: MonthNames[i] stands for month i + 1.
inline constexpr const char *const *MonthNames = DayNames + DAY_NAME_COUNT;

// A token keeps at most this many characters; the rest of a longer run is skipped. The token area
// is one byte larger for the NUL.
constexpr size_t DATE_TOKEN_CAPACITY = 19;
// Room for the list's date text: "255 Dec -32768 - 255:255:255" and its NUL, the longest any record
// can give.
constexpr size_t DATE_LIST_TEXT_SIZE = 32;

// Parses the Date value `value` (`length` bytes, or up to its NUL) into `date`, trying layouts A,
// B, C and D in that order, each from the value's start. True when one accepts it. Whatever the
// result, `date` may have been written (each layout writes the fields it reads as it goes); on
// false the caller fills it with date_now.
[[nodiscard]] bool date_parse(const char *value, size_t length, HeaderDate *date);

// Layout A: an optional day name, day 1 to 31, month name, year (widened when 0 to 99, otherwise
// taken as it stands), then either a four-character time token "hhmm" (second 0, no range test, no
// weekday check, and the parse ends there) or hour at most 23, minute at most 59 and an optional
// seconds token (any value; a token beginning with a letter, '+' or '-' is a zone and gives 0, as
// does no token). A day name must match the date's weekday. Example: Tue, 15 Nov 1994 08:12:31 GMT.
[[nodiscard]] bool date_parse_layout_a(const char *value, size_t length, HeaderDate *date);

// Layout B (loose false): day name, day 1 to 31, month name, year 1970 to 2099 (not widened),
// hour at most 23, minute and second at most 59, all required; the day name must match the
// weekday. Example: Tue, 15 Nov 1994 08:12:31.
// Layout D (loose true): any first token, day, month name, year 0 to 99 (widened), hour, minute,
// second as in B; no weekday check. Example: Tuesday, 15 Nov 94 08:12:31 GMT.
[[nodiscard]] bool date_parse_layout_bd(const char *value, size_t length, HeaderDate *date,
                                        bool loose);

// Layout C: day name, month name, day 1 to 31, hour at most 23, minute and second at most 59,
// year 1970 to 2099; the day name must match the weekday. Example: Tue Nov 15 08:12:31 1994.
[[nodiscard]] bool date_parse_layout_c(const char *value, size_t length, HeaderDate *date);

// Reads the next token of `text` (`length` bytes, or up to its NUL) from `*cursor`: skips the bytes
// that are not token characters, then copies at most `capacity` characters of the run into `area`
// (capacity + 1 bytes) with a NUL, skipping the rest of the run. Returns 1 with `*cursor` at the
// byte that ended the run (or at the end); 0 when the text ends first, with an empty token and
// `*cursor` at the end.
[[nodiscard]] int date_next_token(char *area, size_t capacity, const char *text, size_t length,
                                  size_t *cursor);

// True for the token characters 'A' to 'Z', 'a' to 'z', '0' to '9', '-' and '+'; every byte from
// 128 up separates.
[[nodiscard]] bool is_date_token_char(unsigned char c);

// The index of the first of `count` names that equals `token` exactly, or -1.
[[nodiscard]] int name_index(const char *token, const char *const *names, int count);

// The serial number of a Gregorian day (1 January 1970 is 719529); month 1 to 12.
[[nodiscard]] int32_t day_number(int32_t day, int32_t month, int32_t year);

// The weekday of a serial day number, 0 = Sunday to 6 = Saturday.
[[nodiscard]] int weekday_of(int32_t day_number);

// Fills all six fields of `date` with the local date and time from one reading of the clock.
void date_now(HeaderDate *date);

// The local date: day 1 to 31, month 1 to 12, full year.
void local_date(int *day, int *month, int *year);

// The local time: hour, minute, second and hundredths of a second.
void local_time(int *hour, int *minute, int *second, int *hundredths);

// Writes the list's date text "%d %s %d - %d:%d:%d" (day, month name, year, hour, minute,
// second; nothing zero-padded, e.g. "5 Mar 1999 - 9:5:7") into `out` of `size` bytes, cut to fit
// and always NUL-terminated when size > 0 (DATE_LIST_TEXT_SIZE always suffices). A month outside
// 1 to 12 shows an empty name. Returns the length of the whole text.
int date_format_list(const HeaderDate *date, char *out, size_t size);
