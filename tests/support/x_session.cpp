#include "tests/support/x_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int START_WAIT_MS = 15000;

std::vector<char *> c_strings(const std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (const std::string &s : strings)
        out.push_back(const_cast<char *>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Spawns with standard output to `out_fd` and error to `err_fd` (/dev/null for -1).
pid_t spawn_with(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                 int out_fd, int err_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args = c_strings(argv);
    std::vector<char *> envp = c_strings(env);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void end_process(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (wait_program(pid, 3000) == -1) {
        kill(pid, SIGKILL);
        (void)wait_program(pid, 3000);
    }
    pid = -1;
}

std::vector<std::string> tool_env(const std::string &display, const std::string &home)
{
    return {"PATH=/usr/bin:/bin",
            "DISPLAY=" + display,
            "HOME=" + home,
            "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_CACHE_HOME=" + home + "/.cache",
            "XDG_RUNTIME_DIR=" + home};
}

} // namespace

XSession::~XSession()
{
    stop();
}

bool XSession::start(const std::string &home)
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return false;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The display number comes back on the pipe's write end, inherited as descriptor 3 by
    // duplication (posix_spawn has no plain "keep" action).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", "3",  "-screen", "0",
                                     "1280x800x24",   "-nolisten",  "tcp"};
    std::vector<char *> args = c_strings(argv);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home};
    std::vector<char *> envp = c_strings(env);
    const int rc = posix_spawn(&server_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        server_ = -1;
        error_ = "cannot start /usr/bin/Xvfb";
        return false;
    }
    std::string number;
    const auto deadline = Clock::now() + std::chrono::milliseconds(START_WAIT_MS);
    while (Clock::now() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        const ssize_t got = read(fds[0], &c, 1);
        if (got <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb gave no display number";
        stop();
        return false;
    }
    display_ = ":" + number;

    manager_ = spawn_with({"/usr/bin/openbox", "--sm-disable"}, tool_env(display_, home), -1, -1);
    if (manager_ == -1) {
        error_ = "cannot start /usr/bin/openbox";
        stop();
        return false;
    }
    // The manager has taken the screen once it has set its check window on the root.
    while (Clock::now() < deadline) {
        const std::string out = run_tool({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                                         tool_env(display_, home), 2000);
        if (out.find("window id") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "openbox did not come up";
    stop();
    return false;
}

void XSession::stop()
{
    end_process(manager_);
    end_process(server_);
}

pid_t spawn_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::string &log_path)
{
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = spawn_with(argv, env, log, log);
    if (log >= 0)
        close(log);
    return pid;
}

int wait_program(pid_t pid, int max_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(max_ms);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done == -1 && errno != EINTR)
            return -1;
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string run_tool(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                     int max_ms, int *status)
{
    if (status)
        *status = -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    pid_t pid = spawn_with(argv, env, fds[1], -1);
    close(fds[1]);
    std::string out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(max_ms);
    while (pid != -1 && Clock::now() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        out.append(buffer, size_t(got));
    }
    close(fds[0]);
    if (pid == -1)
        return out;
    const int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    int result = wait_program(pid, left > 0 ? left : 0);
    if (result == -1) {
        end_process(pid);
        return out;
    }
    if (status && WIFEXITED(result))
        *status = WEXITSTATUS(result);
    return out;
}
