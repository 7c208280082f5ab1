// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/cli/list_program.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int RUN_TIMEOUT_MS = 30000;

} // namespace

ProgramRun finish(pid_t pid, int out_fd, int err_fd)
{
    ProgramRun run;
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_pipes = 2;
    for (int waited = 0; open_pipes > 0 && waited < RUN_TIMEOUT_MS;) {
        int n = poll(fds, 2, 100);
        if (n == 0) {
            waited += 100;
            continue;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_pipes--;
            } else {
                (i == 0 ? run.out : run.err).append(chunk, size_t(got));
            }
        }
    }
    for (pollfd &p : fds) {
        if (p.fd >= 0)
            close(p.fd);
    }
    int status = 0;
    if (open_pipes > 0)
        kill(pid, SIGKILL);
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

pid_t VarnokList::start(const std::vector<std::string> &args, int *out_fd, int *err_fd) const
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return -1;
    std::vector<std::string> env = {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/config",
                                    "XDG_STATE_HOME=" + home_ + "/state",
                                    "PATH=/usr/local/bin:/usr/bin:/bin",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home_ + "/no-bus"};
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

ProgramRun VarnokList::run(const std::vector<std::string> &args) const
{
    int out_fd = -1, err_fd = -1;
    pid_t pid = start(args, &out_fd, &err_fd);
    if (pid < 0)
        return ProgramRun{};
    return finish(pid, out_fd, err_fd);
}

Account *make_account(const char *description, int port, const char *user, const char *password)
{
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "%s", description);
    snprintf(account->host, TEXT_CAPACITY, "%s", "127.0.0.1");
    account->port = int16_t(port);
    snprintf(account->user_name, TEXT_CAPACITY, "%s", user);
    snprintf(account->password, TEXT_CAPACITY, "%s", password);
    return account;
}
