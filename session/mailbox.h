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

// Connects to the account's server, logs in, and appends one MessageEntry per message to
// `table` (empty on entry): size from LIST, header and `settings->lines_to_show` body lines
// from TOP. A TOP reply longer than the buffer gives an entry made from what fit, marked
// `header_cut`, and the listing goes on. The listing stops at a failed STAT, LIST or TOP, or
// when the job is cancelled; the entries made before stay. Once the table holds LIST_MAX_ITEMS
// entries nothing more is asked of the server. Returns the socket of the logged-in connection
// (also when the listing stopped early or the mailbox is empty: the caller decides from the
// table), or -1 when the connection or log-in failed (no socket stays open). Every failure is
// recorded on the link; `outcome` (may be null) says how far the listing came, e.g.
// "Connection lost after 12 of 40 messages." or that the table is full.
// The connection is secured as the account says (security, trusted fingerprint) and bounded
// by the settings' time-outs. A certificate that fails verification is shown to the user
// (job_ask_trust_certificate) before anything is sent over TLS; when the user trusts it, its
// fingerprint is stored on `account` and the connection is made again; when the user declines,
// the listing ends as cancelled.
[[nodiscard]] int mailbox_open_and_list(Account *account, ItemList *table, const Settings *settings,
                                        Pop3Link *link, ListingOutcome *outcome = nullptr);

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
