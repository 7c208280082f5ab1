// SPDX-License-Identifier: GPL-3.0-or-later
// The POP3 commands: opening a logged-in connection and every command the client speaks.
//
// Each command operation takes the socket and the Pop3Link of the running operation, reports
// STAGE_SENDING with the command as shown ("PASS xxxx" for any command line that holds "PASS",
// else the command line with its CR LF), sends the command and reads the status line (and, for
// RETR and TOP, the multi-line text). Commands are strictly sequential; nothing is pipelined.
// Results: 1 for success, 0 for failure (pop3_open: a socket or -1; pop3_send_command: bytes
// sent or -1). A failure is a send or receive error, a cancelled wait, a reply that does not fit
// or a status that is not "+OK". A failed or cancelled exchange can leave reply bytes unread;
// the next status read on that connection takes them.
//
// Every failure is recorded on the link (net_record_error; the first one of an operation is
// kept) with the last command as shown and the server's last status line: a "-ERR" to the
// greeting as NET_ERROR_GREETING_REFUSED, to USER, PASS or RPOP as NET_ERROR_LOGIN_REFUSED, to
// any other command as NET_ERROR_COMMAND_REFUSED; a closed connection, a cancel, a send failure
// or an unreadable reply as the transport reports it.
//
// Account texts (user name, password, RPOP name) are never cut: one of up to
// POP3_ACCOUNT_TEXT_MAX characters always fits the command line, and a longer one, or one that
// holds CR or LF (which would end the command and start another), fails the operation before
// anything is sent.
#pragma once

#include "net/pop3_link.h"
#include "net/tls.h"
#include "pop3/pop3_capa.h"

#include <cstddef>

// The longest account text: the account records hold at most 199 characters.
constexpr size_t POP3_ACCOUNT_TEXT_MAX = 199;
// A command line and its NUL: the longest is a four-letter verb, a blank, an account text and
// CR LF.
constexpr size_t POP3_COMMAND_AREA_SIZE = 5 + POP3_ACCOUNT_TEXT_MAX + 2 + 1;
// The reply area of the parsed operations. They read at most POP3_PARSED_REPLY_LIMIT - 1 bytes
// of status line (118 with its CR LF): every STAT, LIST, DELE and QUIT status fits.
constexpr size_t POP3_PARSED_REPLY_AREA = 120;
constexpr size_t POP3_PARSED_REPLY_LIMIT = 119;
// The buffer pop3_open reads the greeting and the USER and PASS replies into.
constexpr size_t POP3_OPEN_BUFFER_SIZE = 8192;

// How a connection is secured (the values of the account's security setting).
enum Pop3Security {
    POP3_SECURITY_NONE = 0,     // plaintext: the password travels unencrypted
    POP3_SECURITY_TLS = 1,      // TLS from the first byte
    POP3_SECURITY_STARTTLS = 2, // plaintext greeting, CAPA, STLS, TLS, CAPA again; then USER
};

// What pop3_open needs besides the host and the log-in, and what it reports about TLS.
struct Pop3ConnectOptions
{
    int security;                    // Pop3Security
    const char *trusted_fingerprint; // the certificate the user trusted for the account, or null
    // Output, may be null: the server's certificate, when TLS refused it (problem NET_CERT_OK
    // otherwise).
    NetCertificate *certificate;
    // Output, may be null: for STARTTLS, the CAPA answer given over TLS (`answered` 0 for the
    // other modes, which send no CAPA).
    Pop3Capabilities *capabilities;
};

// Plaintext with nothing reported: the options of a connection that is not secured.
inline constexpr Pop3ConnectOptions POP3_PLAINTEXT = {POP3_SECURITY_NONE, nullptr, nullptr,
                                                      nullptr};

// Connects with net_connect, secures the connection as `options` say, reads the greeting, logs
// in with USER and PASS. The socket, or -1 when the connection fails (nothing sent) or the
// greeting, USER or PASS is not "+OK" (the socket is then closed; after a refused greeting no
// USER is sent). TLS is up, and its certificate accepted (net_tls_start), before USER is sent:
// for POP3_SECURITY_TLS before the greeting is read; for POP3_SECURITY_STARTTLS after the
// greeting, a CAPA that lists STLS and a "+OK" to STLS. A server that does not list STLS or
// refuses it ends the open before USER, recorded as NET_ERROR_STARTTLS_UNAVAILABLE: there is no
// fall back to plaintext.
[[nodiscard]] int pop3_open(const char *host, int port, const char *user, const char *password,
                            const Pop3ConnectOptions *options, Pop3Link *link);

