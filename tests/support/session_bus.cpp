// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/session_bus.h"

#include "tests/support/child_spawn.h"

#include <fstream>
#include <poll.h>
#include <sys/wait.h>

namespace {

// Runs a private dbus-daemon and asks it questions through dbus-send. Starting it means writing
// its configuration, then leaving the launch and the wait for its address to spawn_until_ready.
// Waiting for a name repeats the single ownership query and watches the process that should take
// the name between queries.
constexpr int POLL_STEP_MS = 20;
constexpr int QUERY_TIMEOUT_MS = 2000;

// With no service folders listed, the daemon has nothing to start on demand. The listen address
// here gives way to the --address option on the command line.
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

bool write_config(const std::string &path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << BUS_CONFIG;
    // Closing before the check flushes the buffer, so a full disk also counts as a failure.
    out.close();
    return out.good();
}

} // namespace

pid_t session_bus_start(const std::string &dir, const std::string &socket_path,
                        const std::vector<std::string> *env, const std::string &log_path,
                        int max_ms, std::string *address, std::string *error)
{
    const std::string config = dir + "/bus.conf";
    if (!write_config(config)) {
        *error = "cannot write the bus configuration";
        return -1;
    }
    // With --nofork the daemon keeps the pid it was spawned with, so the caller can signal and
    // reap it. The address comes on descriptor 3, apart from the logged output.
    return spawn_until_ready({"/usr/bin/dbus-daemon", "--config-file=" + config,
                              "--address=unix:path=" + socket_path, "--nofork", "--nopidfile",
                              "--print-address=3"},
                             env, log_path, max_ms, address, error);
}

bool session_bus_name_has_owner(const std::string &address, const std::string &name)
{
    int status = -1;
    const std::string output = run_tool(
        {"/usr/bin/dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
        {"PATH=/usr/local/bin:/usr/bin:/bin"}, QUERY_TIMEOUT_MS, &status);
    // A failed or timed-out query gives false just like an unowned name, so a waiting caller
    // simply asks again.
    return status == 0 && output.find("boolean true") != std::string::npos;
}

bool session_bus_wait_for_name(const std::string &address, const std::string &name, pid_t owner,
                               int max_ms, std::string *error)
{
    for (int waited = 0; waited < max_ms; waited += POLL_STEP_MS) {
        if (session_bus_name_has_owner(address, name))
            return true;
        // This only works for a child of this process; for any other pid waitpid gives -1 and the
        // loop runs on to its limit.
        if (waitpid(owner, nullptr, WNOHANG) == owner) {
            *error = "the daemon for " + name + " exited at start";
            return false;
        }
        poll(nullptr, 0, POLL_STEP_MS);
    }
    *error = name + " did not appear on the bus in time";
    return false;
}
