// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/list_output.h"

#include <cstdio>

#include "headers/visible_text.h"

namespace {

// How many messages the status bar's tooltip names per account.
constexpr size_t TOOLTIP_MESSAGES = 5;
// The widest From column of the table, in characters.
constexpr size_t TABLE_FROM_MAX = 28;

// Characters (code points) in a UTF-8 text: a close enough measure of its width.
size_t text_width(const std::string &text)
{
    size_t width = 0;
    for (unsigned char c : text)
        width += (c & 0xC0) != 0x80;
    return width;
}

// The first `width` characters of `text`, with "…" as the last when it had more.
std::string cut_to_width(const std::string &text, size_t width)
{
    if (text_width(text) <= width)
        return text;
    if (width == 0)
        return std::string();
    size_t kept = 0, i = 0;
    for (; i < text.size(); i++) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && kept++ == width - 1)
            break;
    }
    return text.substr(0, i) + "\xE2\x80\xA6";
}

std::string pad_right(const std::string &text, size_t width)
{
    size_t have = text_width(text);
    return have >= width ? text : text + std::string(width - have, ' ');
}

std::string pad_left(const std::string &text, size_t width)
{
    size_t have = text_width(text);
    return have >= width ? text : std::string(width - have, ' ') + text;
}

// A field of the table or of TSV: every text there may come from a sender, a server or the
// settings file, and a terminal obeys what control characters say. Visible text has none of
// them and no line break; its tabs, which would split a TSV record, become blanks.
std::string field(const std::string &text)
{
    std::string out = visible_text(text);
    for (char &c : out) {
        if (c == '\t')
            c = ' ';
    }
    return out;
}

// LIST's size, or "?" when it was not one that fits (MessageEntry keeps 32 bits).
std::string size_text(long size)
{
    return size < 0 ? std::string("?") : std::to_string(size);
}

// `text` with the five characters that Pango markup reads escaped: waybar shows its text and
// tooltip as markup, where a lone "&" breaks the whole module.
std::string pango_escaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string table_of(const std::vector<AccountListing> &listings, int width)
{
    size_t number_width = 1, size_width = 4, from_width = 4;
    for (const AccountListing &listing : listings) {
        for (const ListedMessage &m : listing.messages) {
            number_width = std::max(number_width, std::to_string(m.number).size());
            size_width = std::max(size_width, size_text(m.size).size());
            from_width = std::max(from_width, std::min(text_width(field(m.from)), TABLE_FROM_MAX));
        }
    }
    const size_t date_width = 19;
    const size_t fixed = number_width + size_width + date_width + from_width + 4 * 2;
    size_t subject_width = width > 0 && size_t(width) > fixed + 8 ? size_t(width) - fixed : 0;
    auto line = [&](const std::string &number, const std::string &size, const std::string &date,
                    const std::string &from, const std::string &subject) {
        std::string out = pad_left(number, number_width) + "  " + pad_left(size, size_width) +
                          "  " + pad_right(date, date_width) + "  " +
                          pad_right(cut_to_width(from, from_width), from_width) + "  " +
                          (subject_width > 0 ? cut_to_width(subject, subject_width) : subject);
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out + "\n";
    };
    std::string out;
    bool several = listings.size() > 1;
    for (const AccountListing &listing : listings) {
        if (!listing.ok)
            continue;
        if (several)
            out += (out.empty() ? "" : "\n") + field(listing.account) + "\n";
        if (listing.messages.empty())
            continue;
        out += line("#", "Size", "Date", "From", "Subject");
        for (const ListedMessage &m : listing.messages)
            out += line(std::to_string(m.number), size_text(m.size), field(m.date), field(m.from),
                        field(m.subject));
    }
    return out;
}

std::string tsv_of(const std::vector<AccountListing> &listings)
{
    std::string out;
    for (const AccountListing &listing : listings) {
        for (const ListedMessage &m : listing.messages) {
            out += field(listing.account) + "\t" + std::to_string(m.number) + "\t" +
                   (m.size < 0 ? std::string() : std::to_string(m.size)) + "\t" +
                   field(m.iso_date) + "\t" + field(m.from) + "\t" + field(m.subject) + "\n";
        }
    }
    return out;
}

std::string json_or_null(const std::string &text)
{
    return text.empty() ? std::string("null") : json_string(text);
}

std::string json_of(const std::vector<AccountListing> &listings)
{
    std::string out = "[";
    bool first = true;
    for (const AccountListing &listing : listings) {
        for (const ListedMessage &m : listing.messages) {
            out += first ? "\n" : ",\n";
            first = false;
            out += "  {\"account\": " + json_string(listing.account) +
                   ", \"number\": " + std::to_string(m.number) +
                   ", \"size\": " + (m.size < 0 ? std::string("null") : std::to_string(m.size)) +
                   ", \"date\": " + json_or_null(m.iso_date) +
                   ", \"local_date\": " + json_or_null(m.local_date) +
                   ", \"from\": " + json_string(m.from) +
                   ", \"subject\": " + json_string(m.subject) + "}";
        }
    }
    return out + (first ? "]\n" : "\n]\n");
}

} // namespace

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string format_listings(const std::vector<AccountListing> &listings, ListFormat format,
                            int width)
{
    switch (format) {
    case LIST_FORMAT_TSV:
        return tsv_of(listings);
    case LIST_FORMAT_JSON:
        return json_of(listings);
    case LIST_FORMAT_TABLE:
        break;
    }
    return table_of(listings, width);
}

std::string format_counts(const std::vector<AccountListing> &listings)
{
    if (listings.size() == 1)
        return std::to_string(listings[0].messages.size()) + "\n";
    std::string out;
    for (const AccountListing &listing : listings) {
        if (listing.ok)
            out += field(listing.account) + ": " + std::to_string(listing.messages.size()) + "\n";
    }
    return out;
}

std::string format_waybar(const std::vector<AccountListing> &listings)
{
    size_t total = 0;
    bool failed = false;
    std::string tooltip;
    for (const AccountListing &listing : listings) {
        if (!tooltip.empty())
            tooltip += "\n";
        if (!listing.ok) {
            failed = true;
            tooltip += pango_escaped(field(listing.account) + ": " + field(listing.error));
            continue;
        }
        total += listing.messages.size();
        tooltip +=
            pango_escaped(field(listing.account)) + ": " + std::to_string(listing.messages.size());
        // Cut before escaping, so that no entity is cut in two.
        for (size_t i = 0; i < listing.messages.size() && i < TOOLTIP_MESSAGES; i++) {
            const ListedMessage &m = listing.messages[i];
            tooltip += "\n  " + pango_escaped(cut_to_width(field(m.from), 30)) + " \xE2\x80\x94 " +
                       pango_escaped(cut_to_width(field(m.subject), 50));
        }
    }
    const char *css_class = failed ? "error" : total > 0 ? "new" : "none";
    // The text is a number alone, nothing to escape.
    return "{\"text\": " + json_string(std::to_string(total)) +
           ", \"tooltip\": " + json_string(tooltip) + ", \"class\": " + json_string(css_class) +
           "}\n";
}
