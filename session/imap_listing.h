// SPDX-License-Identifier: GPL-3.0-or-later
// Listing an IMAP folder into the message table, read-only: the folder is opened with EXAMINE
// and every message fetched in one command (the server streams the answers, so the listing
// costs one round trip) with BODY.PEEK, so that nothing is marked as read.
//
// Each entry is made as a POP3 listing makes it (session/mailbox_rows.h), from a text shaped as
// TOP's reply: the header block, the first `lines_to_show` lines of the body dot-stuffed, and
// the "." line; so the table, its decoding, rules and sorting are the same for both protocols.
// `number` holds the message's sequence number and `uid` its UID, in decimal. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/item_list.h"
#include "imap/imap_session.h"

struct Account;
struct ListingOutcome;
struct Settings;

// The most of a message's header block and of its body that the listing asks for: TOP's
// buffer holds no more of either.
constexpr int32_t IMAP_HEADER_FETCH_MAX = 20000;

// Connects to the account's server (its security, its trusted certificate, and the trust step
// of a certificate that fails verification, as a POP3 listing does), signs in, opens `folder`
// read-only, and appends one entry per message to `table` (empty on entry), the newest ones
// when the table has no room for all (ending with NET_ERROR_TABLE_FULL). `state` gets what
// EXAMINE told of the folder. Returns the signed-in client (also when the listing stopped
// early: the caller decides from the table), or null when connecting or signing in failed.
// Every failure is recorded on the link; `outcome` (not null) says how far the listing came.
[[nodiscard]] ImapClient *imap_open_and_list(Account *account, const char *folder, ItemList *table,
                                             const Settings *settings, Pop3Link *link,
                                             ListingOutcome *outcome, ImapFolderState *state);

// Makes the text of one entry as TOP with `lines` body lines would bring it: `header` (the
// header block with its blank line), then the first `lines` lines of `body`, dot-stuffed, each
// ending in CR LF, then ".\r\n". Cut at TOP_BUFFER_SIZE - 1 bytes (*cut then set).
void imap_top_text(const char *header, size_t header_length, const char *body, size_t body_length,
                   int lines, std::string *out, bool *cut);
