// The operations on an open mailbox: listing it into the message table, deleting the marked
// messages, and closing the connection.
//
// Each runs inside a mailbox job (jobs/mailbox_jobs.h) and reports its steps through the
// caller's Pop3Link; each also runs without any window (no job: job_running stays true and
// nothing is pumped). Between two commands they handle the pending events of the thread, and
// they stop at the next command once the job was cancelled. No Qt here.
#pragma once

#include <cstdint>

#include "base/item_list.h"

struct Account;
struct Pop3Link;
struct Settings;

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
// recorded on the link; unless the job was cancelled, the error box (jobs/error_box.h) has
// told the user what failed, and for a listing cut short how far it came ("Connection lost
// after 12 of 40 messages.", or that the table is full).
// The connection is secured as the account says (security, trusted fingerprint) and bounded
// by the settings' time-outs. A certificate that fails verification is shown to the user
// (job_ask_trust_certificate) before anything is sent over TLS; when the user trusts it, its
// fingerprint is stored on `account` and the connection is made again.
[[nodiscard]] int mailbox_open_and_list(Account *account, ItemList *table, const Settings *settings,
                                        Pop3Link *link);

// Sends DELE for every entry of `table` whose mark is 1, in table order. An entry whose DELE
// the server accepted gets mark 2 and leaves the table (released); a refused DELE leaves its
// entry marked, and the next is tried; any other failure (the connection is gone) ends the
// loop. Stops when the job is cancelled. Returns the number of messages deleted. The link
// keeps the failure: a lost connection, else the first refusal with the server's words.
[[nodiscard]] int32_t mailbox_delete_marked(int socket, ItemList *table, Pop3Link *link);

// Sends QUIT and closes the socket. 1 when the server answered QUIT with "+OK": only then have
// the deletions of the session taken effect.
int mailbox_close(int socket, Pop3Link *link);
