// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the Date parser with arbitrary field values.
//
// The value comes in a heap block of exactly its length with no NUL after it, so a read past
// the length is caught. Checked: a date that a layout accepts has a day of 1 to 31 and a month
// of 1 to 12, whichever layout took it; the list's date text of any record, also one made of
// arbitrary bytes, fits DATE_LIST_TEXT_SIZE.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "headers/header_date.h"

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

void check_parsed(bool accepted, const HeaderDate &date)
{
    if (!accepted)
        return;
    check(date.day >= 1 && date.day <= 31);
    check(date.month >= 1 && date.month <= 12);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> value(data, data + size);
    const char *text = value.empty() ? "" : value.data();

    HeaderDate date{};
    check_parsed(date_parse(text, size, &date), date);
    HeaderDate layout{};
    check_parsed(date_parse_layout_a(text, size, &layout), layout);
    check_parsed(date_parse_layout_bd(text, size, &layout, false), layout);
    check_parsed(date_parse_layout_bd(text, size, &layout, true), layout);
    check_parsed(date_parse_layout_c(text, size, &layout), layout);

    char shown[DATE_LIST_TEXT_SIZE];
    check(date_format_list(&date, shown, sizeof shown) < int(sizeof shown));
    if (size >= sizeof(HeaderDate)) {
        HeaderDate raw;
        memcpy(&raw, data, sizeof raw);
        check(date_format_list(&raw, shown, sizeof shown) < int(sizeof shown));
    }
    return 0;
}
