// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the display decoding (header texts, addresses, dates), the readable text of a body and
// HTML as plain text: the texts a server sends, decoded where they are shown.
//
// The first byte picks the function, the rest is its input: a value, or for a body the header
// lines and the reply body split at the first empty line. Checked: every text result is valid
// UTF-8 without NUL bytes, whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>

#include "headers/display_text.h"
#include "headers/html_text.h"
#include "headers/mime_body.h"

namespace {

void check_text(const std::string &text)
{
    if (text.find('\0') != std::string::npos || !g_utf8_validate(text.data(), text.size(), nullptr))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    display_init();
    const char *text = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;
    switch (data[0] % 5) {
    case 0:
        check_text(display_header_text(text, length));
        break;
    case 1:
        check_text(display_address_text(text, length));
        break;
    case 2: {
        int64_t seconds = 0;
        (void)display_date_moment(text, length, &seconds);
        break;
    }
    case 3: {
        const std::string input(text, length);
        const size_t split = input.find("\n\n");
        const std::string fields = split == std::string::npos ? "" : input.substr(0, split + 1);
        const std::string body = split == std::string::npos ? input : input.substr(split + 2);
        std::string shown;
        (void)mime_readable_body(fields.data(), fields.size(), body.data(), body.size(), &shown);
        check_text(shown);
        break;
    }
    default: {
        // html_to_text takes UTF-8: give it what the body reader would.
        const std::string html = display_raw_text(text, length);
        check_text(html_to_text(html.data(), html.size()));
        break;
    }
    }
    return 0;
}