// The first half of pop3_open: connects, secures the connection and reads the greeting (for
// STARTTLS also the CAPA exchanges), as pop3_open does, and stops before USER. The socket, or
// -1 (closed) on any failure; the options' outputs are set as pop3_open sets them.
[[nodiscard]] int pop3_connect_secured(const char *host, int port,
                                       const Pop3ConnectOptions *options, Pop3Link *link);

// After a failed exchange: a wait of `socket` that ended at the server time-out or a cancel
// is recorded on the link as such.
void pop3_record_wait_failure(int socket, Pop3Link *link);

// Parsed operations (their own reply area; the reply is dropped after parsing).

// STAT: 1 with *count and *total_size from "+OK count size" (a missing or non-numeric value
// gives 0), else 0. A negative or absurd count or size (pop3_parse_stat) is a bad reply: 0,
// with both outputs 0 and the reply recorded on the link.
[[nodiscard]] int pop3_stat(int socket, long *count, long *total_size, Pop3Link *link);
// LIST n: 1 with *size from "+OK n size" (the echoed number is not compared), else 0 with *size
// untouched.
[[nodiscard]] int pop3_list(int socket, long number, long *size, Pop3Link *link);
// DELE n: 1 on "+OK", else 0.
[[nodiscard]] int pop3_dele(int socket, long number, Pop3Link *link);
// QUIT: 1 on "+OK", else 0. The socket stays open: the caller closes it.
[[nodiscard]] int pop3_quit(int socket, Pop3Link *link);

// Raw operations: the status line is left NUL-terminated in the caller's `buffer` (room for
// `size` bytes, at most size - 1 read). 1 on "+OK", else 0.

[[nodiscard]] int pop3_user(int socket, const char *user, Pop3Link *link, char *buffer,
                            size_t size);
[[nodiscard]] int pop3_pass(int socket, const char *password, Pop3Link *link, char *buffer,
                            size_t size);
[[nodiscard]] int pop3_rpop(int socket, const char *user, Pop3Link *link, char *buffer,
                            size_t size);
[[nodiscard]] int pop3_stat_raw(int socket, Pop3Link *link, char *buffer, size_t size);
[[nodiscard]] int pop3_list_raw(int socket, long number, Pop3Link *link, char *buffer, size_t size);
[[nodiscard]] int pop3_dele_raw(int socket, long number, Pop3Link *link, char *buffer, size_t size);
[[nodiscard]] int pop3_quit_raw(int socket, Pop3Link *link, char *buffer, size_t size);

// RETR n and TOP n lines: after a "+OK" status the multi-line text is read into `buffer` from
// its start, over the status line; on success it ends with "\r\n.\r\n" (or is ".\r\n" alone)
// and a NUL. TOP's text holds the header lines, the empty line and at most `lines` body lines,
// as the server sends them. 1 when the whole text fitted in size - 1 bytes, else 0.
[[nodiscard]] int pop3_retr(int socket, long number, Pop3Link *link, char *buffer, size_t size);
[[nodiscard]] int pop3_top(int socket, long number, int lines, Pop3Link *link, char *buffer,
                           size_t size);

// Steps, also usable by callers.

// Reports STAGE_SENDING with the shown form of `line`: "PASS xxxx" for any line that holds
// "PASS", else the line (cut to the command area).
void pop3_report_command(Pop3Link *link, const char *line);
// Reports STAGE_SENDING with the shown form of `line` and sends it whole. The bytes sent, or -1.
[[nodiscard]] long pop3_send_command(int socket, Pop3Link *link, const char *line);
// As pop3_send_command, with `shown` reported and kept as the last command instead of `line`:
// for lines that carry a secret in another form than "PASS" (APOP's digest, SASL responses).
[[nodiscard]] long pop3_send_command_shown(int socket, Pop3Link *link, const char *line,
                                           const char *shown);
// pop3_send_command, then pop3_read_status into `buffer`. 1 when both succeed.
[[nodiscard]] int pop3_exchange(int socket, Pop3Link *link, const char *line, char *buffer,
                                size_t size);
