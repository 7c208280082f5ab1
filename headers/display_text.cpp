// SPDX-License-Identifier: GPL-3.0-or-later
#include "headers/display_text.h"

#include "base/char_class.h"
#include "headers/visible_text.h"

#include <cstring>
#include <vector>

#include <gmime/gmime.h>
#include <iconv.h>

namespace {

// windows-1252's characters for the bytes 0x80 to 0x9F; 0 marks the unassigned ones, which
// stay the C1 control of the same number. Every other byte is the Latin-1 character.
constexpr uint16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

void append_utf8(std::string *out, uint32_t c)
{
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

uint32_t cp1252_char(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0 && CP1252_HIGH[byte - 0x80] != 0)
        return CP1252_HIGH[byte - 0x80];
    return byte;
}

// Whether `length` bytes are valid UTF-8, NUL bytes allowed (GLib's check stops at them).
bool is_utf8(const char *bytes, size_t length)
{
    size_t start = 0;
    while (start < length) {
        const void *nul = memchr(bytes + start, '\0', length - start);
        const size_t end =
            nul ? static_cast<size_t>(static_cast<const char *>(nul) - bytes) : length;
        if (!g_utf8_validate_len(bytes + start, end - start, nullptr))
            return false;
        start = end + 1;
    }
    return true;
}

// The parser options of one call: loose RFC 2047 reading (words inside words and quoted
// strings); raw 8-bit text GMime meets is read as UTF-8, else windows-1252. Words in an unknown
// character set never reach GMime (unknown_charsets_relabelled).
GMimeParserOptions *display_options()
{
    static const char *fallback[] = {"utf-8", "windows-1252", nullptr};
    GMimeParserOptions *options = g_mime_parser_options_new();
    g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_fallback_charsets(options, fallback);
    return options;
}

// Folding line breaks become blanks, so that the decoder sees one line.
std::string unfolded(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        out += (c == '\r' || c == '\n') ? ' ' : c;
    return out;
}

// GMime's result as a string, freed; "" for null.
std::string take_gmime_text(char *text)
{
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The bytes of a B word's payload, appended to `*out` as Q text (every byte but letters and
// digits as =XX). False when the payload holds a byte that base64 does not use.
bool base64_as_q(const char *payload, size_t length, std::string *out)
{
    static const char HEX[] = "0123456789ABCDEF";
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < length; i++) {
        if (payload[i] == '=') {
            count = 0; // padding ends the quantum
            continue;
        }
        const int value = base64_value(payload[i]);
        if (value < 0)
            return false;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            const auto byte = static_cast<unsigned char>((bits >> count) & 0xFF);
            if (is_ascii_letter(static_cast<char>(byte)) || is_digit(static_cast<char>(byte))) {
                *out += static_cast<char>(byte);
            } else {
                *out += '=';
                *out += HEX[byte >> 4];
                *out += HEX[byte & 0xF];
            }
        }
    }
    return true;
}

// Every well-formed B word rewritten as the Q word of the same bytes. GMime joins the payloads
// of adjacent words before it decodes them, which is right for a character split across two
// words, but a B word's padding ("==") then ends the joined base64 and the words after it are
// lost. Q payloads join safely.
std::string b_words_as_q(const std::string &value)
{
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        const size_t start = value.find("=?", i);
        if (start == std::string::npos)
            break;
        const size_t charset_end = value.find('?', start + 2);
        const bool b_word = charset_end != std::string::npos && charset_end > start + 2 &&
                            charset_end + 2 < value.size() &&
                            (value[charset_end + 1] == 'B' || value[charset_end + 1] == 'b') &&
                            value[charset_end + 2] == '?';
        const size_t end = b_word ? value.find("?=", charset_end + 3) : std::string::npos;
        std::string q_word;
        if (end != std::string::npos) {
            q_word = value.substr(start, charset_end - start) + "?Q?";
            if (!base64_as_q(value.data() + charset_end + 3, end - charset_end - 3, &q_word))
                q_word.clear();
        }
        if (q_word.empty()) {
            out.append(value, i, start + 2 - i);
            i = start + 2;
            continue;
        }
        out.append(value, i, start - i);
        out += q_word + "?=";
        i = end + 2;
    }
    out.append(value, i, std::string::npos);
    return out;
}

