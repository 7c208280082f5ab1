// The one wait of the socket layer: every call that can wait comes through here.
//
// With a blocking hook installed the wait goes through the hook's wait function, with the
// layer's cancel descriptor beside the awaited one; net_cancel_blocking_call ends it. With no
// hook it simply blocks in poll(). Internal to net/.
#pragma once

// Waits until `fd` is ready for `events` (NET_WAIT_READ / NET_WAIT_WRITE). 1 when it is (or
// poll reports an error or hang-up on it, which the next call on it will show), 0 when the wait
// was cancelled or could not be made.
[[nodiscard]] int net_wait_ready(int fd, int events);

// 1 when the last net_wait_ready that returned 0 on this thread did so because of a cancel.
[[nodiscard]] int net_wait_cancelled();

// 1 when a hook is installed, so the waits can be cancelled.
[[nodiscard]] int net_hook_installed();

// The read end of the cancel pipe, made on first need; -1 when it cannot be made.
[[nodiscard]] int net_cancel_fd();
