// SPDX-License-Identifier: GPL-3.0-or-later
#include "imap/imap_response.h"

#include <cstring>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Independent of the locale, so that keywords compare the same under every user setting.
char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The literal a line announces at its end ("{n}", "{n+}" or "~{n}" just before its CR LF, at
// `line_end`), looking no further back than `line_start`. -1 when the line announces none, -2
// when the number does not fit 18 digits.
long long announced_literal(const char *data, size_t line_start, size_t line_end)
{
    // Looks only at the end of the line: for "BODY[] {12}" it steps back over the brace and the
    // digits to the '{' and gives 12. "{}" has no digits and announces nothing.
    if (line_end <= line_start || data[line_end - 1] != '}')
        return -1;
    size_t at = line_end - 1;
    if (at > line_start && data[at - 1] == '+')
        at--;
    size_t digits_end = at;
    while (at > line_start && is_digit(data[at - 1]))
        at--;
    if (at == digits_end || at == line_start || data[at - 1] != '{')
        return -1;
    // Eighteen digits always fit a long long, so the sum below cannot overflow. Leading zeros
    // count as digits too.
    if (digits_end - at > 18)
        return -2;
    long long n = 0;
    for (size_t i = at; i < digits_end; i++)
        n = n * 10 + (data[i] - '0');
    return n;
}

// The cursor the parse functions share. `at` only moves forward and never passes `end`. After a
// false result it stays where the parse stopped, and the whole response is given up.
struct Parser
{
    const char *data;
    size_t end; // the content's end: the response's CR LF
    size_t at;
    ImapResponse *out;
};

bool add_item(Parser *p, int kind, size_t start, size_t length)
{
    ImapResponse *out = p->out;
    if (out->count >= IMAP_ITEMS_MAX)
        return false;
    ImapItem &item = out->items[out->count];
    item.kind = kind;
    item.start = uint32_t(start);
    item.length = uint32_t(length);
    out->count++;
    // Index + 1 is final for everything but a list, whose `end` parse_items sets again once the
    // members are in.
    item.end = out->count;
    return true;
}

bool atom_char(char c)
{
    // Unsigned, so that bytes from 0x80 up count as atom characters instead of comparing as
    // negative. A backslash is allowed, which makes flags such as \Seen atoms.
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f && c != '(' && c != ')' && c != '{' && c != '"' && c != ']';
}

// An atom, with any bracketed section in it taken whole ("BODY[HEADER.FIELDS (A B)]<0>").
bool parse_atom(Parser *p)
{
    const size_t start = p->at;
    int brackets = 0;
    while (p->at < p->end) {
        const char c = p->data[p->at];
        if (c == '[') {
            brackets++;
        } else if (c == ']') {
            // A ']' with no '[' of its own belongs to the response code around the atom: in
            // "[UIDNEXT 5]" the atom is "5".
            if (brackets == 0)
                break;
            brackets--;
        } else if (brackets > 0) {
            // Inside brackets blanks, quotes and parentheses are taken as they come, but not a
            // line break, so a section cannot contain a literal.
            if (c == '\r' || c == '\n')
                return false;
        } else if (!atom_char(c)) {
            break;
        }
        p->at++;
    }
    // Refusing an empty atom also keeps parse_items from looping on a byte that can start no item,
    // such as a stray CR.
    if (brackets > 0 || p->at == start)
        return false;
    return add_item(p, IMAP_ITEM_ATOM, start, p->at - start);
}

bool parse_quoted(Parser *p)
{
    const size_t start = ++p->at;
    while (p->at < p->end) {
        const char c = p->data[p->at];
        if (c == '"')
            break;
        if (c == '\r' || c == '\n')
            return false;
        // Steps onto the escaped character, and the step below passes it, so an escaped quote does
        // not end the string. The backslash stays in the item and imap_item_text removes it.
        if (c == '\\' && ++p->at >= p->end)
            return false;
        p->at++;
    }
    if (p->at >= p->end)
        return false;
    const size_t length = p->at - start;
    p->at++;
    return add_item(p, IMAP_ITEM_QUOTED, start, length);
}

bool parse_literal(Parser *p)
{
    if (p->data[p->at] == '~')
        p->at++;
    if (p->at >= p->end || p->data[p->at] != '{')
        return false;
    p->at++;
    long long n = 0;
    const size_t digits = p->at;
    // Stops after 18 digits. A 19th then fails the test for the closing brace, in line with the
    // limit in announced_literal.
    while (p->at < p->end && is_digit(p->data[p->at]) && p->at - digits < 18)
        n = n * 10 + (p->data[p->at++] - '0');
    if (p->at == digits)
        return false;
    if (p->at < p->end && p->data[p->at] == '+')
        p->at++;
    if (p->end - p->at < 3 || memcmp(p->data + p->at, "}\r\n", 3) != 0)
        return false;
    p->at += 3;
    // The bytes must lie before the final CR LF. Comparing with what is left, not adding to `at`,
    // avoids an overflow. A length of 0 is valid and gives an empty item.
    if (static_cast<unsigned long long>(n) > p->end - p->at)
        return false;
    const size_t start = p->at;
    p->at += size_t(n);
    return add_item(p, IMAP_ITEM_LITERAL, start, size_t(n));
}

// Items up to the end, or up to the ']' of a response code (`in_code`), or up to the ')' of a
// list (depth above 0).
bool parse_items(Parser *p, int depth, bool in_code)
{
    // A closing ')' or ']' is left unread for the caller to check and step over. Blanks are
    // skipped but not required, so adjacent lists such as "(a)(b)" parse.
    while (p->at < p->end) {
        const char c = p->data[p->at];
        if (c == ' ') {
            p->at++;
            continue;
        }
        if (c == ')')
            return depth > 0;
        if (c == ']')
            return in_code && depth == 0;
        bool ok;
        if (c == '(') {
            // Bounds the recursion, and with it the stack a server's reply can use.
            if (depth + 1 > IMAP_DEPTH_MAX)
                return false;
            const int32_t index = p->out->count;
            if (!add_item(p, IMAP_ITEM_LIST, ++p->at, 0))
                return false;
            ok = parse_items(p, depth + 1, in_code) && p->at < p->end && p->data[p->at] == ')';
            if (ok) {
                // Filled in only now that the members are stored. "(a (b c)) d" gives the outer
                // list at 0, a at 1, the inner list at 2, b at 3, c at 4 and d at 5, and both
                // lists have `end` 5.
                ImapItem &list = p->out->items[index];
                list.length = uint32_t(p->at - list.start);
                list.end = p->out->count;
                p->at++;
            }
        } else if (c == '"') {
            ok = parse_quoted(p);
        } else if (c == '{' || (c == '~' && p->at + 1 < p->end && p->data[p->at + 1] == '{')) {
            ok = parse_literal(p);
        } else {
            ok = parse_atom(p);
        }
        if (!ok)
            return false;
    }
    // Running out of bytes is fine only at the top level; an open list or response code is
    // malformed.
    return depth == 0 && !in_code;
}

// A run of atom characters as a span (the tag, the response's name).
ImapSpan take_word(Parser *p)
{
    // Does not fail when no word is there but gives length 0, which callers must test where a word
    // is required.
    const size_t start = p->at;
    while (p->at < p->end && atom_char(p->data[p->at]) && p->data[p->at] != '[')
        p->at++;
    return ImapSpan{uint32_t(start), uint32_t(p->at - start)};
}

bool take_space(Parser *p)
{
    if (p->at < p->end && p->data[p->at] == ' ') {
        p->at++;
        return true;
    }
    return false;
}

bool is_status(const ImapResponse *r, ImapSpan name)
{
    static const char *const statuses[] = {"OK", "NO", "BAD", "BYE", "PREAUTH"};
    for (const char *status : statuses)
        if (imap_span_is(r, name, status))
            return true;
    return false;
}

// A status's "[code args] text" or "text".
bool parse_status_text(Parser *p)
{
    ImapResponse *out = p->out;
    // Only a bracket at the very start opens a code. "[UIDVALIDITY 7] ready" gives that code, one
    // item "7" and the text "ready"; a bracket later on is plain text.
    if (p->at < p->end && p->data[p->at] == '[') {
        p->at++;
        out->code = take_word(p);
        if (out->code.length == 0 || !parse_items(p, 0, true) || p->at >= p->end ||
            p->data[p->at] != ']')
            return false;
        p->at++;
        (void)take_space(p);
    }
    out->text = ImapSpan{uint32_t(p->at), uint32_t(p->end - p->at)};
    return true;
}

} // namespace

