// SPDX-License-Identifier: GPL-3.0-or-later
// The one wait of the socket layer: every call that can wait comes through here.
//
// With a blocking hook installed the wait goes through the hook's wait function, with the
// thread's wake descriptor (readable on a cancel or when the time-out expires) beside the
// awaited one; net_cancel_blocking_call ends it. With no hook it blocks in poll(), bounded by
// the time-out and also ended by a cancel from another thread. Internal to net/.
#pragma once

// Why the calling thread's last wait ended without its descriptor being ready.
enum NetWaitEnd {
    NET_WAIT_ENDED_READY = 0,
    NET_WAIT_ENDED_CANCELLED = 1,
    NET_WAIT_ENDED_TIMED_OUT = 2,
    NET_WAIT_ENDED_FAILED = 3, // the wait could not be made
};

// Waits until `fd` is ready for `events` (NET_WAIT_READ / NET_WAIT_WRITE), at most `timeout_ms`
// milliseconds (less than 0: no limit). The events that are ready (an error or hang-up on `fd`
// counts as every awaited event: the next call on it will show it), or 0 when the wait was
// cancelled, timed out or could not be made; net_last_wait_end then tells which.
[[nodiscard]] int net_wait_ready(int fd, int events, int timeout_ms);

// How the calling thread's last net_wait_ready ended.
[[nodiscard]] int net_last_wait_end();

// 1 when the calling thread has a hook installed, so its waits can be cancelled.
[[nodiscard]] int net_hook_installed();
