// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3_reply.h"

#include "base/decimal.h"
#include "base/text_helpers.h"
#include "net/transport.h"
#include "pop3/tokenizer.h"

#include <cstring>

namespace {

const char LINE_END[] = "\r\n";
const char TEXT_END[] = "\r\n.\r\n";
const char EMPTY_TEXT[] = ".\r\n";

int find_line_end(const char *data, size_t length, void *)
{
    return int(find_after(data, length, LINE_END, 2));
}

// The text starts right after the status line, so a text with no lines has no CR LF before its
// dot line: that one is recognised at the start of the buffer.
int find_text_end(const char *data, size_t length, void *)
{
    if (length >= 3 && memcmp(data, EMPTY_TEXT, 3) == 0)
        return 3;
    return int(find_after(data, length, TEXT_END, 5));
}

} // namespace

int pop3_is_ok_token(const char *token)
{
    // RFC 1939 allows "+OK" with nothing after it; then the line end is part of the token.
    return token && (strcmp(token, "+OK") == 0 || strcmp(token, "+OK\r\n") == 0);
}

int pop3_receive_line(int socket, char *buffer, size_t size)
{
    return net_recv_until(socket, buffer, size, find_line_end, nullptr);
}

int pop3_read_status(int socket, char *buffer, size_t size)
{
    if (!pop3_receive_line(socket, buffer, size))
        return 0;
    return pop3_is_ok_token(next_token(buffer, " "));
}

int pop3_read_body(int socket, char *buffer, size_t size)
{
    return net_recv_until(socket, buffer, size, find_text_end, nullptr);
}

int pop3_parse_stat(long *count, long *total_size, const char *line)
{
    if (pop3_parse_counts(count, total_size, line) && *count >= 0 &&
        *count <= POP3_STAT_COUNT_MAX && *total_size >= 0)
        return 1;
    *count = 0;
    *total_size = 0;
    return 0;
}

int pop3_parse_counts(long *first, long *second, const char *line)
{
    *first = 0;
    *second = 0;
    if (!pop3_is_ok_token(next_token(line, " ")))
        return 0;
    if (const char *token = next_token(nullptr, " ")) {
        *first = decimal_saturating(token);
        if ((token = next_token(nullptr, " ")))
            *second = decimal_saturating(token);
    }
    return 1;
}
