// SPDX-License-Identifier: GPL-3.0-or-later
#include "headers/header_fields.h"

#include <cstring>

#include "base/char_class.h"
#include "base/text_helpers.h"

namespace {

bool names_equal(const char *a, const char *b)
{
    for (;; a++, b++) {
        if (ascii_lower(*a) != ascii_lower(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

// The length of the line end at `i` (2 for CR LF, 1 for LF), or 0 when no line ends there.
int32_t line_end_at(const char *text, int32_t length, int32_t i)
{
    if (i < length && text[i] == '\n')
        return 1;
    if (i + 1 < length && text[i] == '\r' && text[i + 1] == '\n')
        return 2;
    return 0;
}

// Whether the line at `i` is the empty line that ends the header block.
bool at_empty_line(const char *text, int32_t length, int32_t i)
{
    return line_end_at(text, length, i) != 0;
}

// Moves `*cursor` past the line at it and past the continuation lines that follow. 0 when the
// text ends before one of those lines does, with `*cursor` unchanged.
int skip_field(int32_t *cursor, const char *text, int32_t length)
{
    int32_t i = *cursor;
    do {
        const auto *line_feed =
            i < length ? static_cast<const char *>(memchr(text + i, '\n', size_t(length - i)))
                       : nullptr;
        if (line_feed == nullptr)
            return 0;
        i = int32_t(line_feed - text) + 1;
    } while (i < length && is_blank(text[i]));
    *cursor = i;
    return 1;
}

// Whether `name` is one of the names not found yet.
bool is_wanted(const char *name, const char *const *names, const int *found, int count)
{
    for (int i = 0; i < count; i++)
        if (!found[i] && names_equal(name, names[i]))
            return true;
    return false;
}

} // namespace

int header_read_name(char *area, int32_t *cursor, const char *text, int32_t length)
{
    int32_t i = *cursor;
    int32_t n = 0;
    area[0] = '\0';
    if (i < 0)
        return 0;
    // A name stays within its line: a line without a colon must not take the next line's name.
    // A NUL would cut the name short and let "From\0x" pass for "From", so it ends the name too.
    while (i < length && text[i] != ':' && text[i] != '\r' && text[i] != '\n' && text[i] != '\0' &&
           n < HEADER_NAME_CAPACITY - 1) {
        area[n++] = text[i++];
    }
    area[n] = '\0';
    if (i >= length || text[i] != ':')
        return 0;
    *cursor = i + 1;
    return 1;
}

int header_read_value(char *area, int32_t *used, int32_t *cursor, const char *text, int32_t length)
{
    const int32_t kept = *used;
    int32_t i = *cursor;
    if (i < 0 || kept < 0 || kept > HEADER_VALUE_CAPACITY - 1)
        return 0;
    if (kept == 0) {
        while (i < length && is_blank(text[i]))
            i++;
    }
    // The line ends at its LF, or at the CR before it.
    const auto *line_feed =
        i < length ? static_cast<const char *>(memchr(text + i, '\n', size_t(length - i)))
                   : nullptr;
    if (line_feed == nullptr) {
        area[kept] = '\0';
        return 0;
    }
    const int32_t feed = int32_t(line_feed - text);
    const int32_t content_end = feed > i && text[feed - 1] == '\r' ? feed - 1 : feed;
    int32_t copy = content_end - i;
    if (copy > HEADER_VALUE_CAPACITY - 1 - kept)
        copy = HEADER_VALUE_CAPACITY - 1 - kept;
    memcpy(area + kept, text + i, size_t(copy));
    const int32_t n = kept + copy;
    area[n] = '\0';
    *used = n;
    i = feed + 1;
    *cursor = i;
    return (i < length && is_blank(text[i])) ? 2 : 1;
}

namespace {

// header_find_fields, with the byte count of each value found in used_of[i] (a value can hold
// NUL bytes of the text).
int find_fields(char (*values)[HEADER_VALUE_CAPACITY], int *found, int32_t *used_of,
                const char *const *names, int count, const char *text, int32_t length,
                int32_t start)
{
    if (length < 0)
        length = 0;
    int found_count = 0;
    for (int i = 0; i < count; i++)
        found[i] = 0;
    int32_t cursor = start < 0 ? 0 : start;
    char name_area[HEADER_NAME_CAPACITY];
    char value_area[HEADER_VALUE_CAPACITY];
    while (found_count < count && cursor < length && !at_empty_line(text, length, cursor)) {
        if (!header_read_name(name_area, &cursor, text, length) ||
            !is_wanted(name_area, names, found, count)) {
            // A field no one asked for is passed over without reading its value.
            if (!skip_field(&cursor, text, length))
                break;
            continue;
        }
        int32_t used = 0;
        int r;
        do {
            r = header_read_value(value_area, &used, &cursor, text, length);
        } while (r == 2);
        if (r == 0)
            break;
        for (int i = 0; i < count; i++) {
            if (!found[i] && names_equal(name_area, names[i])) {
                memcpy(values[i], value_area, static_cast<size_t>(used) + 1);
                used_of[i] = used;
                found[i] = 1;
                found_count++;
            }
        }
    }
    return found_count;
}

} // namespace

int header_find_fields(char (*values)[HEADER_VALUE_CAPACITY], int *found, const char *const *names,
                       int count, const char *text, int32_t length, int32_t start)
{
    int32_t used_of[HEADER_FIELDS_MAX];
    if (count > HEADER_FIELDS_MAX)
        count = HEADER_FIELDS_MAX;
    return find_fields(values, found, used_of, names, count, text, length, start);
}

int header_find_field(char *out, const char *name, const char *text, int32_t length, int32_t start)
{
    char value[1][HEADER_VALUE_CAPACITY];
    int found = 0;
    int32_t used = 0;
    if (find_fields(value, &found, &used, &name, 1, text, length, start) == 0)
        return 0;
    memcpy(out, value[0], static_cast<size_t>(used) + 1);
    return 1;
}

int32_t header_body_offset(const char *text, int32_t length)
{
    const size_t size = length < 0 ? 0 : static_cast<size_t>(length);
    size_t offset = find_after(text, size, "\r\n\r\n", 4);
    if (offset == 0)
        offset = find_after(text, size, "\n\n", 2);
    return offset == 0 ? -1 : static_cast<int32_t>(offset);
}
