// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the header parser (header_find_field, header_body_offset) and the filling of a message
// table entry from a TOP reply, which runs both and the date parser on what a server sent.
//
// The input is the reply text. The parser gets it in a heap block of exactly its length, with
// nothing after it, so a read at or past the length is caught; the entry gets it with the NUL
// after it that the listing guarantees. Checked: a search that fails leaves the output area
// untouched, a found value is NUL-terminated inside its 250 bytes, the body offset lies just past
// a line end inside the text, and the entry's texts are no longer than their limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "headers/header_date.h"
#include "headers/header_fields.h"
#include "session/message_entry.h"

namespace {

const char *const NAMES[] = {"Date", "From", "Subject", "",
                             "X-A-Field-Name-Of-Forty-Nine-Characters-Exactly-"};

void check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x7fffffff)
        return 0;
    const int32_t length = int32_t(size);
    std::vector<char> text(data, data + size); // no NUL after the last byte
    const char *bytes = text.empty() ? nullptr : text.data();
    static const char empty = 0;
    if (!bytes)
        bytes = &empty;

    for (const char *name : NAMES) {
        std::vector<char> out(HEADER_VALUE_CAPACITY, '\x5a');
        if (header_find_field(out.data(), name, bytes, length, 0))
            check(memchr(out.data(), '\0', out.size()) != nullptr);
        else
            for (char c : out)
                check(c == '\x5a');
    }

    const int32_t body = header_body_offset(bytes, length);
    check(body == -1 || (body >= 2 && body <= length && bytes[body - 1] == '\n'));

    std::vector<char> reply(data, data + size);
    reply.push_back('\0');
    MessageEntry entry{};
    entry_fill_from_headers(&entry, reply.data(), length);
    check(!entry.from || strlen(entry.from) < size_t(HEADER_VALUE_CAPACITY));
    check(!entry.subject || strlen(entry.subject) < size_t(HEADER_VALUE_CAPACITY));
    check(!entry.text || strlen(entry.text) <= size);
    char shown[DATE_LIST_TEXT_SIZE];
    check(date_format_list(&entry.date, shown, sizeof shown) < int(sizeof shown));
    entry_release_texts(&entry);
    return 0;
}
