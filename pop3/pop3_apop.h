// SPDX-License-Identifier: GPL-3.0-or-later
// APOP (RFC 1939, section 7): the greeting's timestamp and the digest that proves the password
// without sending it. No Qt here.
#pragma once

#include <cstddef>

// Room for an MD5 digest as 32 lower-case hex digits and the NUL.
constexpr size_t POP3_APOP_DIGEST_SIZE = 33;

// Finds the timestamp "<...>" in the greeting `line` (`length` bytes, CR LF may be there):
// from the first '<' to the first '>' after it, holding only visible ASCII characters and an
// '@' (RFC 1939: the form of a message id). Puts it, brackets included, into `out` (room for
// `size` bytes) and returns 1; returns 0 with `out` "" when there is none or it does not fit.
int pop3_apop_timestamp(const char *line, size_t length, char *out, size_t size);

// The hex MD5 of `timestamp` followed by `password` into `digest`. 1, or 0 when the digest
// could not be computed (then `digest` is "").
[[nodiscard]] int pop3_apop_digest(const char *timestamp, const char *password,
                                   char (&digest)[POP3_APOP_DIGEST_SIZE]);
