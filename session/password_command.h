// SPDX-License-Identifier: GPL-3.0-or-later
// An account's password command: a program of the user's (pass, a token helper) whose first
// line of output is the password or access token. No Qt here.
//
// The command is split into words as the shell splits them (quotes, backslashes, ~ and
// $VARIABLES, by wordexp(3)) and run directly, the first word looked up in PATH: no shell of
// ours stands between, so pipes, redirections and `$(...)` are not read (command substitution
// is refused); a user who wants them writes `sh -c '...'`. Nothing reaches the program but its
// words and the environment: its input is /dev/null, and no mail, header or server text is
// ever part of what runs. It runs in a process group of its own, which is killed when the time
// limit passes or the operation is cancelled.
#pragma once

#include <cstddef>

// How long the command may take before it is stopped: room for a passphrase prompt.
constexpr int PASSWORD_COMMAND_TIMEOUT_MS = 60000;
// Output beyond this is read and dropped; the first line must end within it.
constexpr size_t PASSWORD_COMMAND_OUTPUT_MAX = 8192;

// Runs `command` and puts the first line of its output (without CR LF) into `secret` (room for
// `size` bytes). 1 when the command ended within `timeout_ms` with status 0 and printed a
// non-empty first line that fits. Otherwise 0 and `reason` (room `reason_size`) says why:
// the words cannot be read, the program cannot be started, its time ran out, it was cancelled
// (*cancelled set, through job_running), it ended with a status or signal (with the first line
// it wrote to its standard error), or it printed nothing or too long a line. `secret` is
// wiped on failure.
[[nodiscard]] int password_command_run(const char *command, int timeout_ms, char *secret,
                                       size_t size, char *reason, size_t reason_size,
                                       bool *cancelled);
