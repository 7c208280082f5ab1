#include "headers/display_text.h"

#include <cstring>

#include <gmime/gmime.h>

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

// The parser options of one call: loose RFC 2047 reading (words inside words and quoted
// strings); an encoded word in an unknown character set is read as UTF-8, else windows-1252.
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

std::string decode_with(GMimeParserOptions *options, const std::string &utf8_value)
{
    return take_gmime_text(g_mime_utils_header_decode_text(options, utf8_value.c_str()));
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

std::string display_raw_text(const char *bytes, size_t length)
{
    std::string out;
    if (bytes == nullptr)
        return out;
    const bool utf8 = g_utf8_validate_len(bytes, length, nullptr);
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
    return out;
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
    return out;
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
