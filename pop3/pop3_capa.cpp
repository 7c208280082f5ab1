// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3_capa.h"

#include "base/alloc.h"
#include "base/text_helpers.h"
#include "pop3/pop3.h"
#include "pop3/pop3_reply.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

const char CAPA_LINE[] = "CAPA\r\n";

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The length of the word at `line` (up to a blank or the line's end).
size_t word_length(const char *line, size_t length)
{
    size_t n = 0;
    while (n < length && !is_blank(line[n]))
        n++;
    return n;
}

bool word_is(const char *word, size_t length, const char *name)
{
    return length == strlen(name) && strncasecmp(word, name, length) == 0;
}

// Copies the arguments of a capability line (after its name and the blanks that follow) into
// `out`, cut to its room.
void copy_arguments(const char *line, size_t length, size_t name_length, char *out)
{
    size_t from = name_length;
    while (from < length && is_blank(line[from]))
        from++;
    size_t n = length - from;
    if (n > POP3_CAPA_TEXT_SIZE - 1)
        n = POP3_CAPA_TEXT_SIZE - 1;
    memcpy(out, line + from, n);
    out[n] = '\0';
}

void parse_line(const char *line, size_t length, Pop3Capabilities *capabilities)
{
    const size_t name = word_length(line, length);
    struct Flag
    {
        const char *name;
        uint8_t *flag;
    };
    const Flag flags[] = {
        {"STLS", &capabilities->stls}, {"PIPELINING", &capabilities->pipelining},
        {"UIDL", &capabilities->uidl}, {"TOP", &capabilities->top},
        {"USER", &capabilities->user}, {"RESP-CODES", &capabilities->resp_codes},
    };
    for (const Flag &f : flags) {
        if (word_is(line, name, f.name)) {
            *f.flag = 1;
            return;
        }
    }
    if (word_is(line, name, "SASL"))
        copy_arguments(line, length, name, capabilities->sasl);
    else if (word_is(line, name, "IMPLEMENTATION"))
        copy_arguments(line, length, name, capabilities->implementation);
}

} // namespace

void pop3_parse_capabilities(const char *text, size_t length, Pop3Capabilities *capabilities)
{
    capabilities->answered = 1;
    size_t at = 0;
    while (at < length) {
        const char *line = text + at;
        const char *lf = static_cast<const char *>(memchr(line, '\n', length - at));
        size_t line_length = lf ? size_t(lf - line) : length - at;
        at += line_length + (lf ? 1 : 0);
        if (line_length > 0 && line[line_length - 1] == '\r')
            line_length--;
        // The dot line ends the list (a dot-stuffed line cannot name a capability).
        if (line_length == 1 && line[0] == '.')
            break;
        parse_line(line, line_length, capabilities);
    }
}

int pop3_capa(int socket, Pop3Link *link, Pop3Capabilities *capabilities)
{
    memset(capabilities, 0, sizeof *capabilities);
    if (pop3_send_command(socket, link, CAPA_LINE) < 0) {
        net_record_error(link, NET_ERROR_SEND, nullptr);
        return 0;
    }
    auto *reply = static_cast<char *>(alloc_or_exit(POP3_CAPA_REPLY_SIZE));
    memset(reply, 0, POP3_CAPA_REPLY_SIZE);
    int result = 1;
    if (pop3_read_status(socket, reply, POP3_CAPA_REPLY_SIZE)) {
        if (pop3_read_body(socket, reply, POP3_CAPA_REPLY_SIZE))
            pop3_parse_capabilities(reply, strlen(reply), capabilities);
        else
            result = 0;
    } else if (!strstr(reply, "\r\n")) {
        // No whole status line: the connection broke, the wait was cancelled or the line does
        // not fit. A whole line that is not "+OK" is a refusal: no capabilities.
        result = 0;
    }
    if (!result) {
        pop3_record_wait_failure(socket, link);
        net_record_error(link, reply[0] ? NET_ERROR_BAD_REPLY : NET_ERROR_CLOSED, nullptr);
    }
    free(reply);
    return result;
}
