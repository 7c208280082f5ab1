// SPDX-License-Identifier: GPL-3.0-or-later
#include "headers/mime_body.h"

#include <cstring>

#include <gmime/gmime.h>

#include "headers/display_text.h"
#include "headers/html_text.h"

namespace {

// The most bytes of a character that a cut can leave unfinished, less one.
constexpr size_t CUT_CHARACTER_MAX = 3;

// What the walk through the parts found: the first text part of each kind, the file names.
struct PartsFound
{
    // Both pointers are borrowed from the parsed message and hold only until mime_readable_body
    // unrefs it.
    GMimePart *plain = nullptr;
    GMimePart *html = nullptr;
    // Each entry begins with its own line break; mime_readable_body counts on that when it joins
    // the list to the text.
    std::string attachments;
};

bool is_attachment(GMimeObject *object)
{
    const char *disposition = g_mime_object_get_disposition(object);
    return disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
}

// Called by g_mime_message_foreach for each object of the message; containers such as multiparts
// are passed over. The name is listed before the attachment test, so an attachment is listed but
// not chosen as text, while a named inline text part can be both.
void look_at_part(GMimeObject * /*parent*/, GMimeObject *object, gpointer data)
{
    auto *found = static_cast<PartsFound *>(data);
    if (!GMIME_IS_PART(object))
        return;
    GMimePart *part = GMIME_PART(object);
    if (const char *name = g_mime_part_get_filename(part)) {
        found->attachments += "\n[Attachment: ";
        found->attachments += display_raw_text(name, strlen(name));
        found->attachments += "]";
    }
    if (is_attachment(object))
        return;
    GMimeContentType *type = g_mime_object_get_content_type(object);
    if (found->plain == nullptr && g_mime_content_type_is_type(type, "text", "plain"))
        found->plain = part;
    else if (found->html == nullptr && g_mime_content_type_is_type(type, "text", "html"))
        found->html = part;
}

// The part's content with its transfer encoding undone.
std::string decoded_content(GMimePart *part)
{
    std::string out;
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (content == nullptr)
        return out;
    GMimeStream *stream = g_mime_stream_mem_new();
    if (g_mime_data_wrapper_write_to_stream(content, stream) >= 0) {
        // The byte array belongs to the stream, so the bytes are copied out before the unref
        // below. When the write fails, the result stays empty.
        GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
        out.assign(reinterpret_cast<const char *>(bytes->data), bytes->len);
    }
    g_object_unref(stream);
    return out;
}

// The length of `content` without a UTF-8 character that the cut of the message left
// unfinished at its end.
size_t without_cut_character(const std::string &content)
{
    const char *end = nullptr;
    // On failure `end` is at the first invalid byte, so content[valid] below is in range; empty
    // content validates and returns here.
    if (g_utf8_validate_len(content.data(), content.size(), &end))
        return content.size();
    const size_t valid = static_cast<size_t>(end - content.data());
    const size_t rest = content.size() - valid;
    const auto lead = static_cast<unsigned char>(content[valid]);
    // The lead byte tells how long the character should be. Text ending in E2 82 gives needed 3
    // and rest 2, so both bytes go; a stray 0x93 gives 0 and the content stays whole.
    const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (needed == 0 || rest >= needed)
        return content.size();
    // A byte other than a continuation byte after the lead rules out a cut character: a final E9
    // 74 is kept for display_raw_text to read.
    for (size_t i = valid + 1; i < content.size(); i++) {
        if ((static_cast<unsigned char>(content[i]) & 0xC0) != 0x80)
            return content.size();
    }
    return valid;
}

bool charset_is(const char *charset, const char *name)
{
    return g_ascii_strcasecmp(charset, name) == 0;
}

// The content in UTF-8: converted from the part's character set where it names one that is
// known, otherwise read as display_raw_text reads bytes.
std::string content_as_utf8(GMimePart *part, const std::string &content)
{
    const char *charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    if (charset == nullptr || charset_is(charset, "utf-8") || charset_is(charset, "utf8"))
        return display_raw_text(content.data(), without_cut_character(content));
    // Done before the lookup of known sets, so the replacement name is the one checked and opened.
    if (charset_is(charset, "us-ascii") || charset_is(charset, "iso-8859-1") ||
        charset_is(charset, "latin1"))
        charset = "windows-1252";
    if (!display_charset_known(charset))
        return display_raw_text(content.data(), content.size());
    iconv_t converter = g_mime_iconv_open("UTF-8", charset);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return display_raw_text(content.data(), content.size());
    // A cut message may end inside a multibyte character (a base64 line ends anywhere): the
    // conversion is tried again without the last one to three bytes.
    char *converted = nullptr;
    // Ten bytes are tried at lengths 10, 9, 8 and 7, until one converts. `drop` stays below the
    // size, so zero bytes are never tried and empty content falls through to display_raw_text.
    for (size_t drop = 0;
         converted == nullptr && drop <= CUT_CHARACTER_MAX && drop < content.size(); drop++)
        converted = g_mime_iconv_strndup(converter, content.data(), content.size() - drop);
    g_mime_iconv_close(converter);
    if (converted == nullptr)
        return display_raw_text(content.data(), content.size());
    std::string out = display_raw_text(converted, strlen(converted));
    g_free(converted);
    return out;
}

// LF line ends, no line breaks or blanks at the end.
std::string tidy_lines(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        // CR LF and a lone CR each become one LF: "a\r\rb\r\n" gives "a\n\nb\n", and the loop
        // below then takes off the last LF.
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                i++;
        } else {
            out += text[i];
        }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out;
}

