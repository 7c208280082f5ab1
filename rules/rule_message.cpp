// SPDX-License-Identifier: GPL-3.0-or-later
#include "rules/rule_message.h"

#include <strings.h>

namespace {

// The end of the line at `at`: the offset of its CR LF or LF, or `length`.
int32_t line_end(const char *text, int32_t length, int32_t at)
{
    int32_t newline = at;
    while (newline < length && text[newline] != '\n')
        newline++;
    // "ab\r\n" gives 2, the offset of the CR. Testing newline > at keeps the look back inside this
    // line, so a line that is only LF is never compared with the byte before it.
    if (newline < length && newline > at && text[newline - 1] == '\r')
        return newline - 1;
    return newline;
}

int32_t next_line(const char *text, int32_t length, int32_t at)
{
    // May start on the CR that line_end returned; it still stops just after the LF.
    while (at < length && text[at] != '\n')
        at++;
    return at < length ? at + 1 : length;
}

} // namespace

// Makes one pass over the header lines: each either extends the last field, starts a new one or is
// dropped. The text is copied into the fields, so the caller's buffer is not needed afterwards.
RuleMessage::RuleMessage(const char *text, int32_t length, int64_t size) : size_(size)
{
    int32_t at = 0;
    while (at < length) {
        const int32_t end = line_end(text, length, at);
        if (end == at)
            break; // the blank line: the body follows
        const char first = text[at];
        // A line starting with a blank continues the field above. It is appended with that blank
        // but without the line break, so "Subject: a" followed by " b" becomes "a b".
        if ((first == ' ' || first == '\t') && !fields_.empty()) {
            fields_.back().value.append(text + at, static_cast<size_t>(end - at));
        } else {
            int32_t colon = at;
            while (colon < end && text[colon] != ':')
                colon++;
            // A line without a colon is no field and is skipped, without ending the header block.
            if (colon < end) {
                int32_t value = colon + 1;
                while (value < end && (text[value] == ' ' || text[value] == '\t'))
                    value++;
                fields_.push_back({std::string(text + at, static_cast<size_t>(colon - at)),
                                   std::string(text + value, static_cast<size_t>(end - value))});
            }
        }
        at = next_line(text, length, at);
    }
}

std::vector<std::string> RuleMessage::raw_values(const std::string &name) const
{
    std::vector<std::string> out;
    for (const Field &field : fields_) {
        // Comparing the sizes first also rules out a name with a NUL inside, at which strcasecmp
        // would stop and report a match.
        if (field.name.size() == name.size() && strcasecmp(field.name.c_str(), name.c_str()) == 0)
            out.push_back(field.value);
    }
    return out;
}

// The result is made on the first call and kept. The optional tells "not asked yet" from "asked,
// but no sender", so a message without one is not parsed again. Only the first From field counts.
const DisplayAddress &RuleMessage::sender()
{
    if (!sender_) {
        const std::vector<std::string> values = raw_values("From");
        std::vector<DisplayAddress> parts;
        if (!values.empty())
            parts = display_address_parts(values[0].data(), values[0].size());
        sender_ = parts.empty() ? DisplayAddress{} : parts[0];
    }
    return *sender_;
}

const std::vector<DisplayAddress> &RuleMessage::recipients(bool cc)
{
    std::optional<std::vector<DisplayAddress>> &cached = cc ? cc_ : to_;
    if (!cached) {
        // Set to an empty list first, so that a message without such a field also counts as done.
        // Several To or Cc fields are joined into one list in their order.
        cached.emplace();
        for (const std::string &value : raw_values(cc ? "Cc" : "To")) {
            std::vector<DisplayAddress> parts = display_address_parts(value.data(), value.size());
            cached->insert(cached->end(), parts.begin(), parts.end());
        }
    }
    return *cached;
}

// Cached like the sender. Only the first Subject field is decoded; any further ones are reachable
// through raw_values alone.
const std::string &RuleMessage::subject()
{
    if (!subject_) {
        const std::vector<std::string> values = raw_values("Subject");
        subject_ = values.empty() ? std::string()
                                  : display_header_text(values[0].data(), values[0].size());
    }
    return *subject_;
}
