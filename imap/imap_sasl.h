// SPDX-License-Identifier: GPL-3.0-or-later
// AUTHENTICATE (RFC 9051 section 6.2.2) with one SASL mechanism, its responses computed by GNU
// SASL (libgsasl), as the POP3 side's AUTH does (pop3/pop3_sasl.h): the challenges come as
// continuation requests, each response goes out alone once its challenge has come, and the
// server's proof must have been checked before its OK is taken. Every challenge is bounded by
// the client's buffer, the rounds by POP3_SASL_ROUNDS_MAX. No Qt here.
#pragma once

#include "imap/imap_client.h"

// 1 when the server accepted. 0 otherwise, recorded on the link: NET_ERROR_NO_AUTH_METHOD when
// the library cannot start the mechanism (nothing sent), NET_ERROR_LOGIN_REFUSED with the
// server's line for a NO or BAD, NET_ERROR_BAD_REPLY for a challenge that cannot be answered,
// too many of them, or an OK before the server's proof; any transfer failure. The progress and
// the recorded command show "AUTHENTICATE <mechanism>" and "xxxx" for each response.
[[nodiscard]] int imap_sasl_authenticate(ImapClient *client, const char *mechanism,
                                         const char *user, const char *password);
