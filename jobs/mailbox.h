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
// from TOP. A TOP reply longer than the buffer gives an entry made from what fit, and the
// listing goes on. The listing stops at a failed LIST or TOP, or when the job is cancelled;
// the entries made before stay. An entry the full table refuses is released and the listing
// goes on. Returns the socket of the logged-in connection (also when STAT failed or the
// mailbox is empty: the caller decides from the table), or -1 when the connection or log-in
// failed; then the box "Socket not connected" has been shown and no socket stays open.
// The connection is secured as the account says (security, trusted fingerprint) and bounded
// by the settings' time-outs. A certificate that fails verification is shown to the user
// (job_ask_trust_certificate) before anything is sent over TLS; when the user trusts it, its
// fingerprint is stored on `account` and the connection is made again.
[[nodiscard]] int mailbox_open_and_list(Account *account, ItemList *table, const Settings *settings,
                                        Pop3Link *link);

// Sends DELE for every entry of `table` whose mark is 1, in table order. An entry whose DELE
// the server accepted gets mark 2 and leaves the table (released); a refused DELE leaves its
// entry marked, and the next is tried. Stops when the job is cancelled. Returns the number of
// messages deleted.
[[nodiscard]] int32_t mailbox_delete_marked(int socket, ItemList *table, Pop3Link *link);

// Sends QUIT (its answer does not matter) and closes the socket.
void mailbox_close(int socket, Pop3Link *link);
