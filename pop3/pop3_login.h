// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of opening a session one at a time, for callers that choose how to log in from
// what the server offers: connect and read the greeting and the capabilities, then log in.
#pragma once

#include "net/pop3_link.h"
#include "pop3/pop3.h"
#include "pop3/pop3_auth.h"
#include "pop3/pop3_capa.h"

// Connects and secures the connection as `options` say (pop3_connect_secured: greeting, and
// for STARTTLS the CAPA over TLS), then asks CAPA unless STARTTLS already has. The socket, or -1
// when any step fails (the socket is then closed; the failure is recorded on the link). A
// server that refuses CAPA leaves `capabilities` empty but for the greeting's APOP timestamp.
// The options' own capabilities output is not used.
[[nodiscard]] int pop3_connect_probed(const char *host, int port, const Pop3ConnectOptions *options,
                                      Pop3Capabilities *capabilities, Pop3Link *link);

// USER, then PASS, each waiting for its reply. 1 when both are "+OK"; 0 otherwise (a refused
// USER sends no PASS; a refusal is recorded on the link).
[[nodiscard]] int pop3_login(int socket, const char *user, const char *password, Pop3Link *link);

// Records a refusal of `kind` with the server's status line (its CR LF dropped) as the reply.
void pop3_record_refusal(Pop3Link *link, int kind, const char *status);

struct Pop3Pipeline;

// The log-in on `socket` through its `pipeline` (which must have room for two), for a server
// that offers PIPELINING, the way pop3_sign_in (pop3/pop3_auth.h) chooses. USER/PASS: USER and
// PASS sent together when `capabilities` list USER, else USER alone and PASS only once USER is
// accepted. Any other way: its exchange, one step at a time, before the pipeline sends anything.
// Then STAT, sent alone once the log-in is answered. 1 when the log-in was accepted: then
// *stat_ok tells whether STAT was, with *count and *total_size from its reply (0 when refused
// or unanswered). 0 when the log-in failed (recorded as pop3_sign_in records it) or the
// connection failed; replies still owed are left to the pipeline. An account text that cannot
// be sent whole sends nothing and gives 0.
[[nodiscard]] int pop3_login_pipelined(Pop3Pipeline *pipeline, int socket,
                                       const Pop3Capabilities *capabilities,
                                       const Pop3Credentials *credentials, int *stat_ok,
                                       long *count, long *total_size, Pop3Link *link);