ImapFramer imap_framer(size_t literal_max)
{
    return ImapFramer{literal_max, 0, 0, false, 0};
}

int imap_find_response_end(const char *data, size_t length, void *context)
{
    // `data` must begin at the same response on each call, since the framer keeps offsets into it.
    // In "* 1 FETCH (BODY[] {3}" CR LF "abc)" CR LF the first CR is at 21, so the scan goes on at
    // 21 + 2 + 3 = 26 and the end is 29.
    auto *framer = static_cast<ImapFramer *>(context);
    for (;;) {
        const size_t line_start = framer->scanned;
        // `scanned` can lie past `length` while a literal is still arriving; without this test the
        // subtraction below would wrap around.
        if (line_start + 2 > length)
            return 0;
        const void *found = memmem(data + line_start, length - line_start, "\r\n", 2);
        if (found == nullptr)
            return 0;
        const size_t line_end = size_t(static_cast<const char *>(found) - data);
        const long long literal = announced_literal(data, line_start, line_end);
        if (literal == -1) {
            framer->end = line_end + 2;
            return int(framer->end);
        }
        // Also catches -2, the number with too many digits. The count goes up only for a literal
        // of allowed size, and the 17th is refused.
        if (literal < 0 || static_cast<unsigned long long>(literal) > framer->literal_max ||
            ++framer->literals > IMAP_LITERALS_MAX) {
            framer->refused = true;
            framer->end = line_end + 2;
            return int(framer->end);
        }
        // The line goes on after the literal's bytes, whatever they hold.
        framer->scanned = line_end + 2 + size_t(literal);
    }
}