// The caller owns the returned message and has to unref it.
GMimeMessage *parse_message(const std::string &message)
{
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(message.data(), message.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeParserOptions *options = g_mime_parser_options_new();
    g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    GMimeMessage *parsed = g_mime_parser_construct_message(parser, options);
    g_mime_parser_options_free(options);
    g_object_unref(parser);
    g_object_unref(stream);
    return parsed;
}

} // namespace

std::string mime_unstuff_body(const char *reply_body, size_t length)
{
    std::string out;
    if (reply_body == nullptr)
        return out;
    size_t i = 0;
    while (i < length) {
        const char *newline = static_cast<const char *>(memchr(reply_body + i, '\n', length - i));
        const size_t next = newline ? static_cast<size_t>(newline - reply_body) + 1 : length;
        // The length without the line end serves only the test for the lone dot; the append below
        // runs up to `next` and takes the line end along, so "..a\r\n" is stored as ".a\r\n".
        size_t line_length = next - i;
        if (newline)
            line_length--;
        // Also done for a last line without LF, so a final ".\r" still closes the text.
        if (line_length > 0 && reply_body[i + line_length - 1] == '\r')
            line_length--;
        if (line_length == 1 && reply_body[i] == '.')
            break;
        const size_t skip = reply_body[i] == '.' ? 1 : 0;
        out.append(reply_body + i + skip, next - i - skip);
        i = next;
    }
    return out;
}

MimeBodyState mime_readable_body(const char *fields, size_t fields_length, const char *reply_body,
                                 size_t body_length, std::string *out)
{
    out->clear();
    const std::string body = mime_unstuff_body(reply_body, body_length);
    if (body.empty())
        return MIME_BODY_NO_LINES;
    std::string message;
    // Stops at the first NUL, so `fields_length` may be larger than the text itself.
    if (fields != nullptr)
        message.assign(fields, strnlen(fields, fields_length));
    // An empty line has to part header and body: "A: b" becomes "A: b\r\n\r\n" before the body.
    // Without fields the message begins with that empty line, so no body line is taken for a
    // header field.
    if (!message.empty() && message.back() != '\n')
        message += "\r\n";
    message += "\r\n";
    message += body;

    GMimeMessage *parsed = parse_message(message);
    if (parsed == nullptr) {
        *out = tidy_lines(display_raw_text(body.data(), body.size()));
        return MIME_BODY_TEXT;
    }
    PartsFound found;
    g_mime_message_foreach(parsed, look_at_part, &found);
    MimeBodyState state = MIME_BODY_NO_TEXT;
    if (found.plain != nullptr) {
        *out = tidy_lines(content_as_utf8(found.plain, decoded_content(found.plain)));
        // Set even when the part decodes to nothing, so `*out` can be empty in this state.
        state = MIME_BODY_TEXT;
    } else if (found.html != nullptr) {
        const std::string html = content_as_utf8(found.html, decoded_content(found.html));
        *out = tidy_lines(html_to_text(html.data(), html.size()));
        state = MIME_BODY_TEXT;
    }
    // The first entry's own line break is dropped when there is no text; otherwise one more is
    // added for an empty line between. "Hi" with a.pdf gives "Hi\n\n[Attachment: a.pdf]". The
    // state is left alone, so names without text still return MIME_BODY_NO_TEXT.
    if (!found.attachments.empty())
        *out += out->empty() ? found.attachments.substr(1) : "\n" + found.attachments;
    g_object_unref(parsed);
    return state;
}
