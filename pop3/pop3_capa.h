// SPDX-License-Identifier: GPL-3.0-or-later
// CAPA (RFC 2449): asking the server which extensions it offers.
//
// The reply is a status line and, after "+OK", one capability per line up to the dot line. It is
// read whole into a bounded area (POP3_CAPA_REPLY_SIZE); a server that answers "-ERR" (an
// RFC 1939 server without CAPA) offers no capabilities, which is not a failure. Capability names
// are compared without regard to case; lines the client does not know are passed over.
#pragma once

#include "net/pop3_link.h"

#include <cstddef>
#include <cstdint>

// The area the CAPA reply is read into: status line, then the capability lines. Far more than
// the few hundred bytes real servers send.
constexpr size_t POP3_CAPA_REPLY_SIZE = 4096;
// Room for the argument text of SASL and IMPLEMENTATION, NUL included (longer ones are cut).
constexpr size_t POP3_CAPA_TEXT_SIZE = 128;
// Room for the greeting's APOP timestamp "<...>" (RFC 1939), NUL included; a longer one is
// not taken.
constexpr size_t POP3_APOP_TIMESTAMP_SIZE = 256;

struct Pop3Capabilities
{
    uint8_t answered;               // 1 when CAPA was answered "+OK"; 0: no capabilities known
    uint8_t stls;                   // STLS: STARTTLS is offered
    uint8_t pipelining;             // PIPELINING: commands may be sent ahead of their replies
    uint8_t uidl;                   // UIDL
    uint8_t top;                    // TOP
    uint8_t user;                   // USER/PASS log-in
    uint8_t resp_codes;             // RESP-CODES: "-ERR [CODE]" replies
    char sasl[POP3_CAPA_TEXT_SIZE]; // the SASL mechanisms, blank-separated, or ""
    char implementation[POP3_CAPA_TEXT_SIZE]; // the server's IMPLEMENTATION text, or ""
    // Not from CAPA: the greeting's APOP timestamp with its angle brackets, or "" (set by
    // pop3_connect_secured and pop3_connect_probed).
    char apop_timestamp[POP3_APOP_TIMESTAMP_SIZE];
};

// Sends CAPA and reads its reply into `capabilities` (cleared first, the APOP timestamp too).
// 1 when the server
// answered: "+OK" with its list, or "-ERR" (then `answered` is 0 and nothing is offered). 0
// when the exchange failed: a send or receive error, a closed connection, a cancelled wait, or
// a reply that does not end within POP3_CAPA_REPLY_SIZE - 1 bytes; the failure is recorded on
// the link.
[[nodiscard]] int pop3_capa(int socket, Pop3Link *link, Pop3Capabilities *capabilities);

// Reads the capability lines of a "+OK" CAPA reply: `text` (of `length` bytes) holds the lines
// after the status line, through the dot line. Sets the flags and texts it finds in
// `capabilities` (not cleared first) and sets `answered`.
void pop3_parse_capabilities(const char *text, size_t length, Pop3Capabilities *capabilities);
