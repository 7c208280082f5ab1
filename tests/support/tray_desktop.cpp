// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/tray_desktop.h"

#include "tests/support/child_spawn.h"
#include "tests/support/session_bus.h"
#include "tests/support/x_display.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs a small desktop out of child processes for tests: an X display, a session bus, the dunst
// notification server and a trayer panel, all with their files in one temporary folder. Each child
// gets the environment known when it is spawned, so the display and the bus must be started before
// the programs that use them. Long-lived children are kept as pids and ended by stop_child(),
// while run() handles short tools and collects their output. A failed start adds the child's log
// to error_. Notifications come back to the test through a file that a script run by dunst appends
// to.
const char CHILD_PATH[] = "PATH=/usr/local/bin:/usr/bin:/bin";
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
    // The stream creates files without execute permission, so scripts get theirs from chmod, which
    // also makes the mode independent of the umask.
    return out.good() && chmod(path.c_str(), mode) == 0;
}

// A file that cannot be opened reads as no text, so a missing log or a record file not yet created
// needs no special case.
std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TrayDesktop::TrayDesktop()
{
    const char *tmp = getenv("TMPDIR");
    // Only an absolute TMPDIR is taken; paths built on a relative one would change meaning with
    // the working directory.
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/desktop-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp writes the final name into its argument, so it needs a writable, terminated buffer.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr)
        dir_ = buffer.data();
    runtime_dir_ = dir_ + "/run";
    // A runtime directory is expected to be open to its owner alone.
    mkdir(runtime_dir_.c_str(), 0700);
    mkdir((dir_ + "/home").c_str(), 0700);
}

