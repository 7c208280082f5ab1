// SPDX-License-Identifier: GPL-3.0-or-later
// AUTH (RFC 5034) with an OAuth2 access token: XOAUTH2 (Google's) and OAUTHBEARER (RFC 7628).
// GNU SASL 2.2 knows neither as a client, and both are one message of fixed form, so they are
// written out here. No Qt here.
#pragma once

#include "net/pop3_link.h"

#include <cstddef>

enum Pop3TokenMechanism {
    POP3_TOKEN_XOAUTH2,
    POP3_TOKEN_OAUTHBEARER,
};

// Puts into `out` (room `size`) the mechanism's message for `user` and `token`, before base64:
// the length, or 0 when it does not fit or the user or token holds a byte the form cannot
// carry (a control character, in OAUTHBEARER's user also none of its escapes' bytes).
[[nodiscard]] size_t pop3_token_message(int mechanism, const char *user, const char *token,
                                        char *out, size_t size);

// Sends "AUTH <mechanism>", answers the server's empty challenge with the message, and reads
// the verdict: 1 for "+OK". A refused token comes as a challenge holding the server's JSON
// reason; it is answered as the mechanism says (an empty line, or the byte 0x01) and the
// "-ERR" that follows is recorded as NET_ERROR_LOGIN_REFUSED, the reason's status in the
// detail (also beside a response code). Other failures are recorded as pop3_sasl_auth records
// them. The response is shown as "xxxx". The caller closes the connection after a failure.
[[nodiscard]] int pop3_token_auth(int socket, int mechanism, const char *user, const char *token,
                                  Pop3Link *link);