int hex_value(char c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes a Q payload stands for, appended to `*out`; a broken "=" escape stays as it is.
void q_bytes(const char *payload, size_t length, std::string *out)
{
    for (size_t i = 0; i < length; i++) {
        const int high = i + 2 < length && payload[i] == '=' ? hex_value(payload[i + 1]) : -1;
        const int low = high >= 0 ? hex_value(payload[i + 2]) : -1;
        if (low >= 0) {
            *out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            *out += payload[i] == '_' ? ' ' : payload[i];
        }
    }
}

// One well-formed Q word of a value: where it starts and ends, its character set (the RFC 2231
// language tag left off) and where its payload lies.
struct QWord
{
    size_t start, end, payload, payload_end;
    std::string charset;
};

bool next_q_word(const std::string &value, size_t from, QWord *word)
{
    for (size_t start = value.find("=?", from); start != std::string::npos;
         start = value.find("=?", start + 2)) {
        const size_t charset_end = value.find('?', start + 2);
        if (charset_end == std::string::npos || charset_end == start + 2 ||
            charset_end + 2 >= value.size() || (value[charset_end + 1] | 0x20) != 'q' ||
            value[charset_end + 2] != '?')
            continue;
        const size_t payload_end = value.find("?=", charset_end + 3);
        if (payload_end == std::string::npos)
            return false;
        const std::string label = value.substr(start + 2, charset_end - start - 2);
        *word = {start, payload_end + 2, charset_end + 3, payload_end,
                 label.substr(0, label.find('*'))};
        return true;
    }
    return false;
}

// Every Q word in a character set that this system's iconv does not know relabelled as UTF-8
// when its bytes are UTF-8, else as windows-1252: left to GMime, such a word would be read in
// the character set of the user's locale, so the same mail would show differently under cron
// or a bare login (LANG unset) than on the desktop. Adjacent words of the same unknown set are
// judged together, since a character may be split across them.
std::string unknown_charsets_relabelled(const std::string &value)
{
    std::string out;
    size_t copied = 0;
    QWord word;
    size_t from = 0;
    while (next_q_word(value, from, &word)) {
        if (display_charset_known(word.charset.c_str())) {
            from = word.end;
            continue;
        }
        std::vector<QWord> run{word};
        std::string bytes;
        q_bytes(value.data() + word.payload, word.payload_end - word.payload, &bytes);
        QWord next;
        while (next_q_word(value, run.back().end, &next) &&
               g_ascii_strcasecmp(next.charset.c_str(), word.charset.c_str()) == 0 &&
               value.find_first_not_of(" \t", run.back().end) == next.start) {
            q_bytes(value.data() + next.payload, next.payload_end - next.payload, &bytes);
            run.push_back(next);
        }
        const char *label = is_utf8(bytes.data(), bytes.size()) ? "utf-8" : "windows-1252";
        for (const QWord &each : run) {
            out.append(value, copied, each.start - copied);
            out += std::string("=?") + label + "?Q?";
            out.append(value, each.payload, each.end - each.payload);
            copied = each.end;
        }
        from = run.back().end;
    }
    out.append(value, copied, std::string::npos);
    return out;
}

std::string decode_with(GMimeParserOptions *options, const std::string &utf8_value)
{
    const std::string value = unknown_charsets_relabelled(b_words_as_q(utf8_value));
    return take_gmime_text(g_mime_utils_header_decode_text(options, value.c_str()));
}

void append_address(std::string *out, InternetAddress *address);

void append_list(std::string *out, InternetAddressList *list)
{
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; i++) {
        if (i > 0)
            *out += ", ";
        append_address(out, internet_address_list_get_address(list, i));
    }
}