TrayDesktop::~TrayDesktop()
{
    // The children go first, since they still write logs into the folder. The error_code overload
    // below keeps a failed removal from throwing out of the destructor.
    stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

// This is the children's whole environment, not an addition to the test's own, so the user's real
// display and bus do not leak in. DISPLAY and the bus address appear only once they are known.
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

// A negative out_fd sends standard output to the log along with standard error; run() passes its
// pipe instead. Appending lets several runs share one log.
pid_t TrayDesktop::spawn(const std::vector<std::string> &argv, int out_fd,
                         const std::string &log_name) const
{
    const std::vector<std::string> env = environment();
    const int log_fd =
        open((dir_ + "/" + log_name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t pid = spawn_child(argv, &env, -1, out_fd >= 0 ? out_fd : log_fd, log_fd);
    if (log_fd >= 0)
        close(log_fd);
    return pid;
}

// Asks with SIGTERM, polls for up to 10000 ms in 400 rounds of 25 ms, then kills and waits for
// good. Setting the pid to -1 makes a second call harmless, as when stop() follows
// stop_notification_server().
void TrayDesktop::stop_child(pid_t *pid)
{
    // The guard matters: kill() with 0 or -1 would signal a whole process group or every process
    // it may reach.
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

// Polls the given member check until it holds, the child exits or the time runs out. The check
// comes before the exit test in each round, and error_ tells the two failures apart.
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
    xvfb_ = x_display_start("1024x768x24", environment(), dir_ + "/xvfb.log", READY_TIMEOUT_MS,
                            &display_, &error_);
    if (xvfb_ <= 0) {
        error_ += ": " + read_text(dir_ + "/xvfb.log");
        return false;
    }
    return true;
}

bool TrayDesktop::start_bus()
{
    // The bus gets a copy of the environment made before bus_address_ is set, so it carries the
    // display if that was started first.
    const std::vector<std::string> env = environment();
    bus_ = session_bus_start(dir_, runtime_dir_ + "/bus", &env, dir_ + "/bus.log", READY_TIMEOUT_MS,
                             &bus_address_, &error_);
    if (bus_ <= 0) {
        error_ += ": " + read_text(dir_ + "/bus.log");
        return false;
    }
    return true;
}

bool TrayDesktop::bus_name_has_owner(const std::string &name) const
{
    return session_bus_name_has_owner(bus_address_, name);
}

std::string TrayDesktop::recorded_notifications_path() const
{
    return dir_ + "/notifications.jsonl";
}

bool TrayDesktop::start_notification_server(bool markup)
{
    // For each notification dunst runs record.sh with the details in DUNST_ variables; that runs
    // record.py, which appends one JSON object to the file read by recorded_notifications(). JSON
    // escapes line breaks inside a body, so one notification stays one line.
    const std::string record = dir_ + "/record.py";
    const std::string script =
        "import json, os\n"
        "keys = {'id': 'DUNST_ID', 'app': 'DUNST_APP_NAME', 'summary': 'DUNST_SUMMARY',\n"
        "        'body': 'DUNST_BODY', 'category': 'DUNST_CATEGORY',\n"
        "        'desktop_entry': 'DUNST_DESKTOP_ENTRY'}\n"
        "line = json.dumps({k: os.environ.get(v, '') for k, v in keys.items()})\n"
        "with open('" +
        recorded_notifications_path() +
        "', 'a') as out:\n"
        "    out.write(line + '\\n')\n";
    const std::string wrapper = dir_ + "/record.sh";
    // In this configuration, markup decides whether dunst interprets tags in a body or shows them
    // as written. A timeout of 0 keeps notifications of normal urgency up until something closes
    // them, and the record rule matches every application name.
    const std::string dunstrc = dir_ + "/dunstrc";
    // dunst's context menu: the first entry that holds the text of context_pick_path().
    const std::string menu = dir_ + "/menu.sh";
    // The menu script reads the pick file each time it runs, so a test can change its choice
    // without restarting dunst. -F takes the choice as literal text, not as a pattern.
    if (!write_text(menu,
                    "#!/bin/sh\nexec /usr/bin/grep -m1 -F -e \"$(/usr/bin/cat '" +
                        context_pick_path() + "')\"\n",
                    0755) ||
        !write_text(context_pick_path(), "") || !write_text(record, script) ||
        !write_text(wrapper, std::string("#!/bin/sh\nexec ") + PYTHON + " " + record + "\n",
                    0755) ||
        !write_text(dunstrc, "[global]\n"
                             "    idle_threshold = 0\n"
                             "    dmenu = " +
                                 menu +
                                 "\n"
                                 "    mouse_left_click = do_action, close_current\n"
                                 "    markup = " +
                                 std::string(markup ? "full" : "no") +
                                 "\n"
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
    dunst_ = spawn({DUNST, "-config", dunstrc}, -1, "dunst.log");
    // Owning the name on the bus is the sign that dunst is ready, so the bus has to be running by
    // now.
    if (dunst_ <= 0 || !session_bus_wait_for_name(bus_address_, "org.freedesktop.Notifications",
                                                  dunst_, READY_TIMEOUT_MS, &error_)) {
        error_ += ": " + read_text(dir_ + "/dunst.log");
        return false;
    }
    return true;
}

std::string TrayDesktop::context_pick_path() const
{
    return dir_ + "/context-pick";
}

bool TrayDesktop::pick_from_context_menu(const std::string &entry)
{
    // The choice must be on disk before dunstctl opens the menu, because the menu script reads it
    // then.
    return write_text(context_pick_path(), entry) &&
           run({"/usr/bin/dunstctl", "context"}, nullptr, 10000) == 0;
}

void TrayDesktop::stop_notification_server()
{
    stop_child(&dunst_);
}

// Ready means that xwininfo lists a window named panel. The search includes the quotes around the
// name, so a longer name that merely contains the word does not match.
bool TrayDesktop::tray_window_present() const
{
    std::string output;
    return run({XWININFO, "-root", "-tree"}, &output, 2000) == 0 &&
           output.find("\"panel\"") != std::string::npos;
}

bool TrayDesktop::start_tray()
{
    tray_ = spawn({TRAYER, "--edge", "top", "--SetDockType", "true", "--widthtype", "request"}, -1,
                  "trayer.log");
    if (!wait_for(&TrayDesktop::tray_window_present, tray_, "trayer")) {
        error_ += ": " + read_text(dir_ + "/trayer.log");
        return false;
    }
    return true;
}

// Stops in the reverse order of use: the tray and dunst end while the bus and the display they are
// connected to still run.
void TrayDesktop::stop()
{
    stop_child(&tray_);
    stop_child(&dunst_);
    stop_child(&bus_);
    stop_child(&xvfb_);
}

// Changes the test process itself, replacing values already set, so that code running in it
// reaches the private display and bus. Call it after both have started, since their addresses are
// written as they stand, and before other threads read the environment.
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

// Runs a tool to its end and returns its exit code; a tool ended by a signal or by the time limit
// gives -1. Standard error goes to run.log, so the output holds standard output alone.
int TrayDesktop::run(const std::vector<std::string> &argv, std::string *output, int max_ms) const
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = spawn(argv, fds[1], "run.log");
    // This process must give up its write end, or the pipe would never report its end.
    close(fds[1]);
    std::string collected;
    int status = -1;
    bool done = false;
    bool open_pipe = true;
    // Reading while the tool runs keeps it from blocking on a full pipe. Each round waits up to 25
    // ms for output or sleeps, then checks for the exit, so 2000 ms allows 80 rounds.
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
        // The zero timeout takes only what is already there; a process started by the tool may
        // still hold the pipe open, and a plain read would then wait for it.
        if (poll(&p, 1, 0) <= 0)
            break;
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        collected.append(chunk, size_t(n));
    }
    close(fds[0]);
    // Whatever was collected is handed over even when the tool failed or was cut off.
    if (output != nullptr)
        *output = collected;
    return status;
}
