// SPDX-License-Identifier: GPL-3.0-or-later
// UIDL (RFC 1939): the unique id of every message in the mailbox.
//
// The listing is read line by line, each line bounded, and judged as it comes: a line must be
// "number uid" with the numbers strictly ascending from 1 up to the mailbox's message count and
// an id of 1 to POP3_UID_MAX printable characters (0x21..0x7E). So a hostile server can make
// the listing fail but cannot make it grow past the mailbox, nor run the client out of memory.
#pragma once

#include "net/pop3_link.h"

#include <cstddef>
#include <vector>

// The longest unique id RFC 1939 allows.
constexpr size_t POP3_UID_MAX = 70;
// Room for one listing line: a number, a blank, an id, CR LF, with a margin for trailing
// blanks some servers send.
constexpr size_t POP3_UIDL_LINE_AREA = 128;

struct Pop3Uid
{
    long number;                // the message's number in this session
    char uid[POP3_UID_MAX + 1]; // its unique id, NUL-terminated
};

enum Pop3UidlResult {
    POP3_UIDL_FAILED = 0,  // send or receive failed, or the listing was malformed: drop the
                           // connection, its state is unknown
    POP3_UIDL_OK = 1,      // `uids` holds the listing
    POP3_UIDL_REFUSED = 2, // "-ERR": the server has no UIDL; the connection is still usable
};

// Sends "UIDL" and reads the whole listing into `uids` (cleared first). `message_count` is the
// mailbox's count from STAT: the bound on the numbers and on the listing's length. On a
// failure `uids` may hold the lines read before it.
[[nodiscard]] Pop3UidlResult pop3_uidl(int socket, long message_count, Pop3Link *link,
                                       std::vector<Pop3Uid> *uids);

// Parses one listing line (without its CR LF; `length` bytes, not NUL-terminated): the decimal
// number, one or more blanks, the id, optional trailing blanks. 1 with `out` filled when the
// line is well formed and the number is 1..max_number, else 0.
[[nodiscard]] int pop3_parse_uidl_line(const char *line, size_t length, long max_number,
                                       Pop3Uid *out);