int imap_parse_response(const char *data, size_t length, ImapResponse *out)
{
    // Every field but the item array is reset before the first test, so nothing from the previous
    // response survives a failed parse.
    out->base = data;
    out->kind = 0;
    out->tag = out->name = out->code = out->text = ImapSpan{0, 0};
    out->number = -1;
    out->status = false;
    out->count = 0;
    // Offsets are stored in 32 bits, hence the upper limit. The lower one makes data[0] readable.
    if (length < 2 || length > UINT32_MAX || data[length - 2] != '\r' || data[length - 1] != '\n')
        return 0;
    Parser p{data, length - 2, 0, out};
    if (data[0] == '+') {
        out->kind = IMAP_CONTINUATION;
        p.at = 1;
        (void)take_space(&p);
        out->text = ImapSpan{uint32_t(p.at), uint32_t(p.end - p.at)};
        return 1;
    }
    if (data[0] == '*') {
        out->kind = IMAP_UNTAGGED;
        p.at = 1;
    } else {
        out->kind = IMAP_TAGGED;
        out->tag = take_word(&p);
        if (out->tag.length == 0)
            return 0;
    }
    if (!take_space(&p))
        return 0;
    if (out->kind == IMAP_UNTAGGED && p.at < p.end && is_digit(data[p.at])) {
        long number = 0;
        const size_t digits = p.at;
        // Ten digits hold any 32-bit message number. An eleventh is left standing and fails the
        // test for a blank.
        while (p.at < p.end && is_digit(data[p.at]) && p.at - digits < 10)
            number = number * 10 + (data[p.at++] - '0');
        if (!take_space(&p))
            return 0;
        out->number = number;
    }
    out->name = take_word(&p);
    if (out->name.length == 0)
        return 0;
    // After a number the name is never a status, so "* 3 OK" is read as a data response.
    out->status = out->number == -1 && is_status(out, out->name);
    if (out->kind == IMAP_TAGGED && !out->status)
        return 0;
    if (out->status) {
        // A bare "V1 OK" is accepted, with an empty text.
        if (p.at < p.end && !take_space(&p))
            return 0;
        return parse_status_text(&p) ? 1 : 0;
    }
    if (p.at < p.end && !take_space(&p))
        return 0;
    return parse_items(&p, 0, false) ? 1 : 0;
}

bool imap_span_is(const ImapResponse *response, ImapSpan span, const char *word)
{
    const size_t n = strlen(word);
    // An absent span has length 0 and so matches no word, which lets callers test `code` without
    // asking whether there is one.
    if (span.length != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (ascii_upper(response->base[span.start + i]) != ascii_upper(word[i]))
            return false;
    return true;
}

bool imap_item_is(const ImapResponse *response, const ImapItem *item, const char *word)
{
    // Only an atom can match, so the quoted string "NIL" stays a string and is not taken for the
    // missing value.
    return item->kind == IMAP_ITEM_ATOM &&
           imap_span_is(response, {item->start, item->length}, word);
}

long long imap_item_number(const ImapResponse *response, const ImapItem *item)
{
    // At most 18 digits are read, so the value cannot overflow. Quoted strings and literals give
    // -1 even when they hold digits.
    if (item->kind != IMAP_ITEM_ATOM || item->length == 0 || item->length > 18)
        return -1;
    long long n = 0;
    for (uint32_t i = 0; i < item->length; i++) {
        const char c = response->base[item->start + i];
        if (!is_digit(c))
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

long imap_item_text(const ImapResponse *response, const ImapItem *item, char *out, size_t size)
{
    if (size == 0)
        return -1;
    out[0] = '\0';
    // An empty string returns 0, which tells it apart from NIL.
    if (item->kind == IMAP_ITEM_LIST || imap_item_is(response, item, "NIL"))
        return -1;
    const char *from = response->base + item->start;
    size_t made = 0;
    for (uint32_t i = 0; i < item->length; i++) {
        char c = from[i];
        if (item->kind == IMAP_ITEM_QUOTED && c == '\\' && i + 1 < item->length)
            c = from[++i];
        // One byte is held back for the terminator: with a size of 4, "abc" fits and returns 3,
        // while "abcd" leaves "abc" and returns -1.
        if (made + 1 >= size) {
            out[made] = '\0';
            return -1;
        }
        out[made++] = c;
    }
    out[made] = '\0';
    // A literal may contain NUL bytes, so this length can exceed what strlen finds in `out`.
    return long(made);
}
