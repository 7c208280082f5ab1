// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in: which way to log in, chosen from what the server offers, and the exchange of
// each way: USER and PASS, APOP (RFC 1939), and AUTH (RFC 5034) with the SASL mechanisms
// SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, PLAIN and LOGIN (GNU SASL computes their responses),
// SCRAM with channel binding (-PLUS) over TLS where the server offers it,
// and XOAUTH2 and OAUTHBEARER, whose secret is an OAuth2 access token (pop3/pop3_oauth.h).
//
// Automatic takes the strongest way both sides know: SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5,
// APOP (the greeting holds a timestamp), USER/PASS (CAPA lists USER, or the server names no
// SASL mechanism, as an RFC 1939 server), and only over TLS PLAIN, then LOGIN. A fixed way is
// used when the server offers it, or does not say what it offers (CAPA refused); PLAIN and LOGIN
// chosen by the user are sent on any connection; the token
// mechanisms only when chosen. Nothing is sent when no way fits.
//
// Every challenge and response is bounded (POP3_SASL_LINE_MAX bytes, POP3_SASL_ROUNDS_MAX
// challenges): a server that goes past either fails the log-in, and the caller closes the
// connection. The progress and the recorded error show "AUTH <mechanism>", "APOP <user> xxxx"
// and "xxxx" for each response: no password and no response leaves through them. No Qt here.
#pragma once

#include "net/pop3_link.h"
#include "pop3/pop3_capa.h"

#include <cstddef>

// The ways to sign in; the numbers are those kept in the settings file (AccountAuthMethod).
enum Pop3AuthMethod {
    POP3_AUTH_NONE = -1, // a choice that found no way both sides know
    POP3_AUTH_AUTOMATIC = 0,
    POP3_AUTH_SCRAM_SHA_256 = 1,
    POP3_AUTH_SCRAM_SHA_1 = 2,
    POP3_AUTH_CRAM_MD5 = 3,
    POP3_AUTH_APOP = 4,
    POP3_AUTH_USER_PASS = 5,
    POP3_AUTH_PLAIN = 6,
    POP3_AUTH_LOGIN = 7,
    // The secret is an OAuth2 access token; never taken by Automatic.
    POP3_AUTH_XOAUTH2 = 8,
    POP3_AUTH_OAUTHBEARER = 9,
};

// The longest challenge line and the longest response, in bytes without CR LF: far above the
// few hundred bytes the mechanisms here exchange.
constexpr size_t POP3_SASL_LINE_MAX = 4096;
// The most challenges one AUTH may bring; SCRAM, the longest, needs three.
constexpr int POP3_SASL_ROUNDS_MAX = 8;

// Who signs in, and how the account asks for it.
struct Pop3Credentials
{
    const char *user;
    const char *password;
    int method;   // Pop3AuthMethod the account asks for
    int security; // Pop3Security of the connection
};

// The name of `method` as the user sees it ("SCRAM-SHA-256", "USER/PASS", "Automatic"); ""
// for a number that is no method.
[[nodiscard]] const char *pop3_auth_method_name(int method);

// The way to sign in with `credentials` on a server that offers `capabilities` (with the
// greeting's APOP timestamp): one of the methods above, never POP3_AUTH_AUTOMATIC, or
// POP3_AUTH_NONE when none fits.
[[nodiscard]] int pop3_choose_auth(const Pop3Credentials *credentials,
                                   const Pop3Capabilities *capabilities);

// The SASL mechanism to send for `method`: its name, or for SCRAM its -PLUS variant (channel
// binding to the TLS session) when `tls` is set, the server offers it and the library knows it.
[[nodiscard]] const char *pop3_sasl_mechanism(int method, const Pop3Capabilities *capabilities,
                                              bool tls);

// Puts into `out` (room for `size` bytes, always terminated) the sentence that tells which
// ways the server offers and which one was tried (`tried`, or POP3_AUTH_NONE when none fitted).
void pop3_describe_auth(const Pop3Credentials *credentials, const Pop3Capabilities *capabilities,
                        int tried, char *out, size_t size);

// Signs in on the greeted connection `socket` the way pop3_choose_auth picks. 1 when the
// server accepted; 0 otherwise, recorded on the link: NET_ERROR_NO_AUTH_METHOD (nothing sent;
// the detail says what the server offers) when no way fits; NET_ERROR_LOGIN_REFUSED with the
// server's reply for a refusal (for a refused AUTH or APOP without a response code, the detail
// says what the server offers and what was tried); a transfer failure, a bad or oversized
// challenge as the exchange met it. A refused USER sends no PASS.
[[nodiscard]] int pop3_sign_in(int socket, const Pop3Credentials *credentials,
                               const Pop3Capabilities *capabilities, Pop3Link *link);
