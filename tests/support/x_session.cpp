// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/x_session.h"

#include "tests/support/x_display.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How long the server and the window manager may take to come up: a first start on a loaded
// machine (cold caches, a new user's font cache) has taken more than 15 s.
constexpr int START_WAIT_MS = 40000;
// How many times the window manager is started before the desktop counts as failed.
constexpr int MANAGER_ATTEMPTS = 3;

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

    // openbox now and then never takes the screen (seen about once in a hundred starts on a
    // loaded machine): it is ended and started anew, a few times within the deadline.
    for (int attempt = 0; attempt < MANAGER_ATTEMPTS && Clock::now() < deadline; attempt++) {
        manager_ = spawn_program({"/usr/bin/openbox", "--sm-disable"}, tool_env(display_, home),
                                 "/dev/null");
        if (manager_ == -1) {
            error_ = "cannot start /usr/bin/openbox";
            stop();
            return false;
        }
        const auto given = std::min(
            deadline, Clock::now() + std::chrono::milliseconds(START_WAIT_MS / MANAGER_ATTEMPTS));
        if (manager_came_up(home, given))
            return true;
        end_process(manager_);
    }
    error_ = "openbox did not come up";
    stop();
    return false;
}

bool XSession::manager_came_up(const std::string &home, Clock::time_point deadline) const
{
    // The manager has taken the screen once it has set its check window on the root.
    while (Clock::now() < deadline) {
        const std::string out = run_tool({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                                         tool_env(display_, home), 2000);
        if (out.find("window id") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void XSession::stop()
{
    end_process(manager_);
    end_process(server_);
}
