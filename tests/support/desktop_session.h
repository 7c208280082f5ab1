// SPDX-License-Identifier: GPL-3.0-or-later
// A private desktop session for tests: its own D-Bus session bus and, on demand, a real
// GNOME Keyring daemon on it, in a fresh temporary folder.
//
// start() points this process's environment at the session (DBUS_SESSION_BUS_ADDRESS,
// XDG_RUNTIME_DIR, XDG_DATA_HOME, XDG_CONFIG_HOME, HOME) and removes the variables that would
// send a keyring client elsewhere (DISPLAY, WAYLAND_DISPLAY, the KDE ones), so call it before
// anything in the process has touched the bus. The bus starts no service by itself.
//
// Every wait is bounded. The destructor stops the daemons, newest first, and removes the folder.
// Plain C++ (no Qt, no GoogleTest).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class DesktopSession
{
  public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // Starts the bus. False on failure; error() says why.
    [[nodiscard]] bool start();

    // Starts gnome-keyring-daemon (secrets only) on the bus, unlocked with `password`, and waits
    // until it owns org.freedesktop.secrets.
    [[nodiscard]] bool start_keyring(const std::string &password);

    // Whether `name` has an owner on the bus.
    [[nodiscard]] bool name_has_owner(const std::string &name) const;

    // Runs `argv` (argv[0] an absolute path) with the session's environment and `input` on its
    // standard input; its standard output goes to *output. The exit status, or -1.
    int run(const std::vector<std::string> &argv, const std::string &input,
            std::string *output) const;

    [[nodiscard]] const std::string &directory() const
    {
        return dir_;
    }
    [[nodiscard]] const std::string &error() const
    {
        return error_;
    }

  private:
    std::string dir_;
    std::string bus_address_;
    std::string error_;
    std::vector<pid_t> daemons_;
};
