// SPDX-License-Identifier: GPL-3.0-or-later
#include "headers/readable_message.h"

#include <cstring>

#include "headers/display_text.h"
#include "headers/header_fields.h"

namespace {

using Decoder = std::string (*)(const char *, size_t);

void append_heading(std::string *out, const char *label, const char *value, Decoder decode)
{
    // A null value leaves out the whole line, label included.
    if (value == nullptr)
        return;
    out->append(label).append(": ").append(decode(value, strlen(value))).append("\n");
}

// The value of the field `name` among `fields`, or null when it is not there.
const char *field_value(char (&area)[HEADER_VALUE_CAPACITY], const char *name, const char *fields)
{
    if (fields == nullptr)
        return nullptr;
    const auto length = static_cast<int32_t>(strlen(fields));
    return header_find_field(area, name, fields, length, 0) ? area : nullptr;
}

} // namespace

std::string readable_message(const char *from, const char *subject, const char *fields,
                             const char *reply_body, MimeBodyState *state)
{
    std::string out;
    char value[HEADER_VALUE_CAPACITY];
    append_heading(&out, "From", from, display_address_text);
    // `value` serves both To and Date: append_heading copies the decoded text into `out` before
    // the next lookup overwrites the area.
    append_heading(&out, "To", field_value(value, "To", fields), display_address_text);
    append_heading(&out, "Date", field_value(value, "Date", fields), display_header_text);
    append_heading(&out, "Subject", subject, display_header_text);
    // This empty line is added even when no heading was written, so the result begins with it in
    // that case.
    out += "\n";
    // `fields` serves twice: searched above for To and Date, and here as the header that describes
    // the body's structure. A null text is passed with length 0, because strlen must not be given
    // null.
    std::string body;
    *state = mime_readable_body(fields, fields ? strlen(fields) : 0, reply_body,
                                reply_body ? strlen(reply_body) : 0, &body);
    return out + body;
}
