// SPDX-License-Identifier: GPL-3.0-or-later
// A desktop of its own for end-to-end window tests: an Xvfb server on a display number it
// picks itself (-displayfd, so parallel tests never collide) and the openbox window manager on
// it, which gives windows their frames, focus and the Alt+F4 binding.
//
// The process helpers those tests use come with it (tests/support/child_spawn.h). Plain C++
// (no Qt, no GoogleTest). Every wait is bounded.
#pragma once

#include "tests/support/child_spawn.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class XSession
{
  public:
    XSession() = default;
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // Starts Xvfb and openbox and waits until the window manager has taken the screen.
    // `home` is the HOME (and XDG folders) the window manager gets. False on failure (error()).
    [[nodiscard]] bool start(const std::string &home);
    // Stops the window manager and the server and reaps them.
    void stop();

    [[nodiscard]] const std::string &display() const
    {
        return display_;
    }
    [[nodiscard]] const std::string &error() const
    {
        return error_;
    }

  private:
    using Clock = std::chrono::steady_clock;
    // Whether the window manager has taken the screen by `deadline`.
    [[nodiscard]] bool manager_came_up(const std::string &home, Clock::time_point deadline) const;

    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_; // ":<n>"
    std::string error_;
};
