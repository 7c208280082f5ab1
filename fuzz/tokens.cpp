// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the reply tokenizer and the STAT/LIST number parser with arbitrary status lines.
//
// The input's first byte picks the delimiter set; the rest is the line, cut at its first NUL as
// a received line would be by the status reader. Checked: a line the parser refuses leaves both
// numbers 0; the tokenizer ends after at most one token per character of its 255-character copy,
// and no token is longer than 255 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pop3/pop3_reply.h"
#include "pop3/tokenizer.h"

namespace {

const char *const DELIMITER_SETS[] = {" ", " \t", ",;:", "", "\r\n"};

void check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *delimiters =
        DELIMITER_SETS[data[0] % (sizeof DELIMITER_SETS / sizeof *DELIMITER_SETS)];
    std::string line(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *text = line.c_str();

    long first = -7, second = -7;
    int parsed = pop3_parse_counts(&first, &second, text);
    check(parsed == 0 || parsed == 1);
    if (!parsed)
        check(first == 0 && second == 0);

    // One token per character at most, plus the empty one after trailing white space.
    int tokens = 0;
    for (const char *token = next_token(text, delimiters); token;
         token = next_token(nullptr, delimiters)) {
        check(strlen(token) <= size_t(TOKEN_TEXT_MAX));
        check(++tokens <= TOKEN_TEXT_MAX + 1);
    }
    return 0;
}
