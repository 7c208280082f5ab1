// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking hook of the hostile-server tests: a poll()-based wait that plays the user's
// Cancel. It cancels the waiting call from inside its wait once `cancel_after` has passed since
// install() (at its first wait when that is zero; never when it is negative), as a confirmed
// Cancel of the progress window does, and in any case once the awaited descriptor has stayed
// quiet for HARD_LIMIT, so that a server which never answers cannot hang a test. It records
// when it cancelled, so a test can see how long the cancelled call took to give up. With
// `wake_ms` of -1 it sleeps in poll() until the awaited descriptor or the cancel descriptor
// wakes it (a cancel from another thread then has to wake it).
#pragma once

#include <algorithm>
#include <chrono>
#include <poll.h>

#include "net/blocking_hook.h"

class CancelHook
{
  public:
    using Clock = std::chrono::steady_clock;
    // The longest any wait of a test may last before the hook cancels it.
    static constexpr std::chrono::milliseconds HARD_LIMIT{10000};

    explicit CancelHook(std::chrono::milliseconds cancel_after = std::chrono::milliseconds(-1),
                        int wake_ms = 10)
        : cancel_after_(cancel_after), wake_ms_(wake_ms)
    {
    }
    ~CancelHook()
    {
        net_unhook_blocking_hook();
    }
    CancelHook(const CancelHook &) = delete;
    CancelHook &operator=(const CancelHook &) = delete;

    void install()
    {
        deadline_ =
            cancel_after_.count() >= 0 ? Clock::now() + cancel_after_ : Clock::time_point::max();
        quiet_deadline_ = Clock::now() + HARD_LIMIT;
        BlockingHook hook = {&CancelHook::wait, this};
        (void)net_set_blocking_hook(&hook);
    }

    int waits = 0;
    bool cancelled = false;
    Clock::time_point cancel_time{};

    // Milliseconds from the cancel to now.
    long long ms_since_cancel() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancel_time)
            .count();
    }

  private:
    static void wait(int fd, int events, int cancel_fd, void *context)
    {
        auto *self = static_cast<CancelHook *>(context);
        self->waits++;
        pollfd fds[2] = {{fd, 0, 0}, {cancel_fd, POLLIN, 0}};
        if (events & NET_WAIT_READ)
            fds[0].events |= POLLIN;
        if (events & NET_WAIT_WRITE)
            fds[0].events |= POLLOUT;
        // Like a progress window: wake now and then to service the "user interface".
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(self->deadline_ - Clock::now());
        const int timeout = self->wake_ms_ >= 0 ? self->wake_ms_
                            : self->cancelled   ? int(HARD_LIMIT.count())
                                                : int(std::max<long long>(0, left.count()));
        poll(fds, 2, timeout);
        if (!self->cancelled && Clock::now() >= self->deadline_) {
            self->cancelled = true;
            self->cancel_time = Clock::now();
            (void)net_cancel_blocking_call();
        }
    }

    std::chrono::milliseconds cancel_after_;
    int wake_ms_;
    Clock::time_point deadline_{};
    Clock::time_point quiet_deadline_{};
};
