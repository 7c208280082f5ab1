// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes of tests: starting a daemon of a test desktop (fork and exec with explicit
// descriptors) and reading the line it prints once it is ready, starting a program with a given
// environment, running a tool with a bound and reading its output. Plain C++ (no Qt, no
// GoogleTest).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts `argv[0]` (an absolute path) with standard input from `in_fd` and output and error to
// `out_fd` and `err_fd` (-1: /dev/null each). `env` ("NAME=value") is the whole environment; null
// passes on this process's own. `keep_fd` >= 0 reaches the child as descriptor 3 (Xvfb
// -displayfd 3, dbus-daemon --print-address=3). The child gets SIGTERM when this process dies.
// Returns the child's pid, or -1.
pid_t spawn_child(const std::vector<std::string> &argv, const std::vector<std::string> *env,
                  int in_fd, int out_fd, int err_fd, int keep_fd = -1);

// Starts a daemon that writes one line to descriptor 3 once it is ready (Xvfb -displayfd 3,
// dbus-daemon --print-address=3), with `env` as for spawn_child and its output and error
// appended to `log_path` (empty: /dev/null). Waits at most `max_ms` of silence for the line.
// Returns the daemon's pid and sets *line (without its end); on failure -1 (a daemon that
// printed nothing is killed and reaped) and *error names argv[0].
pid_t spawn_until_ready(const std::vector<std::string> &argv, const std::vector<std::string> *env,
                        const std::string &log_path, int max_ms, std::string *line,
                        std::string *error);

// Starts `argv[0]` (an absolute path) with exactly the environment `env` ("NAME=value"), its
// standard output and error going to `log_path` (appended). Returns the child's pid, or -1.
pid_t spawn_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::string &log_path);

// Waits at most `max_ms` for `pid` to end. Returns its exit status as waitpid gives it, or -1
// when it is still running then (it is left running).
int wait_program(pid_t pid, int max_ms);

// Sends SIGTERM to `pid` (when > 0), SIGKILL after 3 s, reaps it and sets it to -1.
void end_process(pid_t &pid);

// Runs `argv` with `env` to its end, killed after `max_ms`; returns what it wrote to standard
// output. `status` (may be null) gets the exit code, -1 when it was killed or could not start.
std::string run_tool(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                     int max_ms, int *status = nullptr);
