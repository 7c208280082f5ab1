// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/x_display.h"

#include "tests/support/child_spawn.h"

// Launches Xvfb through spawn_until_ready and builds the caller's display name from the number the
// server reports on descriptor 3.
pid_t x_display_start(const std::string &geometry, const std::vector<std::string> &env,
                      const std::string &log_path, int max_ms, std::string *display,
                      std::string *error)
{
    std::string number;
    const pid_t pid = spawn_until_ready(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", geometry, "-nolisten", "tcp"}, &env,
        log_path, max_ms, &number, error);
    // On failure *display keeps its old value.
    if (pid >= 0)
        *display = ":" + number;
    return pid;
}
