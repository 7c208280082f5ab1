// SPDX-License-Identifier: GPL-3.0-or-later
// The unique ids of the listed messages (UIDL, RFC 1939), so that a mark can follow its
// message to a later listing whatever number the message has there.
//
// Both listings ask UIDL right after STAT when the server offers it: the one-at-a-time listing
// as an exchange of its own, the pipelined one queued with its first LIST and TOP commands, so
// it costs no round trip. The reply is read into a text bounded by the table's limit, parsed
// line by line, and the ids are written to the entries once the listing is done. Ids are all
// or nothing: the entries get them only when the reply named every listed message; a refused,
// malformed or short reply leaves every id "" and never fails the listing. A mailbox larger
// than the table lists its newest messages, the last lines of the reply: the text is bounded
// by the whole mailbox, and only the ids from the first listed number on are kept. No Qt here.
#pragma once

#include <cstddef>
#include <vector>

#include "base/item_list.h"
#include "pop3/pop3_uidl.h"

struct Pop3Link;
struct Pop3Pipeline;
struct Pop3PipeReply;

// The ids of one UIDL reply, in ascending message numbers.
using MailboxUids = std::vector<Pop3Uid>;

// The longest listing line kept: a message number of up to seven digits, a blank, an id of
// POP3_UID_MAX characters, CR LF.
constexpr size_t UIDL_LINE_BOUND = 80;

// The most messages whose UIDL text is read whole: far beyond the table, so that the newest
// messages of any mailbox one would list are named; the text stays within some 21 MB (only
// what the server sends is ever touched).
constexpr long UIDL_MESSAGES_MAX = 16L * LIST_MAX_ITEMS;

// The UIDL text kept for a mailbox of `count` messages: UIDL_LINE_BOUND bytes for each message
// (at most UIDL_MESSAGES_MAX), and the dot line. A longer reply is cut there.
[[nodiscard]] size_t mailbox_uidl_text_limit(long count);

// Parses the text of a "+OK" UIDL reply (`length` bytes: lines "number id" CR LF, then the dot
// line; the text may be cut short) into `uids`, cleared first; of the lines numbered below
// `first` only the form is checked. Numbers must ascend within 1..count. A last line the cut
// left without its CR LF ends the parse. 1 when every whole line was well formed; 0 with
// `uids` empty otherwise.
[[nodiscard]] int mailbox_parse_uidl_text(const char *text, size_t length, long count, long first,
                                          MailboxUids *uids);

// One at a time: sends UIDL on `socket` for a mailbox of `count` messages (none: nothing is
// sent) and reads the ids from number `first` on into `uids`, cleared first; of a cut reply,
// those of its whole lines. A refused or malformed reply leaves `uids` empty and records
// nothing. 1 when the connection is in step for the next command; 0 when sending or receiving
// failed (recorded on the link).
[[nodiscard]] int mailbox_ask_uids(int socket, long count, long first, Pop3Link *link,
                                   MailboxUids *uids);

// Pipelined: queues UIDL for a mailbox of `count` messages, its text bounded by
// mailbox_uidl_text_limit. 1 when queued; 0 when nothing was (no messages, no room, or the
// connection failed).
[[nodiscard]] int mailbox_queue_uidl(Pop3Pipeline *pipeline, long count);

// Pipelined: the ids from number `first` on of the reply to the queued UIDL into `uids`,
// cleared first, as mailbox_ask_uids reads them; a refused or malformed reply leaves them
// empty.
void mailbox_take_uidl_reply(const Pop3PipeReply *reply, long count, long first, MailboxUids *uids);

// Writes to each entry of `table` (of MessageEntry, in ascending numbers) the id its number
// has in `uids`. When any entry has none, every entry's id is set to "". 1 when the entries
// have their ids (an empty table too), 0 when they were left without.
int mailbox_fill_uids(ItemList *table, const MailboxUids *uids);
