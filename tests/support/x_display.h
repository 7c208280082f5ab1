// SPDX-License-Identifier: GPL-3.0-or-later
// An X server for tests: Xvfb on a display number it picks itself (-displayfd), since other
// test runs may have servers of their own. Plain C++ (no Qt, no GoogleTest).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts /usr/bin/Xvfb with one screen of `geometry` ("1024x768x24") and no TCP listener, with
// the environment `env`, its output and error appended to `log_path` (empty: /dev/null). Waits
// at most `max_ms` for the display number. Returns the server's pid and sets *display (":<n>");
// on failure -1 (any server started is stopped again) and *error says why.
pid_t x_display_start(const std::string &geometry, const std::vector<std::string> &env,
                      const std::string &log_path, int max_ms, std::string *display,
                      std::string *error);
