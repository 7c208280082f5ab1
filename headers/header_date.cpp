// SPDX-License-Identifier: GPL-3.0-or-later
#include "headers/header_date.h"

#include "base/char_class.h"
#include "base/decimal.h"

#include <cstdio>
#include <cstring>

namespace {

// One pass of a layout over the value: the text, the cursor and the current token.
struct DateScan
{
    // The scan borrows the caller's bytes rather than copying them, so the value has to outlive
    // the scan.
    const char *text;
    size_t length;
    size_t cursor;
    char token[DATE_TOKEN_CAPACITY + 1];
};

DateScan scan_start(const char *value, size_t length)
{
    DateScan scan{value, length, 0, {}};
    return scan;
}

// Reads the next token; false when it is empty.
bool scan_next(DateScan *scan)
{
    return date_next_token(scan->token, DATE_TOKEN_CAPACITY, scan->text, scan->length,
                           &scan->cursor) == 1;
}

// The fields keep only the low 8 or 16 bits of a token's number, which the wrapping reader
// leaves as they are.
uint8_t token_byte(const char *token)
{
    // "-1" becomes 255 and fails the day, hour and minute tests, while "257" becomes 1 and passes
    // as a day.
    return static_cast<uint8_t>(decimal_wrapping(token) & 0xFFu);
}

int16_t token_year(const char *token)
{
    // The low 16 bits, read as a signed value.
    return static_cast<int16_t>(static_cast<uint16_t>(decimal_wrapping(token) & 0xFFFFu));
}

// Expects 0 to 99, which callers establish with is_two_digit_year; 1994 would turn into 3894.
int16_t widen_year(int16_t year)
{
    return static_cast<int16_t>(year < 70 ? year + 2000 : year + 1900);
}

bool is_two_digit_year(int16_t year)
{
    // The test is on the number, not the count of digits: "5" passes and widens to 2005, and a
    // token without digits reads as 0 and gives 2000.
    return year >= 0 && year <= 99;
}

int day_index(const char *token)
{
    return name_index(token, DayNames, DAY_NAME_COUNT);
}

// Day, month and year must be stored before this runs. A day beyond the month's end counts on into
// the next month: 31 Feb 1994 has the number of 3 March, so "Thu" matches it.
bool weekday_matches(const HeaderDate *date, int weekday)
{
    return weekday_of(day_number(date->day, date->month, date->year)) == weekday;
}

// The steps the layouts share. Each reads its token, stores the field and tests the stored value.
bool read_day(DateScan *scan, HeaderDate *date)
{
    if (!scan_next(scan))
        return false;
    date->day = token_byte(scan->token);
    return date->day >= 1 && date->day <= 31;
}

bool read_month(DateScan *scan, HeaderDate *date)
{
    if (!scan_next(scan))
        return false;
    const int index = name_index(scan->token, MonthNames, MONTH_NAME_COUNT);
    // Tested before the addition, since -1 + 1 would store month 0 as if a name had been found.
    if (index < 0)
        return false;
    date->month = static_cast<uint8_t>(index + 1);
    return true;
}

bool read_at_most(DateScan *scan, uint8_t *field, uint8_t highest)
{
    if (!scan_next(scan))
        return false;
    *field = token_byte(scan->token);
    // No lower bound is needed because the field is unsigned.
    return *field <= highest;
}

bool read_clock(DateScan *scan, HeaderDate *date)
{
    return read_at_most(scan, &date->hour, 23) && read_at_most(scan, &date->minute, 59) &&
           read_at_most(scan, &date->second, 59);
}

bool read_full_year(DateScan *scan, HeaderDate *date)
{
    if (!scan_next(scan))
        return false;
    date->year = token_year(scan->token);
    return date->year >= 1970 && date->year <= 2099;
}

} // namespace

bool is_date_token_char(unsigned char c)
{
    const char byte = static_cast<char>(c);
    // Keeping the signs in a token lets "+0100" arrive whole, so layout A can tell a zone from
    // seconds. It also makes "15-Nov-1994" a single token, which no layout splits.
    return is_ascii_letter(byte) || is_digit(byte) || c == '-' || c == '+';
}

int date_next_token(char *area, size_t capacity, const char *text, size_t length, size_t *cursor)
{
    size_t i = *cursor;
    // Emptied before the search so that a failed read leaves no earlier token behind; layout A
    // relies on this for missing seconds.
    area[0] = '\0';
    while (i < length && text[i] != '\0' &&
           !is_date_token_char(static_cast<unsigned char>(text[i])))
        i++;
    if (i >= length || text[i] == '\0') {
        *cursor = i;
        return 0;
    }
    size_t n = 0;
    // The loop goes on after the area is full, otherwise the tail of a long run would come back as
    // the next token.
    for (; i < length && is_date_token_char(static_cast<unsigned char>(text[i])); i++) {
        if (n < capacity)
            area[n++] = text[i];
    }
    area[n] = '\0';
    *cursor = i;
    return 1;
}

int name_index(const char *token, const char *const *names, int count)
{
    for (int i = 0; i < count; i++) {
        if (strcmp(token, names[i]) == 0)
            return i;
    }
    return -1;
}

