// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/termination.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end, then write end; -1 until the first watch makes the pipe, which later calls reuse.
int SignalPipe[2] = {-1, -1};

void note_signal(int)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds an unread end; losing this byte changes nothing.
    (void)!write(SignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool WatchTermination(QObject *context, std::function<void()> on_end)
{
    if (SignalPipe[0] == -1 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [on_end = std::move(on_end)] {
        char bytes[64];
        // Empties the pipe, so three signals waiting together give one on_end call; O_NONBLOCK
        // makes read fail once nothing is left, which ends the loop.
        while (read(SignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        on_end();
    });
    struct sigaction action = {};
    // Installed last, once the pipe that the handler writes to exists.
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        if (sigaction(signal_number, &action, nullptr) != 0)
            return false;
    }
    return true;
}
