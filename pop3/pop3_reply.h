// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and judging POP3 replies: the status line, the multi-line text, and the numbers of
// STAT and LIST.
//
// A status line is read up to and including its first CR LF and judged by its first token:
// success exactly when that token is "+OK" (followed by a blank, or by the line end alone). A
// multi-line text is read up to and including the line that holds a single dot, and is kept
// as received: the terminator stays at its end and dot-stuffed lines keep both dots. The
// readers take nothing from the socket beyond the reply they read. Results are 1 or 0.
#pragma once

#include <cstddef>

// Reads one status line into `buffer` (at most size - 1 bytes, NUL-terminated). 1 when its
// first token is "+OK"; 0 for "-ERR", any other text, a line that does not fit, a receive
// error, a closed connection or a cancelled wait.
[[nodiscard]] int pop3_read_status(int socket, char *buffer, size_t size);

// Reads one line, through its CR LF, into `buffer` (at most size - 1 bytes, NUL-terminated).
// 1 when the whole line came; 0 as net_recv_until fails (the buffer's bytes are then not a
// text).
[[nodiscard]] int pop3_receive_line(int socket, char *buffer, size_t size);

// Reads the multi-line text that follows a successful status line into `buffer` from its start,
// through ".\r\n" (a text with no lines is the dot line alone). 1 when the terminator came
// within size - 1 bytes, else 0 (also on a receive error, a closed connection or a cancel).
[[nodiscard]] int pop3_read_body(int socket, char *buffer, size_t size);

// Parses a status line "+OK n m": sets *first and *second to 0, then, when the first token is
// "+OK", to the decimal values of the second and third tokens (when present; a token that does
// not start with digits gives 0). 1 when the first token is "+OK", else 0. Uses next_token.
int pop3_parse_counts(long *first, long *second, const char *line);

// The most messages a STAT count may give; a larger one is a server's fault, not a mailbox.
constexpr long POP3_STAT_COUNT_MAX = 100000000;

// Parses STAT's status line "+OK count size" as pop3_parse_counts does. 1 when the first token
// is "+OK" and both values are sound (0 .. POP3_STAT_COUNT_MAX messages, a size of 0 or more);
// else 0, with both values 0.
[[nodiscard]] int pop3_parse_stat(long *count, long *total_size, const char *line);

// 1 when `token`, the first token of a status line, means success: "+OK", or "+OK" with the
// line end that the tokenizer leaves on the last word of a line.
[[nodiscard]] int pop3_is_ok_token(const char *token);
