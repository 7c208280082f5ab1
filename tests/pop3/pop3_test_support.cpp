// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/pop3/pop3_test_support.h"

#include <poll.h>

// Records progress reports and supplies a blocking hook that can cancel its own caller. Links from
// recording_link() all append to this one list, and making a new link empties it, so a test should
// read the list before it makes the next one.
std::vector<StageReport> recorded_stages;

namespace {

int record_stage(Pop3Link *link)
{
    // A null text is stored as an empty string, so reports can be compared by value.
    recorded_stages.push_back(StageReport{link->stage, link->text ? link->text : "", link->port});
    return 1;
}

} // namespace

Pop3Link recording_link(int attempts)
{
    recorded_stages.clear();
    Pop3Link link{};
    link.on_progress = record_stage;
    link.attempts = attempts;
    return link;
}

std::vector<int> recorded_stage_codes()
{
    std::vector<int> codes;
    for (const StageReport &r : recorded_stages)
        codes.push_back(r.stage);
    return codes;
}

PollHook::PollHook(std::chrono::milliseconds cancel_after) : cancel_after_(cancel_after) {}

PollHook::~PollHook()
{
    net_unhook_blocking_hook();
}

void PollHook::install()
{
    // The time runs from install(), not from construction. The hook's context is `this`, so the
    // object must stay where it is while installed.
    deadline_ = std::chrono::steady_clock::now() + cancel_after_;
    BlockingHook hook = {&PollHook::wait, this};
    net_set_blocking_hook(&hook);
}

void PollHook::wait(int fd, int events, int cancel_fd, void *context)
{
    PollHook *self = static_cast<PollHook *>(context);
    self->calls++;
    pollfd fds[2] = {{fd, 0, 0}, {cancel_fd, POLLIN, 0}};
    if (events & NET_WAIT_READ)
        fds[0].events |= POLLIN;
    if (events & NET_WAIT_WRITE)
        fds[0].events |= POLLOUT;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        self->deadline_ - std::chrono::steady_clock::now());
    // Once cancelled, the deadline has passed and would give a timeout of 0, turning further waits
    // into a spin; one second is used instead.
    int timeout = self->cancelled ? 1000 : int(std::max<long long>(0, left.count()));
    poll(fds, 2, timeout);
    if (!self->cancelled && std::chrono::steady_clock::now() >= self->deadline_) {
        // Set first, so the cancel is made only once.
        self->cancelled = true;
        self->blocking_seen = net_is_blocking();
        self->cancel_time = std::chrono::steady_clock::now();
        self->cancel_result = net_cancel_blocking_call();
    }
}

long long ms_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t)
        .count();
}
