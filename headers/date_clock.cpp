// SPDX-License-Identifier: GPL-3.0-or-later
// The local date and time, read from the system clock.
#include <ctime>

#include "headers/header_date.h"

namespace {

struct LocalClock
{
    struct tm fields;
    int hundredths;
};

// One reading of the clock, so that a date and a time taken together belong to the same instant
// (two readings across midnight would pair one day's date with the next day's time).
LocalClock read_local_clock()
{
    LocalClock clock{};
    struct timespec now
    {
    };
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        now.tv_sec = time(nullptr);
    const time_t seconds = now.tv_sec;
    if (localtime_r(&seconds, &clock.fields) == nullptr) {
        // No local time can be worked out (a clock far outside the calendar): 1 January 1970.
        clock.fields = {};
        clock.fields.tm_mday = 1;
        clock.fields.tm_year = 70;
    }
    clock.hundredths = static_cast<int>(now.tv_nsec / 10000000);
    return clock;
}

} // namespace

void local_date(int *day, int *month, int *year)
{
    const LocalClock clock = read_local_clock();
    *day = clock.fields.tm_mday;
    *month = clock.fields.tm_mon + 1;
    *year = clock.fields.tm_year + 1900;
}

void local_time(int *hour, int *minute, int *second, int *hundredths)
{
    const LocalClock clock = read_local_clock();
    *hour = clock.fields.tm_hour;
    *minute = clock.fields.tm_min;
    *second = clock.fields.tm_sec;
    *hundredths = clock.hundredths;
}

void date_now(HeaderDate *date)
{
    const LocalClock clock = read_local_clock();
    date->day = static_cast<uint8_t>(clock.fields.tm_mday);
    date->month = static_cast<uint8_t>(clock.fields.tm_mon + 1);
    date->year = static_cast<int16_t>(clock.fields.tm_year + 1900);
    date->hour = static_cast<uint8_t>(clock.fields.tm_hour);
    date->minute = static_cast<uint8_t>(clock.fields.tm_min);
    date->second = static_cast<uint8_t>(clock.fields.tm_sec);
}
