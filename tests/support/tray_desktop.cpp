#include "tests/support/tray_desktop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char CHILD_PATH[] = "PATH=/usr/local/bin:/usr/bin:/bin";
const char XVFB[] = "/usr/bin/Xvfb";
const char DBUS_DAEMON[] = "/usr/bin/dbus-daemon";
const char DBUS_SEND[] = "/usr/bin/dbus-send";
const char DUNST[] = "/usr/bin/dunst";
const char TRAYER[] = "/usr/bin/trayer";
const char XWININFO[] = "/usr/bin/xwininfo";
const char PYTHON[] = "/usr/bin/python3";
constexpr int READY_TIMEOUT_MS = 10000;
constexpr int POLL_STEP_MS = 25;

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool write_text(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return out.good() && chmod(path.c_str(), mode) == 0;
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads from `fd` until a line end or EOF, at most `max_ms`.
std::string read_line(int fd, int max_ms)
{
    std::string line;
    for (int waited = 0; waited < max_ms; waited += POLL_STEP_MS) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, POLL_STEP_MS) <= 0)
            continue;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0 || c == '\n')
            return line;
        line += c;
        waited -= POLL_STEP_MS; // data is flowing: only silence counts
    }
    return line;
}

const char BUS_CONFIG[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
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

} // namespace

TrayDesktop::TrayDesktop()
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/desktop-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr)
        dir_ = buffer.data();
    runtime_dir_ = dir_ + "/run";
    mkdir(runtime_dir_.c_str(), 0700);
    mkdir((dir_ + "/home").c_str(), 0700);
}

