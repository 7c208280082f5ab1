// SPDX-License-Identifier: GPL-3.0-or-later
// An IMAP account behind the mailbox operations of session/mailbox.h: the operations take the
// socket of the open connection, as for POP3, and this keeps, for each open IMAP connection,
// its client and the folder's UIDVALIDITY of the listing, found by that socket.
//
// Deleting works by UID, so the numbers of the listing never matter: to the account's Trash
// folder (UID MOVE, RFC 6851, where offered; else UID COPY, then \Deleted and UID EXPUNGE), or
// for good (\Deleted and UID EXPUNGE). UID EXPUNGE (UIDPLUS, RFC 4315) removes only the messages
// named; a plain EXPUNGE would also remove what other clients flagged \Deleted, so it is never
// sent: a server without UIDPLUS (and without MOVE, for the Trash) refuses the deleting. The
// Trash folder is the one LIST marks \Trash (SPECIAL-USE, RFC 6154), else one named "Trash".
// No Qt here.
#pragma once

#include <cstdint>

#include "base/item_list.h"

struct Account;
struct ListingOutcome;
struct Pop3Link;
struct Settings;

// mailbox_open_and_list for an IMAP account: lists its folder (imap_open_and_list) and keeps
// the connection for the operations below. The socket, or -1 when connecting or signing in
// failed.
[[nodiscard]] int imap_mailbox_open_and_list(Account *account, ItemList *table,
                                             const Settings *settings, Pop3Link *link,
                                             ListingOutcome *outcome);

// True when `socket` is an open IMAP connection of imap_mailbox_open_and_list.
[[nodiscard]] bool imap_mailbox_owns(int socket);

// The UIDVALIDITY of the folder as the listing on `socket` found it; 0 for no such connection.
[[nodiscard]] uint32_t imap_mailbox_uidvalidity(int socket);

// mailbox_delete_marked for an IMAP connection: every entry whose mark is 1 is deleted as the
// account says, by its UID; those the server took leave the table. The folder is opened for
// writing (SELECT) first; when its UIDVALIDITY is not the listing's, the UIDs name other
// messages now, and nothing is deleted. Returns the messages deleted; a failure is on the link.
[[nodiscard]] int32_t imap_mailbox_delete_marked(int socket, ItemList *table, Pop3Link *link);

// mailbox_close and mailbox_leave: LOGOUT (waited for, or not), then the connection is closed
// and forgotten. 1 when LOGOUT was answered.
int imap_mailbox_close(int socket, Pop3Link *link, bool wait);
