/*
 * Runs a program as a child process and captures what it writes. The first function forks it with
 * standard output and standard error on two pipes and hands back the pid and both read ends. The
 * second drains the pipes together, closes them and reaps the child, so call it once for each
 * child that started.
 */
#include "tests/cli/list_program.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

ProgramChild start_program(const std::string &program, const std::string &home,
                           const std::vector<std::string> &args)
{
    ProgramChild child;
    int out[2], err[2];
    // Close-on-exec drops the original pipe ends at execve, while the dup2 copies on 1 and 2 stay
    // open.
    if (pipe2(out, O_CLOEXEC) != 0)
        return child;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return child;
    }
    std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                    "XDG_STATE_HOME=" + home + "/state",
                                    "PATH=/usr/local/bin:/usr/bin:/bin",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus"};
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These point into the strings of argv and env, which must not change before execve.
    std::vector<char *> a, e;
    for (std::string &s : argv)
        a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string &s : env)
        e.push_back(s.data());
    e.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        execve(a[0], a.data(), e.data());
        // A failed execve thus shows up as exit status 127, not as pid -1.
        _exit(127);
    }
    // While the parent held a write end, its reads would never see end of file.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return child;
    }
    child.pid = pid;
    child.out_fd = out[0];
    child.err_fd = err[0];
    return child;
}

ProgramOutput finish_program(const ProgramChild &child, int timeout_ms)
{
    constexpr int STEP_MS = 100;
    ProgramOutput run;
    pollfd fds[2] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}};
    int open_pipes = 2;
    for (int waited = 0; open_pipes > 0 && waited < timeout_ms;) {
        int n = poll(fds, 2, STEP_MS);
        if (n <= 0) {
            waited += STEP_MS;
            continue;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, and the closing loop below does too.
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
    // Without the kill, waitpid could block on a child that is still running.
    if (open_pipes > 0)
        kill(child.pid, SIGKILL);
    int status = 0;
    if (waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status) && open_pipes == 0)
        run.status = WEXITSTATUS(status);
    return run;
}
