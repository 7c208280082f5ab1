// SPDX-License-Identifier: GPL-3.0-or-later
#include "headers/visible_text.h"

namespace {

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

void append_utf8(std::string *out, uint32_t c)
{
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

// The code point of the UTF-8 sequence at text[*at], and *at moved past it; an invalid,
// overlong or cut sequence is one U+FFFD for its first byte only.
uint32_t next_code_point(const std::string &text, size_t *at)
{
    const auto lead = static_cast<unsigned char>(text[*at]);
    size_t extra = 0;
    uint32_t c = lead;
    uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07, least = 0x10000;
    } else if (lead >= 0x80) {
        ++*at;
        return REPLACEMENT_CHARACTER;
    }
    if (extra > text.size() - *at - 1) {
        ++*at;
        return REPLACEMENT_CHARACTER;
    }
    for (size_t i = 1; i <= extra; i++) {
        const auto byte = static_cast<unsigned char>(text[*at + i]);
        if ((byte & 0xC0) != 0x80) {
            ++*at;
            return REPLACEMENT_CHARACTER;
        }
        c = (c << 6) | (byte & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++*at;
        return REPLACEMENT_CHARACTER;
    }
    *at += extra + 1;
    return c;
}

} // namespace

VisibleKind visible_kind(uint32_t c)
{
    if (c == '\t')
        return VISIBLE_KEEP;
    if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029)
        return VISIBLE_BLANK;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return VISIBLE_REPLACE;
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x180E: // Mongolian vowel separator
    case 0x200B: // zero width space
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0xFEFF: // zero width no-break space
        return VISIBLE_REPLACE;
    default:
        break;
    }
    if ((c >= 0x202A && c <= 0x202E) || // embeddings, overrides, pop
        (c >= 0x2060 && c <= 0x206F) || // word joiner, invisible operators, isolates, and the
                                        // deprecated shaping controls
        (c >= 0xFFF9 && c <= 0xFFFB) || // interlinear annotation
        (c >= 0xE0000 && c <= 0xE007F)) // tag characters
        return VISIBLE_REPLACE;
    return VISIBLE_KEEP;
}

std::string visible_text(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const uint32_t c = next_code_point(text, &at);
        switch (visible_kind(c)) {
        case VISIBLE_BLANK:
            out += ' ';
            break;
        case VISIBLE_REPLACE:
            append_utf8(&out, REPLACEMENT_CHARACTER);
            break;
        case VISIBLE_KEEP:
            append_utf8(&out, c);
            break;
        }
    }
    return out;
}
