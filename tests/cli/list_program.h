// SPDX-License-Identifier: GPL-3.0-or-later
// varnok-list run as scripts run it: the built program in an environment of the test's own
// (HOME and the XDG folders in one folder, Debian's default PATH, no session bus, no locale).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "settings/settings.h"

struct ProgramRun
{
    int status = -1; // exit status, or -1 when it did not exit
    std::string out;
    std::string err;
};

// Reads both pipes until the child closes them (at most 30 s), then reaps it.
ProgramRun finish(pid_t pid, int out_fd, int err_fd);

class VarnokList
{
  public:
    explicit VarnokList(const std::string &home) : home_(home) {}

    // Starts the program with `args`; its output pipes go to *out_fd and *err_fd. -1 when it
    // could not be started.
    pid_t start(const std::vector<std::string> &args, int *out_fd, int *err_fd) const;
    // Runs the program with `args` to its end.
    ProgramRun run(const std::vector<std::string> &args) const;

  private:
    std::string home_;
};

// An account on 127.0.0.1 at `port`, from account_create.
Account *make_account(const char *description, int port, const char *user, const char *password);
