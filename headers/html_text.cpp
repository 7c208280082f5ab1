// SPDX-License-Identifier: GPL-3.0-or-later
#include "headers/html_text.h"

#include "base/char_class.h"

#include <cstdint>
#include <cstring>

namespace {

struct NamedReference
{
    const char *name;
    uint32_t code;
};

constexpr NamedReference NAMED_REFERENCES[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"euro", 0x20AC},  {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bull", 0x2022},  {"middot", 0xB7},  {"laquo", 0xAB},   {"raquo", 0xBB},
    {"auml", 0xE4},    {"ouml", 0xF6},    {"uuml", 0xFC},    {"Auml", 0xC4},    {"Ouml", 0xD6},
    {"Uuml", 0xDC},    {"szlig", 0xDF},   {"eacute", 0xE9},  {"egrave", 0xE8},  {"agrave", 0xE0},
    {"ccedil", 0xE7},  {"trade", 0x2122}};

// Elements whose content is not shown.
constexpr const char *HIDDEN_ELEMENTS[] = {"head", "script", "style", "title"};
// Elements that end a line where they start or end.
constexpr const char *LINE_ELEMENTS[] = {"br", "li", "tr", "dt", "dd"};
// Elements that stand apart as a block: an empty line before and after.
constexpr const char *BLOCK_ELEMENTS[] = {"p",  "div", "h1",    "h2",         "h3",  "h4", "h5",
                                          "h6", "hr",  "table", "blockquote", "pre", "ul", "ol"};

// Longest character reference name or number looked at.
constexpr size_t REFERENCE_LIMIT = 10;

// HTML's white space: the C locale's without the vertical tab.
bool is_html_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

template <size_t N>
bool is_one_of(const std::string &name, const char *const (&names)[N])
{
    for (const char *candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

void append_utf8(std::string *out, uint32_t c)
{
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text being built: blanks are held back until a word follows, line breaks are counted
// until text follows, so that runs collapse and nothing trails.
struct TextBuilder
{
    std::string out;
    bool blank_pending = false;
    int breaks_pending = 0; // 1: a line ends; 2: an empty line follows

    void text(const char *bytes, size_t length)
    {
        if (length == 0)
            return;
        if (!out.empty()) {
            if (breaks_pending > 0)
                out.append(static_cast<size_t>(breaks_pending), '\n');
            else if (blank_pending)
                out += ' ';
        }
        breaks_pending = 0;
        blank_pending = false;
        out.append(bytes, length);
    }
    void blank()
    {
        blank_pending = true;
    }
    void line_break(int count)
    {
        if (count > breaks_pending)
            breaks_pending = count;
    }
};

// Reads a character reference at html[i] == '&'. Returns its length and sets `*code`, or 0.
size_t read_reference(const char *html, size_t length, size_t i, uint32_t *code)
{
    size_t end = i + 1;
    while (end < length && end - i <= REFERENCE_LIMIT + 2 && html[end] != ';')
        end++;
    if (end >= length || html[end] != ';' || end == i + 1)
        return 0;
    const std::string body(html + i + 1, end - i - 1);
    if (body[0] == '#') {
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const size_t first = hex ? 2 : 1;
        if (first >= body.size())
            return 0;
        uint32_t value = 0;
        for (size_t k = first; k < body.size(); k++) {
            const char c = ascii_lower(body[k]);
            uint32_t digit;
            if (is_digit(c))
                digit = static_cast<uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<uint32_t>(c - 'a' + 10);
            else
                return 0;
            value = value * (hex ? 16 : 10) + digit;
            if (value > 0x10FFFF)
                value = 0x110000; // stays out of range, shown as U+FFFD
        }
        *code = value;
        return end - i + 1;
    }
    for (const NamedReference &reference : NAMED_REFERENCES) {
        if (body == reference.name) {
            *code = reference.code;
            return end - i + 1;
        }
    }
    return 0;
}

// Whether the '<' at `i` opens a tag, a closing tag, a comment or a declaration; a '<' before
// anything else ("a < b") is text, as browsers show it.
bool starts_tag(const char *html, size_t length, size_t i)
{
    if (i + 1 >= length)
        return true; // a text cut just after '<': nothing to show
    const char next = ascii_lower(html[i + 1]);
    return (next >= 'a' && next <= 'z') || next == '/' || next == '!' || next == '?';
}

// The lower-case name of the tag at html[i] == '<' and whether it closes; i past the name.
std::string tag_name(const char *html, size_t length, size_t i, bool *closing)
{
    size_t k = i + 1;
    *closing = k < length && html[k] == '/';
    if (*closing)
        k++;
    std::string name;
    while (k < length && !is_html_space(html[k]) && html[k] != '>' && html[k] != '/')
        name += ascii_lower(html[k++]);
    return name;
}

// The index just past the '>' that ends the tag at `i`, quoted attribute values passed over;
// `length` when the text ends first.
size_t tag_end(const char *html, size_t length, size_t i)
{
    char quote = 0;
    for (size_t k = i + 1; k < length; k++) {
        if (quote != 0) {
            if (html[k] == quote)
                quote = 0;
        } else if (html[k] == '"' || html[k] == '\'') {
            quote = html[k];
        } else if (html[k] == '>') {
            return k + 1;
        }
    }
    return length;
}

// The index of the closing tag of `name` from `i` on (case ignored), or `length`.
size_t find_closing(const char *html, size_t length, size_t i, const std::string &name)
{
    for (size_t k = i; k + 1 < length; k++) {
        if (html[k] != '<' || html[k + 1] != '/')
            continue;
        bool closing = false;
        if (tag_name(html, length, k, &closing) == name)
            return k;
    }
    return length;
}

} // namespace

std::string html_to_text(const char *html, size_t length)
{
    TextBuilder built;
    if (html == nullptr)
        return built.out;
    bool preformatted = false;
    size_t i = 0;
    while (i < length) {
        const char c = html[i];
        if (c == '<' && i + 3 < length && memcmp(html + i, "<!--", 4) == 0) {
            const char *end =
                static_cast<const char *>(memmem(html + i + 4, length - i - 4, "-->", 3));
            i = end ? static_cast<size_t>(end - html) + 3 : length;
        } else if (c == '<' && !starts_tag(html, length, i)) {
            built.text("<", 1);
            i++;
        } else if (c == '<') {
            bool closing = false;
            const std::string name = tag_name(html, length, i, &closing);
            i = tag_end(html, length, i);
            if (name.empty() || name[0] == '!' || name[0] == '?')
                continue;
            if (!closing && is_one_of(name, HIDDEN_ELEMENTS)) {
                i = tag_end(html, length, find_closing(html, length, i, name));
            } else if (is_one_of(name, BLOCK_ELEMENTS)) {
                built.line_break(2);
                if (name == "pre")
                    preformatted = !closing;
            } else if (is_one_of(name, LINE_ELEMENTS)) {
                built.line_break(1);
                if (name == "li" && !closing) {
                    built.text("-", 1);
                    built.blank();
                }
            } else if (name == "td" || name == "th") {
                built.blank();
            }
        } else if (c == '&') {
            uint32_t code = 0;
            const size_t used = read_reference(html, length, i, &code);
            if (used == 0) {
                built.text("&", 1);
                i++;
                continue;
            }
            std::string character;
            append_utf8(&character, code == 0xA0 ? ' ' : code);
            built.text(character.data(), character.size());
            i += used;
        } else if (is_html_space(c)) {
            if (preformatted && c == '\n')
                built.line_break(1);
            else
                built.blank();
            i++;
        } else {
            size_t end = i;
            while (end < length && html[end] != '<' && html[end] != '&' &&
                   !is_html_space(html[end]))
                end++;
            built.text(html + i, end - i);
            i = end;
        }
    }
    return built.out;
}
