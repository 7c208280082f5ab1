// SPDX-License-Identifier: GPL-3.0-or-later
// One background check of an IMAP account, for the same tray and seen record as a POP3 check
// (session/mail_check.h): the folder is opened read-only, its messages' UIDs and sizes are
// fetched in one command, and each message is kept in the seen record by its UIDVALIDITY and
// UID ("1700000000.42"), so a message is new once whatever its sequence number. A record whose
// ids carry another UIDVALIDITY than the folder's now (the folder was renumbered) is a new
// baseline: nothing counts as new, so no old mail is announced. The newest new messages'
// senders and subjects come with BODY.PEEK: nothing is marked as read. No Qt here.
#pragma once

#include <cstdint>
#include <string>

#include "session/mail_check.h"
#include "settings/seen_state.h"

struct Account;

// The check on the account's server with `seen` the earlier record (`have_state` when there
// is one); `now` gets the record of this check. Fills `result` as mail_check does, except its
// status: 1 when the check went through, 0 with the failure on the link. `rules` (may be null)
// judge the newest new messages by their header blocks: those they quiet or mark are left out
// of the announced count and of `shown`, as in a POP3 check.
[[nodiscard]] int imap_check(const Account *account, const SeenState *seen, bool have_state,
                             Pop3Link *link, MailCheckResult *result, SeenState *now,
                             const RuleSet *rules = nullptr);

// The seen record's id of the message with `uid` in a folder numbered `uidvalidity`.
[[nodiscard]] std::string imap_seen_id(uint32_t uidvalidity, uint32_t uid);

// Whether the record's ids belong to the folder as it is numbered now (`uidvalidity`): an empty
// record does; one of another numbering names other messages, and is a new baseline.
[[nodiscard]] bool imap_seen_same_numbering(const SeenState *seen, uint32_t uidvalidity);
