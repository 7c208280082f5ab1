// SPDX-License-Identifier: GPL-3.0-or-later
// AUTH (RFC 5034) with one SASL mechanism, its responses computed by GNU SASL (libgsasl), the
// base64 of the challenges and responses included. No Qt here.
#pragma once

#include "net/pop3_link.h"

// 1 when the SASL library can act as the client of `mechanism` ("SCRAM-SHA-256", ...).
[[nodiscard]] int pop3_sasl_supported(const char *mechanism);

// Sends "AUTH mechanism" and answers each "+ challenge" until the server says "+OK" (1) or
// anything else (0). No initial response is sent, and each response goes out alone once its
// challenge has come, so nothing follows the last one in the same write. Fails, recorded on
// the link, for: "-ERR" (NET_ERROR_LOGIN_REFUSED with the reply); a challenge line longer than
// POP3_SASL_LINE_MAX, more than POP3_SASL_ROUNDS_MAX challenges, one the mechanism cannot
// answer, a response past POP3_SASL_LINE_MAX, or "+OK" before the mechanism has checked the
// server's proof (NET_ERROR_BAD_REPLY); any transfer failure. The caller closes the connection
// after a failure: the exchange may have been left half-way. A -PLUS mechanism is bound to
// the TLS session of `socket` (net_tls_channel_binding); without TLS it cannot start.
[[nodiscard]] int pop3_sasl_auth(int socket, const char *mechanism, const char *user,
                                 const char *password, Pop3Link *link);
