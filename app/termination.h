// SPDX-License-Identifier: GPL-3.0-or-later
// The ends of a desktop session: SIGTERM, SIGHUP and SIGINT, and the session manager's log-out.
//
// A signal handler may do almost nothing, so it writes one byte into a pipe of its own (the
// self-pipe); a notifier on the pipe's other end runs the program's own handling from the event
// loop, where it may talk to the server and write files.
#pragma once

#include <functional>

class QObject;

// Calls `on_end` from the event loop of the calling (GUI) thread whenever SIGTERM, SIGHUP or
// SIGINT arrives. `context` owns the notifier: the watch stops when it is destroyed (the signals
// then keep being caught and are dropped). One watch per process; returns false when the pipe
// or a handler could not be set up.
bool WatchTermination(QObject *context, std::function<void()> on_end);
