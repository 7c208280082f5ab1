// SPDX-License-Identifier: GPL-3.0-or-later
// Start and stop of the socket layer, standing in for the platform's socket start-up.
//
// net_startup makes the calling thread's descriptors through which its waiting calls are
// cancelled or woken at their time-out (see blocking_hook.h). Sends never raise SIGPIPE (they
// pass MSG_NOSIGNAL), so a peer that has gone cannot end the process. Calls made without a
// start-up still work: the layer then starts itself on first need, on each thread, and a
// thread's descriptors are closed when the thread ends.
#pragma once

// Starts the layer for the calling thread. 0 when sockets are usable, else a non-zero error
// number.
[[nodiscard]] int net_startup();

// Stops the layer for the calling thread: closes its cancel descriptors. Calls may start it
// again later.
void net_cleanup();
