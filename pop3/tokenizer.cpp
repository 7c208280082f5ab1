// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/tokenizer.h"

#include "base/char_class.h"
#include "base/text_helpers.h"

#include <cstring>

namespace {

// One state per thread: a background check reads its replies while the window lists.
thread_local char text_copy[TOKEN_TEXT_MAX + 1];
thread_local char token[TOKEN_TEXT_MAX + 1];
// Index in text_copy where the next call starts. Thread storage begins zeroed, so asking to go on
// before any text was given finds an empty text and returns null.
thread_local size_t position = 0;

// The quoted token at `position` (on its opening quote).
size_t read_quoted(size_t at, size_t &stored)
{
    // The opening character is remembered, so the other kind of quote is ordinary text inside.
    char quote = text_copy[at++];
    // For 'it''s' the doubled quote is stored once, giving it's. A missing closing quote ends the
    // token at the end of the text.
    while (text_copy[at] != '\0' && stored < TOKEN_TEXT_MAX) {
        if (text_copy[at] == quote) {
            if (text_copy[at + 1] != quote)
                break;
            at++; // a doubled quote stands for one
        }
        token[stored++] = text_copy[at++];
    }
    if (text_copy[at] == quote)
        at++;
    return at;
}

size_t read_number(size_t at, size_t &stored)
{
    while (is_digit(text_copy[at]) && stored < TOKEN_TEXT_MAX)
        token[stored++] = text_copy[at++];
    // Skips one character, whatever it is: after "12 345" the next token starts at the 3. The NUL
    // is not skipped, so the position never passes the end.
    if (text_copy[at] != '\0')
        at++;
    return at;
}

size_t read_word(size_t at, size_t &stored, const char *delimiters)
{
    while (text_copy[at] != '\0' && stored < TOKEN_TEXT_MAX &&
           strchr(delimiters, text_copy[at]) == nullptr)
        token[stored++] = text_copy[at++];
    if (text_copy[at] != '\0')
        at++;
    return at;
}

} // namespace

const char *next_token(const char *text, const char *delimiters)
{
    if (text) {
        copy_bounded(text_copy, text, TOKEN_TEXT_MAX);
        position = 0;
    }
    size_t at = position;
    if (text_copy[at] == '\0')
        return nullptr;
    while (is_space(text_copy[at]))
        at++;

    size_t stored = 0;
    char c = text_copy[at];
    // Quotes and digits are tested before words, so `delimiters` matters only for words. With " ",
    // "+OK 3 120" gives "+OK", "3" and "120".
    if (c == '\'' || c == '"')
        at = read_quoted(at, stored);
    else if (is_digit(c))
        at = read_number(at, stored);
    else
        at = read_word(at, stored, delimiters);
    token[stored] = '\0';
    position = at;
    return token;
}
