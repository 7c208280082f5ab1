// SPDX-License-Identifier: GPL-3.0-or-later
// A private D-Bus session bus for tests: a configuration of its own that allows everything and
// starts no service by itself, the daemon started on it, and the wait for a name to be owned.
// Plain C++ (no Qt, no GoogleTest). Every wait is bounded.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Writes `dir`/bus.conf and starts /usr/bin/dbus-daemon listening on unix:path=`socket_path`,
// with the environment `env` (null: this process's own), its output and error appended to
// `log_path` (empty: /dev/null). Waits at most `max_ms` until the daemon prints its address.
// Returns the daemon's pid and sets *address to what it printed; on failure -1 (any daemon
// started is stopped again) and *error says why.
pid_t session_bus_start(const std::string &dir, const std::string &socket_path,
                        const std::vector<std::string> *env, const std::string &log_path,
                        int max_ms, std::string *address, std::string *error);

// Whether `name` has an owner on the bus at `address`.
bool session_bus_name_has_owner(const std::string &address, const std::string &name);

// Waits at most `max_ms` until `name` has an owner on the bus at `address`. False, with *error
// saying why, when the time ran out or `owner` (the process meant to take it, a child of this
// one) exited first.
bool session_bus_wait_for_name(const std::string &address, const std::string &name, pid_t owner,
                               int max_ms, std::string *error);
