// SPDX-License-Identifier: GPL-3.0-or-later
// The listing and the deleting for a server that offers PIPELINING: the same commands and the
// same table as the one-at-a-time operations of mailbox.h, with the commands sent ahead of
// their replies in a bounded window (pop3/pop3_pipeline.h). No Qt here.
#pragma once

#include <cstdint>

#include "base/item_list.h"

struct Account;
struct MessagePick;
struct Pop3Capabilities;
struct Pop3Credentials;
struct Pop3Link;
struct Settings;

// On the connection `socket` (greeted, `capabilities` read): the log-in of pop3_login_pipelined
// with `credentials` (USER and PASS together only when the capabilities list USER; STAT
// after the log-in's reply). When
// logged in, the socket is noted as one that pipelines (pop3_pipeline_allow). *stat_ok says
// whether STAT answered, *count the message count it gave (0 when it did not). 1 when logged
// in, 0 when the log-in failed (the caller closes the socket).
[[nodiscard]] int mailbox_log_in_pipelined(int socket, const Pop3Credentials *credentials,
                                           const Pop3Capabilities *capabilities, int *stat_ok,
                                           long *count, Pop3Link *link);

// After that log-in: "LIST n" (when `pick->sizes`) and "TOP n lines" for every message of
// `pick`, in order, the replies matched to them in order, one entry appended per message as
// mailbox_open_and_list does. A refused LIST or TOP ends the listing at that message (the
// replies still owed are read and dropped, so the connection stays in step); a lost connection
// or a cancel ends it at once. Entries made before stay. The caller has made sure the table
// has room for the pick. With `pick->ask_uids`, UIDL goes out with the first LIST and TOP
// commands and the entries get their unique ids (session/mailbox_uids.h). 1 when every message
// of the pick was listed, else 0.
[[nodiscard]] int mailbox_list_pipelined(int socket, const Account *account, ItemList *table,
                                         const MessagePick *pick, Pop3Link *link);

// DELE for every entry of `table` whose mark is 1, in table order, sent ahead in a window;
// each reply is judged on its own as mailbox_delete_marked judges it: accepted, the entry
// gets mark 2 and leaves the table; refused, it stays marked. Stops when the connection fails
// or the job is cancelled (entries whose replies were not read stay marked). Returns the
// number of messages deleted.
[[nodiscard]] int32_t mailbox_delete_pipelined(int socket, ItemList *table, Pop3Link *link);
