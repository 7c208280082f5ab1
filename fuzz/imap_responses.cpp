// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the IMAP response framer and parser.
//
// Input: byte 0 picks the chunk size the framer is offered bytes in (1 to 64, or all at once),
// byte 1 the largest literal it takes; the rest is the stream. Checked: the framer finds the same
// end however the bytes arrive, never past them; the parser's items lie within the response,
// each list's members within the list; every item's text reads within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "imap/imap_response.h"

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

int frame(const std::string &stream, size_t literal_max, size_t step, bool *refused)
{
    ImapFramer framer = imap_framer(literal_max);
    for (size_t length = 0;;) {
        length = length + step < stream.size() ? length + step : stream.size();
        const int end = imap_find_response_end(stream.data(), length, &framer);
        check(end >= 0 && size_t(end) <= length);
        if (end > 0 || length == stream.size()) {
            *refused = framer.refused;
            return end;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t step = data[0] < 192 ? 1 + data[0] % 64 : size;
    const size_t literal_max = size_t(data[1]) * 16;
    const std::string stream(reinterpret_cast<const char *>(data + 2), size - 2);

    bool refused_whole = false;
    bool refused = false;
    const int whole = frame(stream, literal_max, stream.size() + 1, &refused_whole);
    const int end = frame(stream, literal_max, step, &refused);
    check(end == whole && refused == refused_whole);
    if (end <= 0 || refused)
        return 0;

    static auto response = std::make_unique<ImapResponse>();
    if (!imap_parse_response(stream.data(), size_t(end), response.get()))
        return 0;
    const ImapResponse &r = *response;
    check(r.count >= 0 && r.count <= IMAP_ITEMS_MAX);
    check(r.name.start + r.name.length <= size_t(end));
    check(r.text.start + r.text.length <= size_t(end));
    for (int32_t i = 0; i < r.count; i++) {
        const ImapItem &item = r.items[i];
        check(item.start + uint64_t(item.length) <= size_t(end) - 2);
        if (item.kind == IMAP_ITEM_LIST) {
            check(item.end > i && item.end <= r.count);
            for (int32_t m = i + 1; m < item.end; m++)
                check(r.items[m].start >= item.start &&
                      r.items[m].start + uint64_t(r.items[m].length) <=
                          item.start + uint64_t(item.length));
        } else {
            check(item.end == i + 1);
        }
        char small[4];
        char value[64];
        const long a = imap_item_text(&r, &item, small, sizeof small);
        const long b = imap_item_text(&r, &item, value, sizeof value);
        check(a < long(sizeof small) && b < long(sizeof value));
        check(a < 0 || a == b);
        (void)imap_item_number(&r, &item);
    }
    return 0;
}
