// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an IMAP session: connecting and securing the connection as the account says, the
// greeting, STARTTLS (RFC 9051 section 6.2.1), signing in, and opening a folder read-only.
//
// The security modes are those of POP3 (Pop3ConnectOptions): TLS from the first byte (port 993),
// STARTTLS after the plaintext greeting (port 143, no fall back to plaintext), or none. What the
// server offered before TLS is forgotten once TLS is up and asked again. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imap/imap_client.h"
#include "pop3/pop3.h"
#include "pop3/pop3_auth.h"

// The standard ports.
constexpr int IMAP_PORT = 143;
constexpr int IMAPS_PORT = 993;

// Connects to `host`, secures the connection as `options` say and reads the greeting and the
// server's capabilities. The client (its buffer `buffer_size` bytes), or null with the failure
// recorded on the link (the socket closed): a refused greeting (BYE) as
// NET_ERROR_GREETING_REFUSED, STARTTLS not offered or refused as NET_ERROR_STARTTLS_UNAVAILABLE,
// a certificate refused as net_tls_start records it. *preauthenticated says whether the server
// greeted with PREAUTH (then no sign-in is needed).
[[nodiscard]] ImapClient *imap_connect_secured(const char *host, int port,
                                               const Pop3ConnectOptions *options,
                                               size_t buffer_size, bool *preauthenticated,
                                               Pop3Link *link);

// Signs in with `credentials`. Automatic takes the strongest SASL mechanism both sides know
// (AUTHENTICATE SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5), else LOGIN with quoted user name and
// password, unless the server says LOGINDISABLED: then AUTHENTICATE PLAIN over TLS only. A
// fixed method uses that mechanism (USER/PASS is LOGIN); APOP is POP3's alone. 1 when the server
// accepted; 0 otherwise, recorded on the link: NET_ERROR_NO_AUTH_METHOD (nothing sent) when no
// way fits, NET_ERROR_LOGIN_REFUSED with the server's line (its response code, such as
// [AUTHENTICATIONFAILED] or [UNAVAILABLE], in it) for a refusal.
[[nodiscard]] int imap_log_in(ImapClient *client, const Pop3Credentials *credentials);

// What EXAMINE or SELECT told of a folder.
struct ImapFolderState
{
    long exists;          // the messages it holds
    uint32_t uidvalidity; // 0 when the server gave none
    uint32_t uidnext;     // 0 when the server gave none
};

// Opens `folder` read-only (EXAMINE). 1 with `state` filled; 0 when refused
// (NET_ERROR_COMMAND_REFUSED with the server's line) or failed.
[[nodiscard]] int imap_examine(ImapClient *client, const char *folder, ImapFolderState *state);

// Sends LOGOUT and reads up to its tagged answer; 1 on OK. The socket stays open.
int imap_logout(ImapClient *client);
