// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking-hook regime of the socket layer.
//
// Each thread has its own regime: its hook, its waits and its cancel descriptor. On a thread
// with no hook installed, every call that can wait (name lookup, connect, send, receive) simply
// blocks, bounded by its time-out. With a hook installed, such a call waits through the hook
// instead: the hook services the user interface until the awaited descriptor is ready, and a
// call to net_cancel_blocking_call (made from inside the hook, for example by a confirmed
// Cancel) makes the waiting call return its failure value at once. The wait is event-driven:
// while a server is silent the thread sleeps.
//
// A wait may start inside the hook of another wait on the same thread (nesting). A cancel ends
// every wait of the thread in progress at that moment; a nested wait that starts afterwards is
// not affected by it, and never clears the cancel of the wait around it.
#pragma once

enum NetWaitEvents {
    NET_WAIT_READ = 1,
    NET_WAIT_WRITE = 2,
};

// Waits until `fd` is ready for `events` (NET_WAIT_READ and/or NET_WAIT_WRITE) or `cancel_fd`
// becomes readable, servicing the user interface meanwhile, and returns. `cancel_fd` also
// becomes readable when the wait's time-out expires. It may return early; the caller checks
// again. It must not busy-loop.
typedef void (*NetWaitFn)(int fd, int events, int cancel_fd, void *context);

struct BlockingHook
{
    NetWaitFn wait;
    void *context;
};

// Installs `hook` on the calling thread (copied; null removes it) and returns 1.
int net_set_blocking_hook(const BlockingHook *hook);

// Removes the calling thread's hook: its calls block again.
void net_unhook_blocking_hook();

// 1 while a socket call of the calling thread is waiting, else 0.
[[nodiscard]] int net_is_blocking();

// Makes every waiting call of the calling thread fail at once. 1 when a call was waiting, 0
// when none was (then nothing happens).
int net_cancel_blocking_call();

// The wait regime of one thread, for cancelling its waits from another thread.
struct NetWaiter;

// The calling thread's regime; valid until the thread ends.
[[nodiscard]] NetWaiter *net_this_waiter();

// net_cancel_blocking_call for the thread of `waiter`, callable from any thread.
int net_cancel_waiter(NetWaiter *waiter);

// Ends the waiting call of `waiter`'s thread, if one is, and every wait that thread makes
// afterwards, at once: for a thread whose whole work is cancelled. Callable from any thread;
// nothing for null.
void net_stop_waiter(NetWaiter *waiter);

// Ends the stop of net_stop_waiter: the thread's next work waits as usual again. Nothing for
// null.
void net_resume_waiter(NetWaiter *waiter);
