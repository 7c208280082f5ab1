// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/desktop_session.h"

#include "tests/support/child_spawn.h"
#include "tests/support/session_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds a private session out of a temporary folder, environment variables and daemons. start()
// must succeed first: it makes the subfolders, points this process's environment at them and
// starts the bus, whose address later name queries use. Children started with a null environment
// inherit those settings, which is how the keyring daemon and the programs of run() join the
// session. Daemon pids collect in daemons_, and the destructor works through them backwards.
constexpr int READY_TIMEOUT_MS = 10000;
constexpr int STOP_TIMEOUT_MS = 5000;
constexpr int POLL_STEP_MS = 20;
constexpr int RUN_TIMEOUT_MS = 20000;

const char KEYRING_DAEMON[] = "/usr/bin/gnome-keyring-daemon";

void sleep_ms(int ms)
{
    // With no descriptors to watch, poll is a plain timed sleep.
    poll(nullptr, 0, ms);
}

// Waits at most `timeout_ms` for `pid`; its exit status, or -1 (then it is killed).
int wait_exit(pid_t pid, int timeout_ms)
{
    // The first check comes before any sleep, so a child that has already ended is reaped at once.
    for (int waited = 0; waited <= timeout_ms; waited += POLL_STEP_MS) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        sleep_ms(POLL_STEP_MS);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

} // namespace

DesktopSession::DesktopSession()
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnok-session-XXXXXX";
    // mkdtemp writes the real name into `pattern` itself, so on success it holds the folder's
    // path.
    if (mkdtemp(pattern.data()) != nullptr)
        dir_ = pattern;
    else
        error_ = "cannot make a temporary folder";
}

DesktopSession::~DesktopSession()
{
    // Backwards, so the keyring daemon ends before the bus it is connected to.
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) {
        kill(*it, SIGTERM);
        if (wait_exit(*it, STOP_TIMEOUT_MS) < 0)
            fprintf(stderr, "DesktopSession: daemon %d was killed\n", int(*it));
    }
    if (!dir_.empty()) {
        // The overload with an error code reports failure without throwing a filesystem error out
        // of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool DesktopSession::start()
{
    if (dir_.empty())
        return false;
    std::string run_dir = dir_ + "/run";
    // mkdir also fails on a folder that exists, so a second start() on the same object returns
    // false.
    for (const std::string &folder : {run_dir, dir_ + "/data", dir_ + "/config", dir_ + "/home"}) {
        if (mkdir(folder.c_str(), 0700) != 0) {
            error_ = "cannot make " + folder;
            return false;
        }
    }
    const std::string socket = run_dir + "/bus";
    const std::string address = "unix:path=" + socket;
    // These change the whole test process and are not restored by the destructor.
    setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                             "KDE_FULL_SESSION", "KDE_SESSION_VERSION"})
        unsetenv(name);

    pid_t bus =
        session_bus_start(dir_, socket, nullptr, "", READY_TIMEOUT_MS, &bus_address_, &error_);
    if (bus < 0)
        return false;
    daemons_.push_back(bus);
    return true;
}

bool DesktopSession::start_keyring(const std::string &password)
{
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        error_ = "cannot make a pipe";
        return false;
    }
    pid_t daemon = spawn_child({KEYRING_DAEMON, "--foreground", "--unlock", "--components=secrets"},
                               nullptr, in[0], -1, -1);
    close(in[0]);
    // The daemon reads the password up to the end of its standard input.
    ssize_t written = write(in[1], password.data(), password.size());
    // Closing the only write end marks the end of the password. The daemon holds no copy of it,
    // because the pipe was made close-on-exec.
    close(in[1]);
    if (daemon < 0 || written != ssize_t(password.size())) {
        error_ = "cannot start gnome-keyring-daemon";
        return false;
    }
    // Recorded before the wait, so the destructor stops the daemon even when the name never
    // appears on the bus.
    daemons_.push_back(daemon);
    return session_bus_wait_for_name(bus_address_, "org.freedesktop.secrets", daemon,
                                     READY_TIMEOUT_MS, &error_);
}

bool DesktopSession::name_has_owner(const std::string &name) const
{
    return session_bus_name_has_owner(bus_address_, name);
}

int DesktopSession::run(const std::vector<std::string> &argv, const std::string &input,
                        std::string *output) const
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    pid_t pid = spawn_child(argv, nullptr, in[0], out[1], -1);
    close(in[0]);
    // The child has its own copies; keeping this one open would hold back the end of file that
    // finishes the read loop.
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return -1;
    }
    // Inputs here are a password or two: they fit the pipe at once.
    (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    output->clear();
    char chunk[4096];
    // Only silent polls count: 1000 empty ones of 20 ms reach the 20000 ms limit, while a program
    // that keeps writing is not cut off.
    for (int waited = 0; waited < RUN_TIMEOUT_MS;) {
        pollfd ready{out[0], POLLIN, 0};
        int n = poll(&ready, 1, POLL_STEP_MS);
        if (n == 0) {
            waited += POLL_STEP_MS;
            continue;
        }
        ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        output->append(chunk, size_t(got));
    }
    close(out[0]);
    // The exit gets a fresh limit of its own, so silence and a slow exit together can take about
    // 40 s before the program is killed.
    return wait_exit(pid, RUN_TIMEOUT_MS);
}
