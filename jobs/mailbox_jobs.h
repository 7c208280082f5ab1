// SPDX-License-Identifier: GPL-3.0-or-later
// The three mailbox jobs the main window starts: list, delete the marked messages, close.
//
// Each runs its worker under the progress window (run_job, with confirm_cancel as the cancel
// question and the window's caption set to the job's title) and returns what the worker left
// in the parameter block. A QApplication must exist. They are called one at a time, never
// while a job runs. Only the listing shows a box of its own, the error box, once its window is
// gone (not for a cancelled listing); each starter hands the operation's first failure to the
// caller through `error` (may be null; kind NET_ERROR_NONE when nothing failed).
#pragma once

#include <cstdint>

#include "base/item_list.h"

struct Account;
struct ListingOutcome;
struct NetError;
struct Settings;

// The parameter block of every mailbox job, on the starter's stack.
struct MailboxJob
{
    int32_t socket;          // connect-and-list: out, the socket or -1; delete and close: in
    int32_t deleted;         // delete: out, the number of messages deleted
    Account *account;        // connect-and-list: in
    ItemList *table;         // connect-and-list and delete: in, the message table
    Settings *settings;      // connect-and-list: in (lines_to_show)
    uint32_t spare;          // close: out, 1 when the server answered QUIT with "+OK"
    NetError *error;         // every job: out when not null, the operation's first failure
    ListingOutcome *outcome; // connect-and-list: out when not null, how far the listing came
};

// Connects to `account`, logs in and lists the mailbox into `table` (empty on entry; see
// mailbox_open_and_list). Returns the logged-in socket, also when the listing stopped early or
// was cancelled, or -1 when the connection or log-in failed or was cancelled.
[[nodiscard]] int job_connect_and_list(Account *account, ItemList *table, Settings *settings,
                                       NetError *error = nullptr);

// Deletes the marked entries of `table` on the server of `socket` (see mailbox_delete_marked).
// Returns the number of messages deleted.
[[nodiscard]] int job_delete_marked(int socket, ItemList *table, NetError *error = nullptr);

// Sends QUIT and closes `socket`. 1 when the server answered QUIT with "+OK" (only then have
// the session's deletions taken effect).
int job_close(int socket, NetError *error = nullptr);
