// SPDX-License-Identifier: GPL-3.0-or-later
// One IMAP connection: its socket, the next command tag, what the server offers, and the
// exchange of one tagged command with the untagged responses the server sends meanwhile.
//
// Every response is read whole into the client's buffer (bounded: net_recv_until with the
// response framer) and parsed in place into the client's ImapResponse; the untagged ones go to
// the caller's handler before the next is read. The server may send untagged responses at any
// time: CAPABILITY (also as a response code) refreshes what the client knows the server offers,
// an [ALERT] is kept for the user, and BYE ends the exchange as a closed connection with the
// server's words. Every failure is recorded on the link. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imap/imap_response.h"
#include "net/pop3_link.h"

// What the server says it offers (CAPABILITY, RFC 9051 section 7.2.2).
struct ImapCapabilities
{
    bool known; // a CAPABILITY list was seen
    bool imap4rev1;
    bool starttls;
    bool login_disabled;
    bool idle;
    bool move;
    bool uidplus;
    bool special_use;
    bool literal_plus;
    bool sasl_ir;
    char auth[256]; // the AUTH= mechanisms, separated by blanks ("PLAIN SCRAM-SHA-256")
};

// The text of an [ALERT] the server sent, for the user.
constexpr size_t IMAP_ALERT_SIZE = 256;

struct ImapClient
{
    int socket;
    uint32_t next_tag;
    Pop3Link *link;
    char *buffer; // the response being read
    size_t size;  // its room
    ImapResponse *response;
    ImapCapabilities capabilities;
    char alert[IMAP_ALERT_SIZE];
    bool closing;     // the server sent BYE
    bool logging_out; // LOGOUT was sent: its BYE is the expected answer
};

// How a tagged command ended.
enum ImapStatus {
    IMAP_FAILED = 0, // no tagged reply: the transfer failed, the reply was unreadable, or BYE
    IMAP_OK = 1,
    IMAP_NO = 2,
    IMAP_BAD = 3,
};

// Called for each untagged response of a command (client->response holds it). A result of 0
// ends the exchange as a bad reply.
typedef int (*ImapUntaggedFn)(ImapClient *client, void *context);

// A client on the connected `socket`, with a response buffer of `size` bytes (freed by
// imap_client_release). Exits the program when memory runs out, as every allocation does.
[[nodiscard]] ImapClient *imap_client_create(int socket, size_t size, Pop3Link *link);

// Closes the socket (when not -1) and frees the client. Null does nothing.
void imap_client_release(ImapClient *client);

// Reads one response into the client, its literals at most `literal_max` bytes. 1 when it was
// read and parsed; 0 otherwise, recorded on the link (the transfer's failure, or
// NET_ERROR_BAD_REPLY for a response past its bounds or malformed).
[[nodiscard]] int imap_read_response(ImapClient *client, size_t literal_max);

// Sends "tag command" CR LF, reporting and keeping `shown` (or the command when null) as the
// command, and reads responses up to the tagged one, handing each untagged one to `handler`
// (may be null). A continuation request ends the exchange as a bad reply. The status of the
// tagged reply; a NO or BAD is recorded on the link as `refusal` (NetErrorKind) with the
// server's line. IMAP_FAILED when no tagged reply came (recorded as well).
[[nodiscard]] int imap_command(ImapClient *client, const char *command, const char *shown,
                               size_t literal_max, ImapUntaggedFn handler, void *context,
                               int refusal);

// Reads the capability list of a CAPABILITY response or response code (the client's response)
// into `out`, replacing what it held.
void imap_read_capabilities(const ImapClient *client, ImapCapabilities *out);

// True when `mechanism` is among the server's AUTH= mechanisms.
[[nodiscard]] bool imap_offers_auth(const ImapCapabilities *capabilities, const char *mechanism);

// Appends `text` to `out` (room for `size` bytes, `*length` used) as an IMAP quoted string, or
// fails (0) when it holds CR, LF or NUL, or does not fit. Only quoted strings are sent: every
// account text is at most POP3_ACCOUNT_TEXT_MAX bytes.
[[nodiscard]] int imap_append_quoted(char *out, size_t size, size_t *length, const char *text);