int32_t day_number(int32_t day, int32_t month, int32_t year)
{
    // Counts from a March-based year so that the leap day comes last; divisions cut toward zero.
    const int32_t mp = (month + 9) % 12;
    // January and February belong to the March-based year before, so the quotient is 0 for them
    // and 1 from March on. The shift of 400 years is one whole Gregorian cycle, which leaves the
    // leap pattern unchanged. For 15 Nov 1994, mp is 8, c is 2394 and the result is 728613.
    const int32_t c = year + (month + 9) / 12 + 399;
    return 365 * c + c / 4 - c / 100 + c / 400 + (153 * mp + 2) / 5 + day - 146037;
}

// The 5 aligns the remainder with Sunday as 0: 719529 + 5 leaves 4, Thursday, for 1 January 1970.
int weekday_of(int32_t day_number)
{
    // Kept in 0 to 6 also for the negative numbers of years far before the calendar's start.
    const int w = (day_number + 5) % 7;
    return w < 0 ? w + 7 : w;
}

bool date_parse_layout_a(const char *value, size_t length, HeaderDate *date)
{
    DateScan scan = scan_start(value, length);
    if (!scan_next(&scan))
        return false;
    const int weekday = day_index(scan.token);
    // Only a recognised day name is stepped over; otherwise the first token is itself the day.
    if (weekday >= 0 && !scan_next(&scan))
        return false;
    // scan.token now holds the day.
    date->day = token_byte(scan.token);
    // This also turns away a first token such as "Tuesday", which reads as 0, and leaves the value
    // to the later layouts.
    if (date->day < 1 || date->day > 31)
        return false;
    if (!read_month(&scan, date))
        return false;
    if (!scan_next(&scan))
        return false;
    date->year = token_year(scan.token);
    if (is_two_digit_year(date->year))
        date->year = widen_year(date->year);
    if (!scan_next(&scan))
        return false;
    if (strlen(scan.token) == 4) {
        // "hhmm" without separators.
        char part[3] = {scan.token[0], scan.token[1], '\0'};
        // The reader would take all four digits as one number, hence the separate copy of the
        // first two: "0812" gives 8 and 12.
        date->hour = token_byte(part);
        date->minute = token_byte(scan.token + 2);
        date->second = 0;
        return true;
    }
    date->hour = token_byte(scan.token);
    if (date->hour > 23)
        return false;
    if (!read_at_most(&scan, &date->minute, 59))
        return false;
    // Seconds or a zone; no token at all also gives 0.
    (void)scan_next(&scan);
    const char first = scan.token[0];
    const bool zone = is_ascii_letter(first) || first == '+' || first == '-';
    // Without the zone test "+0100" would be stored as 100 seconds.
    date->second = zone ? 0 : token_byte(scan.token);
    return weekday < 0 || weekday_matches(date, weekday);
}

bool date_parse_layout_bd(const char *value, size_t length, HeaderDate *date, bool loose)
{
    DateScan scan = scan_start(value, length);
    if (!scan_next(&scan))
        return false;
    const int weekday = day_index(scan.token);
    if (!loose && weekday < 0)
        return false;
    if (!read_day(&scan, date) || !read_month(&scan, date))
        return false;
    if (loose) {
        if (!scan_next(&scan))
            return false;
        date->year = token_year(scan.token);
        // A four-digit year stops here, so a full date refused for its wrong day name is not let
        // in by the loose form.
        if (!is_two_digit_year(date->year))
            return false;
        date->year = widen_year(date->year);
    } else if (!read_full_year(&scan, date)) {
        return false;
    }
    if (!read_clock(&scan, date))
        return false;
    return loose || weekday_matches(date, weekday);
}

bool date_parse_layout_c(const char *value, size_t length, HeaderDate *date)
{
    DateScan scan = scan_start(value, length);
    if (!scan_next(&scan))
        return false;
    const int weekday = day_index(scan.token);
    if (weekday < 0)
        return false;
    // The year must directly follow the seconds: a zone name between them reads as year 0 and
    // fails.
    if (!read_month(&scan, date) || !read_day(&scan, date) || !read_clock(&scan, date) ||
        !read_full_year(&scan, date))
        return false;
    return weekday_matches(date, weekday);
}

// "Tue Nov 15 08:12:31 1994" fails A and B, where "Nov" reads as day 0, and is taken by C. An
// accepting layout has written all six fields, so nothing from a failed attempt remains.
bool date_parse(const char *value, size_t length, HeaderDate *date)
{
    return date_parse_layout_a(value, length, date) ||
           date_parse_layout_bd(value, length, date, false) ||
           date_parse_layout_c(value, length, date) ||
           date_parse_layout_bd(value, length, date, true);
}

int date_format_list(const HeaderDate *date, char *out, size_t size)
{
    // The range test keeps the index inside the table for a record no parse has filled; month 3
    // gives place 9, "Mar".
    const char *month = (date->month >= 1 && date->month <= MONTH_NAME_COUNT)
                            ? DayNames[DAY_NAME_COUNT - 1 + date->month]
                            : "";
    return snprintf(out, size, "%d %s %d - %d:%d:%d", date->day, month, date->year, date->hour,
                    date->minute, date->second);
}
