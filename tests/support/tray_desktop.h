// SPDX-License-Identifier: GPL-3.0-or-later
// Real desktop parts for the tray tests: an X server (Xvfb), a private D-Bus session bus, a
// notification server (dunst) whose every notification is recorded, and an XEmbed tray
// (trayer), each started by absolute path in a fresh temporary folder and stopped again.
//
// Xvfb picks its own display number (-displayfd): other test runs may have servers of their
// own. The bus has a configuration of its own that starts no services by itself. Every
// notification dunst shows runs a script of ours that appends one JSON line to
// recorded_notifications_path(): {"id", "app", "summary", "body", "category", "desktop_entry"}.
// Children get PATH=/usr/local/bin:/usr/bin:/bin and the session's DISPLAY, bus address, HOME and
// XDG_RUNTIME_DIR. Every wait is bounded; the destructor stops the parts newest first. Should
// the test program die, they get SIGTERM (parent-death signal).
//
// Plain C++ (no Qt, no GoogleTest).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class TrayDesktop
{
  public:
    TrayDesktop();
    ~TrayDesktop();
    TrayDesktop(const TrayDesktop &) = delete;
    TrayDesktop &operator=(const TrayDesktop &) = delete;

    // Each start waits until its part is ready (a few seconds at most) and returns false,
    // with error() saying why, when it is not. start_bus and start_display come first.
    [[nodiscard]] bool start_display();
    [[nodiscard]] bool start_bus();
    // `markup`: dunst reads bodies as markup and offers body-markup (markup = full); otherwise
    // it shows them as they are and does not offer it (markup = no).
    [[nodiscard]] bool start_notification_server(bool markup = false);
    [[nodiscard]] bool start_tray();
    void stop_notification_server();
    void stop();

    // Sets DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of this process to the
    // session's, so that a QApplication made afterwards uses them.
    void export_environment() const;

    [[nodiscard]] const std::string &display() const
    {
        return display_;
    }
    [[nodiscard]] const std::string &bus_address() const
    {
        return bus_address_;
    }
    [[nodiscard]] const std::string &directory() const
    {
        return dir_;
    }
    [[nodiscard]] std::string recorded_notifications_path() const;
    // The recorded notifications, one JSON text each, in the order dunst showed them.
    [[nodiscard]] std::vector<std::string> recorded_notifications() const;

    // Opens dunst's context menu for the newest notification and picks the first entry holding
    // `entry` (an action's name). False when dunstctl failed.
    [[nodiscard]] bool pick_from_context_menu(const std::string &entry);

    // Runs a program of the session (absolute path) with its environment; its exit status,
    // or -1. Standard output goes to `output` when it is not null. Ends it after `max_ms`.
    int run(const std::vector<std::string> &argv, std::string *output = nullptr,
            int max_ms = 5000) const;

    // True when `name` has an owner on the session bus.
    [[nodiscard]] bool bus_name_has_owner(const std::string &name) const;

    [[nodiscard]] const std::string &error() const
    {
        return error_;
    }

  private:
    pid_t spawn(const std::vector<std::string> &argv, int out_fd,
                const std::string &log_name) const;
    std::vector<std::string> environment() const;
    void stop_child(pid_t *pid);
    bool wait_for(bool (TrayDesktop::*ready)() const, pid_t pid, const char *what);
    bool tray_window_present() const;
    std::string context_pick_path() const;

    std::string dir_;
    std::string display_;
    std::string bus_address_;
    std::string runtime_dir_;
    std::string error_;
    pid_t xvfb_ = -1;
    pid_t bus_ = -1;
    pid_t dunst_ = -1;
    pid_t tray_ = -1;
};
