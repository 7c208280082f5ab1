// SPDX-License-Identifier: GPL-3.0-or-later
// The progress record of one mailbox operation and the stages it reports.
//
// The caller of a mailbox operation builds a Pop3Link on its stack, sets `on_progress` and
// `attempts`, and passes it to every call of the socket transport and the POP3 command layer.
// The operations write `text`, `port` and `stage` and call `on_progress` each time they report
// a stage. The record holds neither the socket nor any reply.
#pragma once

#include <cstdint>

// Stage codes, in the order a connection goes through them. No other codes are reported.
enum NetStage {
    STAGE_RESOLVING = 1,  // before the host is resolved; text: the host as given
    STAGE_CONNECTING = 2, // socket made, before connect; text: still the host
    STAGE_CONNECTED = 3,  // after connect; text: the peer's dotted address, port: its port
    STAGE_SENDING = 7,    // before each command; text: the command as shown
};

// What went wrong, recorded by the step that failed. The first failure of an operation is
// kept: what fails after it (closing, QUIT) does not replace it.
enum NetErrorKind {
    NET_ERROR_NONE = 0,
    NET_ERROR_NAME_NOT_FOUND,       // detail: the resolver's text
    NET_ERROR_REFUSED,              // connection refused
    NET_ERROR_UNREACHABLE,          // network or host unreachable
    NET_ERROR_TIMED_OUT,            // connect or server time-out
    NET_ERROR_CONNECT,              // any other connect failure; detail: the system's text
    NET_ERROR_TLS,                  // detail: the TLS library's reason
    NET_ERROR_CERTIFICATE,          // the certificate failed verification or changed
    NET_ERROR_STARTTLS_UNAVAILABLE, // STARTTLS chosen, but STLS not offered or refused
    NET_ERROR_GREETING_REFUSED,     // reply: the server's greeting
    NET_ERROR_LOGIN_REFUSED,        // reply: the server's answer to USER, PASS, APOP or AUTH
    NET_ERROR_COMMAND_REFUSED,      // any other "-ERR"; reply: the server's text
    NET_ERROR_CLOSED,               // the server closed the connection
    NET_ERROR_BAD_REPLY,            // a reply the client cannot read
    NET_ERROR_SEND,                 // a command could not be sent
    NET_ERROR_TABLE_FULL,           // the message table holds no more entries
    NET_ERROR_CANCELLED,            // the user cancelled
    NET_ERROR_NO_MEMORY,            // memory ran out: the operation was stopped
    NET_ERROR_NO_AUTH_METHOD,       // no way to sign in both sides know; detail: what is offered
    NET_ERROR_PASSWORD_COMMAND,     // the account's password command failed; detail: why
};

constexpr int NET_ERROR_TEXT_SIZE = 256;

struct NetError
{
    int32_t kind;                      // NetErrorKind
    char detail[NET_ERROR_TEXT_SIZE];  // the cause in words, or ""
    char command[NET_ERROR_TEXT_SIZE]; // the last command as shown ("PASS xxxx"), or ""
    char reply[NET_ERROR_TEXT_SIZE];   // the server's last status line without CR LF, or ""
};

struct Pop3Link;

// Called synchronously at each stage report (also when a stage repeats); the result is ignored.
typedef int (*Pop3ProgressFn)(Pop3Link *link);

struct Pop3Link
{
    // Output: after a successful connect, the remote TCP port in host byte order.
    uint32_t port;
    // Output: the text of the current stage; borrowed, valid until the next stage report (the
    // command text of STAGE_SENDING only during the callback). Never freed through the record.
    const char *text;
    // Input: may be null.
    Pop3ProgressFn on_progress;
    // Input: how many connection attempts net_connect makes at most.
    int32_t attempts;
    // Output: the stage code last reported.
    int32_t stage;
    // Output: the first failure of the operation (kind NET_ERROR_NONE while none).
    NetError error;
    // Input: how long net_connect waits for each address to accept, in milliseconds (0 or less:
    // no limit).
    int32_t connect_timeout_ms;
    // Input: how long a connection made through this link waits for the server in one send or
    // receive, in milliseconds (0 or less: no limit).
    int32_t server_timeout_ms;
};

// Sets the link's `text` and `stage` and calls `on_progress` when set. The one place that
// reports a stage.
void net_report_stage(Pop3Link *link, int stage, const char *text);

// Records a failure of `kind` with `detail` (may be null) on the link, unless one is already
// recorded. The command and reply texts are left as they are.
void net_record_error(Pop3Link *link, int kind, const char *detail);

// While no failure is recorded, keeps `shown` (a command as shown: "PASS xxxx", never the
// password) as the last command, cut at NET_ERROR_TEXT_SIZE - 1 bytes, without its CR LF.
void net_note_command(Pop3Link *link, const char *shown);

// While no failure is recorded, keeps `line` (the server's status line) as its last reply, cut
// at its first CR or LF or at NET_ERROR_TEXT_SIZE - 1 bytes.
void net_note_reply(Pop3Link *link, const char *line);

// Forgets any recorded failure, with its command and reply texts.
void net_clear_error(Pop3Link *link);
