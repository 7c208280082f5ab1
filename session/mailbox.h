// SPDX-License-Identifier: GPL-3.0-or-later
// The operations on an open mailbox: listing it into the message table, deleting the marked
// messages, and closing the connection.
//
// Each reports its steps through the caller's Pop3Link and the thread's session events
// (session/session_events.h), and stops at the next command once those say the operation was
// cancelled; with no events installed each runs unattended. None opens a window: a failure is
// recorded on the link, and the listing says in its outcome how far it came. No Qt here.
#pragma once

#include <cstdint>

#include "base/item_list.h"

struct Account;
struct ErrorBoxText;
struct Pop3Capabilities;
struct Pop3Link;
struct Settings;

// How a listing ended, for the one who tells the user.
struct ListingOutcome
{
    long count;         // the messages the server holds (STAT), 0 when not known
    int32_t listed;     // the entries made
    bool complete;      // every message was listed
    bool cancelled;     // the user stopped it (a declined certificate counts): nothing to tell
    char headline[160]; // how far a listing that ended early came, "" when there is nothing
};

// Room for one TOP reply: the header block and the first lines of one message. A reply that
// does not fit is cut here (see mailbox_top).
constexpr int32_t TOP_BUFFER_SIZE = 20000;

// Which messages a listing asks for, in ascending numbers: the run of `size` messages from
// `first`, or, when `numbers` is set, the `size` numbers it holds.
struct MessagePick
{
    long first;
    long size;
    const long *numbers;
    long count;    // the messages the mailbox holds (STAT): the bound of UIDL's reply
    bool sizes;    // LIST n before each TOP, for the entry's size; without it the size is 0
    bool ask_uids; // UIDL before the first TOP, and the entries get their unique ids
    int lines;     // the body lines TOP asks for
};

// The number of the pick's message `i` (0 .. size - 1).
[[nodiscard]] long mailbox_pick_number(const MessagePick *pick, long i);

// Connects to the account's server, logs in, and appends one MessageEntry per message to
// `table` (empty on entry): size from LIST, header and `settings->lines_to_show` body lines
// from TOP. A TOP reply longer than the buffer gives an entry made from what fit, marked
// `header_cut`, and the listing goes on. The listing stops at a failed STAT, LIST or TOP, or
// when the job is cancelled; the entries made before stay. A mailbox of more messages than
// the table has room for is listed from its newest (highest numbers): the older ones are not
// asked for, and the listing ends with NET_ERROR_TABLE_FULL on the link. Returns the socket of
// the logged-in connection (also when the listing stopped early or the mailbox is empty: the
// caller decides from the table), or -1 when the connection or log-in failed (no socket stays
// open). Every failure is recorded on the link; `outcome` (may be null) says how far the
// listing came, e.g. "Connection lost after 12 of 40 messages." or how many old messages the
// table left out.
// The connection is secured as the account says (security, trusted fingerprint) and bounded
// by the settings' time-outs. A certificate that fails verification is shown to the user
// (job_ask_trust_certificate) before anything is sent over TLS; when the user trusts it, its
// fingerprint is stored on `account` and the connection is made again; when the user declines,
// the listing ends as cancelled.
[[nodiscard]] int mailbox_open_and_list(Account *account, ItemList *table, const Settings *settings,
                                        Pop3Link *link, ListingOutcome *outcome = nullptr);

// The first half of mailbox_open_and_list: connects and logs in the same way (pipelined when
// the server offers it and the account allows it), asks STAT and nothing more. *count gets
// STAT's message count (0 when STAT failed) and `capabilities` what the server offered.
// Returns the socket or -1, as mailbox_open_and_list does; `outcome` (not null) is complete
// when STAT answered, else says that the mailbox could not be listed, or that it was cancelled.
[[nodiscard]] int mailbox_open_and_log_in(Account *account, const Settings *settings,
                                          Pop3Capabilities *capabilities, long *count,
                                          Pop3Link *link, ListingOutcome *outcome);

// The second half: on a connection from mailbox_open_and_log_in, appends one entry per message
// of `pick` to `table`, in the pick's order, as mailbox_open_and_list does (pipelined when the
// log-in was). When the pick holds more messages than the table has room for, only its last
// ones (the newest) are asked for, and the end is NET_ERROR_TABLE_FULL. `outcome` (not null)
// says how far the listing came, counted in the pick's messages. Memory running out (on a
// thread that asked to hear of it, base/alloc.h) empties the table and ends the listing with
// NET_ERROR_NO_MEMORY; the connection is then out of step, only to be closed. Returns the
// entries made.
int32_t mailbox_list_picked(int socket, const Account *account, ItemList *table,
                            const MessagePick *pick, Pop3Link *link, ListingOutcome *outcome);

// Says in `outcome` how far a listing of `count` messages that made `listed` entries came
// (complete, or the headline of one that ended early or could not start), from the failure
// on the link.
void mailbox_describe_listing_end(const Pop3Link *link, int32_t listed, long count, bool complete,
                                  ListingOutcome *outcome);

// Whether the end of a listing (its `socket` as mailbox_open_and_list returned it, the link
// and the outcome) is a failure to tell the user: no connection, or a listing that ended
// early, and not cancelled. When it is, its words go into `out` (session/error_text.h) and the
// result is true.
[[nodiscard]] bool mailbox_listing_failure(const Account *account, int socket, const Pop3Link *link,
                                           const ListingOutcome *outcome, ErrorBoxText *out);

// Sends DELE for every entry of `table` whose mark is 1, in table order. An entry whose DELE
// the server accepted gets mark 2 and leaves the table (released); a refused DELE leaves its
// entry marked, and the next is tried; any other failure (the connection is gone) ends the
// loop. Stops when the job is cancelled. Returns the number of messages deleted. The link
// keeps the failure: a lost connection, else the first refusal with the server's words.
[[nodiscard]] int32_t mailbox_delete_marked(int socket, ItemList *table, Pop3Link *link);

// Sends QUIT and closes the socket. 1 when the server answered QUIT with "+OK": only then have
// the deletions of the session taken effect.
int mailbox_close(int socket, Pop3Link *link);

// Sends QUIT and closes the socket without waiting for the answer: for a session that deleted
// nothing, where QUIT commits nothing and its answer changes nothing.
void mailbox_leave(int socket, Pop3Link *link);
