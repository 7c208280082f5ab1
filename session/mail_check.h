// SPDX-License-Identifier: GPL-3.0-or-later
// One background check of an account: what waits, and what is new since the last check.
//
// The check logs in with the account's settings, asks STAT and UIDL, fetches the header block
// (TOP n 0) of the newest few new messages only, and sends QUIT. It never sends DELE. New
// means: not among the ids of the account's seen-state (settings/seen_state.h), or, on a server
// without UIDL, beyond the message count seen last. When there is no usable state (the first
// check, a missing or damaged file, a server that gained or lost UIDL) everything waiting is
// taken as seen: nothing counts as new. The check holds the state's lock (settings/seen_state.h)
// from before it signs in until the state is written; when another run keeps it longer than
// the options allow, the check fails at once (NET_ERROR_TIMED_OUT). It runs on any thread and shows
// nothing; every wait follows the socket layer's regime of the calling thread. No Qt here.
#pragma once

#include <cstdint>
#include <string>

#include "headers/header_fields.h"
#include "net/pop3_link.h"
#include "settings/seen_state.h"

struct Account;

// How many new messages a check fetches the sender and subject of.
constexpr int MAIL_CHECK_SHOWN_MAX = 5;

enum MailCheckStatus {
    MAIL_CHECK_FAILED = 0, // see `link.error` of the result
    MAIL_CHECK_OK = 1,
};

struct MailCheckOptions
{
    std::string state_folder; // "" for seen_state_folder()
    bool update_seen;         // write the state of this check (varnok-list only with --mark-seen)
    int lock_wait_ms;         // how long to wait for the state's lock held by another run
    SeenLockStopFn lock_stop; // may be null; non-zero ends that wait (the check then fails)
    void *lock_stop_context;
};

// A new message, its header fields as the server sent them (not decoded).
struct CheckedMessage
{
    long number;
    char from[HEADER_VALUE_CAPACITY];    // "" when it has none
    char subject[HEADER_VALUE_CAPACITY]; // "" when it has none
};

struct MailCheckResult
{
    int32_t status;      // MailCheckStatus
    long message_count;  // from STAT
    long total_size;     // from STAT
    long new_count;      // messages new since the last check
    bool by_uidl;        // new mail told by unique ids; false: by the message count
    bool baseline;       // no usable earlier state: everything waiting was taken as seen
    bool state_damaged;  // the earlier state was there but damaged (a baseline was taken)
    bool state_saved;    // the seen-state file was written
    int32_t shown_count; // entries of `shown` filled, newest first
    CheckedMessage shown[MAIL_CHECK_SHOWN_MAX];
    // The new messages' unique ids (by_uidl) or else their numbers, in the server's order,
    // separated by single blanks (a unique id holds none); "" when nothing is new.
    std::string new_ids;
};

// The name of the account's seen-state file, which also names the account in the tray: from its
// host, its port as the connection uses it (0..65535) and its user name.
[[nodiscard]] std::string mail_check_state_name(const Account *account);

// The path of the account's seen-state file in `folder` ("" for seen_state_folder()); "" when
// no folder can be made out.
[[nodiscard]] std::string mail_check_state_path(const Account *account, const std::string &folder);

// Checks `account` (see above), secured as its settings say. `link` is the caller's progress
// record (on_progress may be null; the caller sets its time-outs); its `error` tells why a
// check failed. Returns result->status.
int mail_check(const Account *account, const MailCheckOptions *options, Pop3Link *link,
               MailCheckResult *result);