TrayDesktop::~TrayDesktop()
{
    stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::vector<std::string> TrayDesktop::environment() const
{
    std::vector<std::string> env = {CHILD_PATH, "HOME=" + dir_ + "/home",
                                    "XDG_RUNTIME_DIR=" + runtime_dir_, "NO_AT_BRIDGE=1",
                                    "LANG=C.UTF-8"};
    if (!display_.empty())
        env.push_back("DISPLAY=" + display_);
    if (!bus_address_.empty())
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
    return env;
}

pid_t TrayDesktop::spawn(const std::vector<std::string> &argv, int out_fd, int keep_fd,
                         const std::string &log_name) const
{
    std::vector<std::string> env = environment();
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    int log_fd =
        open((dir_ + "/" + log_name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        setpgid(0, 0);
        dup2(null_fd, 0);
        dup2(out_fd >= 0 ? out_fd : log_fd, 1);
        dup2(log_fd, 2);
        // Passed on as descriptor 3 (Xvfb -displayfd 3, dbus-daemon --print-address=3).
        if (keep_fd == 3)
            fcntl(3, F_SETFD, 0);
        else if (keep_fd >= 0)
            dup2(keep_fd, 3);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(null_fd);
    close(log_fd);
    return pid;
}

void TrayDesktop::stop_child(pid_t *pid)
{
    if (*pid <= 0)
        return;
    kill(*pid, SIGTERM);
    for (int waited = 0; waited < READY_TIMEOUT_MS; waited += POLL_STEP_MS) {
        int status = 0;
        if (waitpid(*pid, &status, WNOHANG) == *pid) {
            *pid = -1;
            return;
        }
        sleep_ms(POLL_STEP_MS);
    }
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    *pid = -1;
}

bool TrayDesktop::wait_for(bool (TrayDesktop::*ready)() const, pid_t pid, const char *what)
{
    for (int waited = 0; waited < READY_TIMEOUT_MS; waited += POLL_STEP_MS) {
        if ((this->*ready)())
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            error_ = std::string(what) + " exited at start";
            return false;
        }
        sleep_ms(POLL_STEP_MS);
    }
    error_ = std::string(what) + " was not ready in time";
    return false;
}

bool TrayDesktop::start_display()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    xvfb_ = spawn({XVFB, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, -1,
                  fds[1], "xvfb.log");
    close(fds[1]);
    std::string number = read_line(fds[0], READY_TIMEOUT_MS);
    close(fds[0]);
    if (xvfb_ <= 0 || number.empty()) {
        error_ = "Xvfb did not start: " + read_text(dir_ + "/xvfb.log");
        return false;
    }
    display_ = ":" + number;
    return true;
}

bool TrayDesktop::start_bus()
{
    const std::string config = dir_ + "/bus.conf";
    if (!write_text(config, BUS_CONFIG)) {
        error_ = "cannot write the bus configuration";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    const std::string address = "unix:path=" + runtime_dir_ + "/bus";
    bus_ = spawn({DBUS_DAEMON, "--config-file=" + config, "--address=" + address, "--nofork",
                  "--nopidfile", "--print-address=3"},
                 -1, fds[1], "bus.log");
    close(fds[1]);
    std::string printed = read_line(fds[0], READY_TIMEOUT_MS);
    close(fds[0]);
    if (bus_ <= 0 || printed.empty()) {
        error_ = "dbus-daemon did not start: " + read_text(dir_ + "/bus.log");
        return false;
    }
    bus_address_ = printed;
    return true;
}

bool TrayDesktop::notifications_owned() const
{
    return bus_name_has_owner("org.freedesktop.Notifications");
}

bool TrayDesktop::bus_name_has_owner(const std::string &name) const
{
    std::string output;
    int status =
        run({DBUS_SEND, "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
            &output, 2000);
    return status == 0 && output.find("boolean true") != std::string::npos;
}

std::string TrayDesktop::recorded_notifications_path() const
{
    return dir_ + "/notifications.jsonl";
}

bool TrayDesktop::start_notification_server()
{
    const std::string record = dir_ + "/record.py";
    const std::string script =
        "import json, os\n"
        "keys = {'id': 'DUNST_ID', 'app': 'DUNST_APP_NAME', 'summary': 'DUNST_SUMMARY',\n"
        "        'body': 'DUNST_BODY', 'category': 'DUNST_CATEGORY'}\n"
        "line = json.dumps({k: os.environ.get(v, '') for k, v in keys.items()})\n"
        "with open('" +
        recorded_notifications_path() +
        "', 'a') as out:\n"
        "    out.write(line + '\\n')\n";
    const std::string wrapper = dir_ + "/record.sh";
    const std::string dunstrc = dir_ + "/dunstrc";
    if (!write_text(record, script) ||
        !write_text(wrapper, std::string("#!/bin/sh\nexec ") + PYTHON + " " + record + "\n",
                    0755) ||
        !write_text(dunstrc, "[global]\n"
                             "    idle_threshold = 0\n"
                             "    mouse_left_click = do_action, close_current\n"
                             "    markup = no\n"
                             "    always_run_script = true\n"
                             "[urgency_normal]\n"
                             "    timeout = 0\n"
                             "[record]\n"
                             "    appname = \"*\"\n"
                             "    script = " +
                                 wrapper + "\n")) {
        error_ = "cannot write dunst's files";
        return false;
    }
    dunst_ = spawn({DUNST, "-config", dunstrc}, -1, -1, "dunst.log");
    if (!wait_for(&TrayDesktop::notifications_owned, dunst_, "dunst")) {
        error_ += ": " + read_text(dir_ + "/dunst.log");
        return false;
    }
    return true;
}

void TrayDesktop::stop_notification_server()
{
    stop_child(&dunst_);
}

bool TrayDesktop::tray_window_present() const
{
    std::string output;
    return run({XWININFO, "-root", "-tree"}, &output, 2000) == 0 &&
           output.find("\"panel\"") != std::string::npos;
}

bool TrayDesktop::start_tray()
{
    tray_ = spawn({TRAYER, "--edge", "top", "--SetDockType", "true", "--widthtype", "request"}, -1,
                  -1, "trayer.log");
    if (!wait_for(&TrayDesktop::tray_window_present, tray_, "trayer")) {
        error_ += ": " + read_text(dir_ + "/trayer.log");
        return false;
    }
    return true;
}

void TrayDesktop::stop()
{
    stop_child(&tray_);
    stop_child(&dunst_);
    stop_child(&bus_);
    stop_child(&xvfb_);
}

void TrayDesktop::export_environment() const
{
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
}

std::vector<std::string> TrayDesktop::recorded_notifications() const
{
    std::vector<std::string> lines;
    std::istringstream text(read_text(recorded_notifications_path()));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

int TrayDesktop::run(const std::vector<std::string> &argv, std::string *output, int max_ms) const
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = spawn(argv, fds[1], -1, "run.log");
    close(fds[1]);
    std::string collected;
    int status = -1;
    bool done = false;
    bool open_pipe = true;
    for (int waited = 0; waited < max_ms && !done; waited += POLL_STEP_MS) {
        if (open_pipe) {
            pollfd p = {fds[0], POLLIN, 0};
            if (poll(&p, 1, POLL_STEP_MS) > 0) {
                char chunk[4096];
                ssize_t n = read(fds[0], chunk, sizeof chunk);
                if (n > 0)
                    collected.append(chunk, size_t(n));
                else
                    open_pipe = false; // the end: from now on only the exit is awaited
            }
        } else {
            sleep_ms(POLL_STEP_MS);
        }
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            done = true;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
    }
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // What is left in the pipe after the exit.
    for (;;) {
        char chunk[4096];
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            break;
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        collected.append(chunk, size_t(n));
    }
    close(fds[0]);
    if (output != nullptr)
        *output = collected;
    return status;
}
