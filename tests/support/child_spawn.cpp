// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/child_spawn.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts child processes in two ways and waits for them with a time limit. spawn_child forks and
// execs with chosen descriptors, and spawn_until_ready adds a pipe on descriptor 3 to it and
// blocks until a line arrives. spawn_program and run_tool go through posix_spawn instead. Waiting
// in that second group rests on wait_program, which polls for the exit. A pid handed back belongs
// to the caller, who has to reap it.
extern char **environ;

namespace {

constexpr int POLL_STEP_MS = 25;

// The pointers lead into `strings`, which must stay alive and unchanged until the child has been
// started. The closing null is how exec finds the end of the list.
std::vector<char *> c_strings(const std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (const std::string &s : strings)
        out.push_back(const_cast<char *>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Reads from `fd` up to a line end or EOF, waiting at most `max_ms` of silence.
std::string read_line(int fd, int max_ms)
{
    std::string line;
    // With max_ms 100, four empty polls of 25 ms end the wait, and whatever part of the line has
    // arrived is returned.
    for (int waited = 0; waited < max_ms; waited += POLL_STEP_MS) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, POLL_STEP_MS) <= 0)
            continue;
        char c;
        // One byte at a time, so nothing after the line end is taken from the descriptor.
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0 || c == '\n')
            return line;
        line += c;
        waited -= POLL_STEP_MS; // data is flowing: only silence counts
    }
    return line;
}

} // namespace

pid_t spawn_child(const std::vector<std::string> &argv, const std::vector<std::string> *env,
                  int in_fd, int out_fd, int err_fd, int keep_fd)
{
    // The argument and environment arrays are built before the fork because allocating memory in
    // the child is not async-signal-safe.
    std::vector<char *> args = c_strings(argv);
    std::vector<char *> own_env;
    if (env != nullptr)
        own_env = c_strings(*env);
    char **envp = env != nullptr ? own_env.data() : environ;
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0)
        return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, its death signal would never come; a
        // changed parent pid reveals that case.
        if (getppid() != parent)
            _exit(127);
        // In a process group of its own, the child does not get the signals a terminal sends to
        // the test's group, such as Ctrl-C.
        setpgid(0, 0);
        dup2(in_fd >= 0 ? in_fd : null_fd, 0);
        dup2(out_fd >= 0 ? out_fd : null_fd, 1);
        dup2(err_fd >= 0 ? err_fd : null_fd, 2);
        // dup2 of a descriptor onto itself leaves close-on-exec set, so 3 needs the flag cleared
        // by hand. Any other number is copied to 3, and the copy comes without the flag.
        if (keep_fd == 3)
            fcntl(3, F_SETFD, 0);
        else if (keep_fd >= 0)
            dup2(keep_fd, 3);
        execve(args[0], args.data(), envp);
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    close(null_fd);
    return pid;
}

pid_t spawn_until_ready(const std::vector<std::string> &argv, const std::vector<std::string> *env,
                        const std::string &log_path, int max_ms, std::string *line,
                        std::string *error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return -1;
    }
    const int log_fd =
        log_path.empty() ? -1
                         : open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t pid = spawn_child(argv, env, -1, log_fd, log_fd, fds[1]);
    // While this process held the write end, a daemon that died early would give no end of file,
    // and read_line would wait out max_ms.
    close(fds[1]);
    if (log_fd >= 0)
        close(log_fd);
    if (pid < 0) {
        close(fds[0]);
        *error = "cannot start " + argv[0];
        return -1;
    }
    *line = read_line(fds[0], max_ms);
    close(fds[0]);
    // Silence, an early end of file and a bare line end all arrive here as an empty line.
    if (line->empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        *error = argv[0] + " did not report ready";
        return -1;
    }
    return pid;
}

namespace {

using Clock = std::chrono::steady_clock;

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
    // posix_spawn returns its error number directly, and `pid` is meaningful only when that is 0.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace

void end_process(pid_t &pid)
{
    // kill would take 0 as the caller's whole process group and -1 as every process it may signal.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (wait_program(pid, 3000) == -1) {
        kill(pid, SIGKILL);
        (void)wait_program(pid, 3000);
    }
    pid = -1;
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
        // Checked after waitpid, so even max_ms 0 looks at the child once; run_tool relies on this
        // when its time is used up.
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
    // With this copy closed, the read below sees end of file once no process holds the write end
    // any more.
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
    // Reading and waiting share one deadline: if max_ms is 5000 and the output ends after 1200 ms,
    // about 3800 ms remain for the exit.
    const int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    int result = wait_program(pid, left > 0 ? left : 0);
    if (result == -1) {
        end_process(pid);
        return out;
    }
    // A tool ended by a signal has no exit code, so *status keeps the -1 set at the start.
    if (status && WIFEXITED(result))
        *status = WEXITSTATUS(result);
    return out;
}