void append_address(std::string *out, InternetAddress *address)
{
    const char *name = internet_address_get_name(address);
    const bool has_name = name != nullptr && name[0] != '\0';
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
        if (has_name)
            *out += name;
        *out += ": ";
        append_list(out, internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
        *out += ";";
        return;
    }
    const char *mail = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    const bool has_mail = mail != nullptr && mail[0] != '\0';
    // "a@b <a@b>", as some senders write it, shows the address once.
    if (has_name && has_mail && g_ascii_strcasecmp(name, mail) == 0) {
        *out += mail;
        return;
    }
    if (has_name)
        *out += name;
    if (has_name && has_mail)
        *out += " ";
    if (has_mail)
        *out += has_name ? std::string("<") + mail + ">" : std::string(mail);
}

} // namespace

void display_init()
{
    static bool done = false;
    if (done)
        return;
    g_mime_init();
    done = true;
}

// Through iconv itself: GMime's g_mime_iconv_open gives a converter from the locale's
// character set for a name that iconv does not know.
bool display_charset_known(const char *charset)
{
    iconv_t converter = iconv_open("UTF-8", g_mime_charset_iconv_name(charset));
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(converter);
    return true;
}

std::string display_raw_text(const char *bytes, size_t length)
{
    std::string out;
    if (bytes == nullptr)
        return out;
    const bool utf8 = is_utf8(bytes, length);
    out.reserve(length);
    for (size_t i = 0; i < length; i++) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0)
            append_utf8(&out, REPLACEMENT_CHARACTER);
        else if (byte < 0x80 || utf8)
            out += static_cast<char>(byte);
        else
            append_utf8(&out, cp1252_char(byte));
    }
    return out;
}

std::string display_header_text(const char *value, size_t length)
{
    if (value == nullptr)
        return std::string();
    GMimeParserOptions *options = display_options();
    std::string out = decode_with(options, unfolded(display_raw_text(value, length)));
    g_mime_parser_options_free(options);
    return visible_text(out);
}

std::string display_address_text(const char *value, size_t length)
{
    if (value == nullptr)
        return std::string();
    const std::string text = unfolded(display_raw_text(value, length));
    GMimeParserOptions *options = display_options();
    std::string out;
    if (InternetAddressList *list = internet_address_list_parse(options, text.c_str())) {
        append_list(&out, list);
        g_object_unref(list);
    }
    if (out.empty())
        out = decode_with(options, text);
    g_mime_parser_options_free(options);
    return visible_text(out);
}

bool display_date_moment(const char *value, size_t length, int64_t *seconds)
{
    if (value == nullptr)
        return false;
    const std::string text = unfolded(std::string(value, strnlen(value, length)));
    GDateTime *moment = g_mime_utils_header_decode_date(text.c_str());
    if (moment == nullptr)
        return false;
    *seconds = g_date_time_to_unix(moment);
    g_date_time_unref(moment);
    return true;
}

namespace {

std::string iso_text(GDateTime *moment)
{
    gchar *text = g_date_time_format(moment, "%Y-%m-%dT%H:%M:%S%:z");
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

} // namespace

bool display_date_iso(const char *value, size_t length, std::string *sender, std::string *local)
{
    if (value == nullptr)
        return false;
    const std::string text = unfolded(std::string(value, strnlen(value, length)));
    GDateTime *moment = g_mime_utils_header_decode_date(text.c_str());
    if (moment == nullptr)
        return false;
    GDateTime *here = g_date_time_to_local(moment);
    *sender = iso_text(moment);
    *local = here != nullptr ? iso_text(here) : std::string();
    if (here != nullptr)
        g_date_time_unref(here);
    g_date_time_unref(moment);
    return true;
}
