// The blocking-hook regime of the socket layer.
//
// With no hook installed, every call that can wait (name lookup, connect, send, receive) simply
// blocks. With a hook installed, such a call waits through the hook instead: the hook services
// the user interface until the awaited descriptor is ready, and a call to
// net_cancel_blocking_call (made from inside the hook, for example by a confirmed Cancel) makes
// the waiting call return its failure value at once. The wait is event-driven: while a server
// is silent the process sleeps.
//
// One thread uses the socket layer, and at most one call waits at a time.
#pragma once

enum NetWaitEvents {
    NET_WAIT_READ = 1,
    NET_WAIT_WRITE = 2,
};

// Waits until `fd` is ready for `events` (NET_WAIT_READ and/or NET_WAIT_WRITE) or `cancel_fd`
// becomes readable, servicing the user interface meanwhile, and returns. It may return early;
// the caller checks again. It must not busy-loop.
typedef void (*NetWaitFn)(int fd, int events, int cancel_fd, void *context);

struct BlockingHook
{
    NetWaitFn wait;
    void *context;
};

// Installs `hook` (copied; null removes it) and returns 1.
int net_set_blocking_hook(const BlockingHook *hook);

// Removes the installed hook: calls block again.
void net_unhook_blocking_hook();

// 1 while a socket call is waiting through the hook, else 0.
[[nodiscard]] int net_is_blocking();

// Makes the waiting call fail at once. 1 when a call was waiting, 0 when none was (then
// nothing happens).
int net_cancel_blocking_call();
