// SPDX-License-Identifier: GPL-3.0-or-later
// Running the built varnok-list as its users do, for the command line's tests: a fresh
// environment of the test's own (home, state folder, no session bus), both output pipes read
// to their end with a bound, and the helpers that read what it printed.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

struct Account;

// The longest a run may take before it is killed.
constexpr int RUN_TIMEOUT_MS = 30000;

struct ProgramRun
{
    int status = -1; // exit status, or -1 when it did not exit
    std::string out;
    std::string err;
};

// A message of the test mailboxes: From, To, Subject, Date, Message-ID and one body line.
std::string message(const std::string &from, const std::string &subject, const std::string &date);

// Reads both pipes until the child closes them, then reaps it.
ProgramRun finish(pid_t pid, int out_fd, int err_fd);

class VarnokList
{
  public:
    explicit VarnokList(const std::string &home) : home_(home) {}

    // Starts the program with `args`; its output pipes go to *out_fd and *err_fd.
    pid_t start(const std::vector<std::string> &args, int *out_fd, int *err_fd) const
    {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return -1;
        std::vector<std::string> env = {
            "HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/config",
            "XDG_STATE_HOME=" + home_ + "/state", "PATH=/usr/local/bin:/usr/bin:/bin",
            // Three hours east of UTC, named in the variable itself.
            "TZ=<+03>-3", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home_ + "/no-bus"};
        std::vector<std::string> argv = {VARNOK_LIST_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char *> a, e;
            for (std::string &s : argv)
                a.push_back(s.data());
            a.push_back(nullptr);
            for (std::string &s : env)
                e.push_back(s.data());
            e.push_back(nullptr);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        *out_fd = out[0];
        *err_fd = err[0];
        return pid;
    }

    ProgramRun run(const std::vector<std::string> &args) const
    {
        int out_fd = -1, err_fd = -1;
        pid_t pid = start(args, &out_fd, &err_fd);
        if (pid < 0)
            return ProgramRun{};
        return finish(pid, out_fd, err_fd);
    }

  private:
    std::string home_;
};

std::vector<std::string> split(const std::string &text, char separator);

std::string file_bytes(const std::string &path);

// Runs python3's json module over `text`; its re-encoded form, sorted keys, or "" when the text
// is not JSON.
std::string parse_json(const std::string &text, const std::string &folder);

// An account of the test's server on 127.0.0.1.
Account *make_account(const char *description, int port, const char *user, const char *password);
