#include "tests/support/desktop_session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int READY_TIMEOUT_MS = 10000;
constexpr int STOP_TIMEOUT_MS = 5000;
constexpr int POLL_STEP_MS = 20;
constexpr int RUN_TIMEOUT_MS = 20000;

const char DBUS_DAEMON[] = "/usr/bin/dbus-daemon";
const char DBUS_SEND[] = "/usr/bin/dbus-send";
const char KEYRING_DAEMON[] = "/usr/bin/gnome-keyring-daemon";

// A session bus that allows everything and starts no service of its own accord.
const char BUS_CONFIG[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

void sleep_ms(int ms)
{
    poll(nullptr, 0, ms);
}

bool write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

// Forks and execs `argv` with stdin from `in_fd` and stdout to `out_fd` (-1: /dev/null).
pid_t spawn(const std::vector<std::string> &argv, int in_fd, int out_fd)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(in_fd >= 0 ? in_fd : null_fd, 0);
        dup2(out_fd >= 0 ? out_fd : null_fd, 1);
        dup2(null_fd, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    if (null_fd >= 0)
        close(null_fd);
    return pid;
}

// Waits at most `timeout_ms` for `pid`; its exit status, or -1 (then it is killed).
int wait_exit(pid_t pid, int timeout_ms)
{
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
    if (mkdtemp(pattern.data()) != nullptr)
        dir_ = pattern;
    else
        error_ = "cannot make a temporary folder";
}

DesktopSession::~DesktopSession()
{
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) {
        kill(*it, SIGTERM);
        if (wait_exit(*it, STOP_TIMEOUT_MS) < 0)
            fprintf(stderr, "DesktopSession: daemon %d was killed\n", int(*it));
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool DesktopSession::start()
{
    if (dir_.empty())
        return false;
    std::string run_dir = dir_ + "/run";
    for (const std::string &folder : {run_dir, dir_ + "/data", dir_ + "/config", dir_ + "/home"}) {
        if (mkdir(folder.c_str(), 0700) != 0) {
            error_ = "cannot make " + folder;
            return false;
        }
    }
    std::string config = dir_ + "/bus.conf";
    if (!write_file(config, BUS_CONFIG)) {
        error_ = "cannot write the bus configuration";
        return false;
    }
    std::string address = "unix:path=" + run_dir + "/bus";
    setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                             "KDE_FULL_SESSION", "KDE_SESSION_VERSION"})
        unsetenv(name);

    pid_t bus = spawn(
        {DBUS_DAEMON, "--nofork", "--nopidfile", "--config-file=" + config, "--address=" + address},
        -1, -1);
    if (bus < 0) {
        error_ = "cannot start dbus-daemon";
        return false;
    }
    daemons_.push_back(bus);
    return wait_for_name("org.freedesktop.DBus", bus);
}

bool DesktopSession::start_keyring(const std::string &password)
{
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        error_ = "cannot make a pipe";
        return false;
    }
    pid_t daemon =
        spawn({KEYRING_DAEMON, "--foreground", "--unlock", "--components=secrets"}, in[0], -1);
    close(in[0]);
    // The daemon reads the password up to the end of its standard input.
    ssize_t written = write(in[1], password.data(), password.size());
    close(in[1]);
    if (daemon < 0 || written != ssize_t(password.size())) {
        error_ = "cannot start gnome-keyring-daemon";
        return false;
    }
    daemons_.push_back(daemon);
    return wait_for_name("org.freedesktop.secrets", daemon);
}

bool DesktopSession::name_has_owner(const std::string &name) const
{
    std::string output;
    int status =
        run({DBUS_SEND, "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
            "", &output);
    return status == 0 && output.find("boolean true") != std::string::npos;
}

bool DesktopSession::wait_for_name(const std::string &name, pid_t owner)
{
    for (int waited = 0; waited < READY_TIMEOUT_MS; waited += POLL_STEP_MS) {
        if (kill(owner, 0) != 0 || waitpid(owner, nullptr, WNOHANG) == owner) {
            error_ = "the daemon for " + name + " exited at start";
            return false;
        }
        if (name_has_owner(name))
            return true;
        sleep_ms(POLL_STEP_MS);
    }
    error_ = name + " did not appear on the bus in time";
    return false;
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
    pid_t pid = spawn(argv, in[0], out[1]);
    close(in[0]);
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
    return wait_exit(pid, RUN_TIMEOUT_MS);
}
