#include "tests/support/x_session.h"

#include "tests/support/x_display.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long the server and the window manager may take to come up: a first start on a loaded
// machine (cold caches, a new user's font cache) has taken more than 15 s.
constexpr int START_WAIT_MS = 40000;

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
    const auto deadline = Clock::now() + std::chrono::milliseconds(START_WAIT_MS);
    server_ = x_display_start("1280x800x24", {"PATH=/usr/bin:/bin", "HOME=" + home}, "",
                              START_WAIT_MS, &display_, &error_);
    if (server_ == -1)
        return false;

    manager_ =
        spawn_program({"/usr/bin/openbox", "--sm-disable"}, tool_env(display_, home), "/dev/null");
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
