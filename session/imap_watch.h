// SPDX-License-Identifier: GPL-3.0-or-later
// Watching an IMAP folder for new mail: one connection kept open, the folder opened read-only,
// and new mail told by UIDVALIDITY and UIDs (RFC 9051 section 2.3.1.1), not by the seen record
// of POP3.
//
// With IDLE (RFC 2177) the server tells of a new message as it arrives; the IDLE is ended and
// started again every `renew_ms` (the server may end an IDLE after 30 minutes). Without IDLE,
// or when the options say so, STATUS asks every `poll_ms`. Either way a UIDNEXT past the last
// one seen brings the new messages' senders and subjects (UID FETCH of the header fields, with
// BODY.PEEK: nothing is marked as read). A connection that drops (or a BYE) is established
// again, up to `reconnects_max` times in a row. When the folder's UIDVALIDITY is not the one
// seen before, its UIDs name other messages now: that is told once, and what the folder holds
// then becomes the new baseline, so no old mail is announced as new. No Qt here.
#pragma once

#include <cstdint>

#include "session/mail_check.h"

struct Account;
struct Settings;

// About every 29 minutes, before the 30 minutes after which a server may end an IDLE.
constexpr int IMAP_IDLE_RENEW_MS = 29 * 60 * 1000;

struct ImapWatchOptions
{
    int renew_ms;       // an IDLE is renewed after this long
    int poll_ms;        // STATUS is asked this often without IDLE
    int reconnects_max; // drops in a row that are re-established before the watch gives up
    bool use_idle;      // IDLE when the server offers it; false: STATUS
};

enum ImapWatchEventKind {
    IMAP_WATCH_STARTED = 1,    // signed in and watching; `uidvalidity`, `uidnext` the baseline
    IMAP_WATCH_NEW_MAIL = 2,   // `new_count` messages arrived; `shown` the newest of them
    IMAP_WATCH_RENUMBERED = 3, // the folder's UIDVALIDITY changed: a new baseline, nothing new
    IMAP_WATCH_RENEWED = 4,    // an IDLE was renewed, or STATUS asked, and nothing was new
    IMAP_WATCH_DROPPED = 5,    // the connection was lost; it is established again
};

struct ImapWatchEvent
{
    int32_t kind; // ImapWatchEventKind
    bool idle;    // the watch uses IDLE
    uint32_t uidvalidity;
    uint32_t uidnext;
    long new_count;
    int32_t shown_count; // entries of `shown` filled, newest first
    CheckedMessage shown[MAIL_CHECK_SHOWN_MAX];
};

// Called on the watching thread for each event.
typedef void (*ImapWatchFn)(const ImapWatchEvent *event, void *context);

// Watches the account's folder until the thread's waits are stopped (net_stop_waiter) or the
// connection could not be established again; `uidvalidity` and `uidnext` (may be 0) are what
// an earlier watch saw, so that mail that came in between is told. The failure that ended the
// watch is on the link (NET_ERROR_CANCELLED when stopped). Returns 0.
int imap_watch(Account *account, const Settings *settings, const ImapWatchOptions *options,
               uint32_t uidvalidity, uint32_t uidnext, Pop3Link *link, ImapWatchFn on_event,
               void *context);
