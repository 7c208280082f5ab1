// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking-hook regime and the one wait of the socket layer, kept per thread.
#include "net/blocking_hook.h"
#include "net/net_wait.h"
#include "net/socket_layer.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// One wait in progress; the frames of nested waits form a chain on the thread's stack.
struct WaitFrame
{
    unsigned start_generation; // the cancel generation when the wait began
    int64_t deadline_ns;       // monotonic clock, or -1 for none
    WaitFrame *outer;
};

} // namespace

struct NetWaiter
{
    BlockingHook hook = {nullptr, nullptr};
    bool hooked = false;
    // The cancel pipe: a byte written to [1] makes [0] readable, which ends the waits.
    int cancel_pipe[2] = {-1, -1};
    // The hook's wake descriptor: an epoll set of the cancel pipe and the deadline timer.
    int timer = -1;
    int wake = -1;
    // A cancel advances the generation; a wait is cancelled once it differs from its start.
    // Atomic because a cancel may come from another thread.
    std::atomic<unsigned> generation{0};
    std::atomic<int> depth{0};
    // Set once the thread's work is to stop: every wait from then on ends as cancelled.
    std::atomic<bool> stopped{false};
    WaitFrame *innermost = nullptr;
    int last_end = NET_WAIT_ENDED_READY;

    ~NetWaiter()
    {
        close_all();
    }

    void close_all()
    {
        for (int *fd : {&cancel_pipe[0], &cancel_pipe[1], &timer, &wake}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }
};

namespace {

thread_local NetWaiter this_thread;

int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void drain(int fd)
{
    char bytes[64];
    while (fd >= 0 && read(fd, bytes, sizeof bytes) > 0) {
    }
}

void poke(int fd)
{
    char byte = 1;
    // The pipe is non-blocking; when it is full a wake-up is pending anyway.
    ssize_t n = write(fd, &byte, 1);
    (void)n;
}

// Arms the timer for `deadline_ns` (-1 disarms). Setting the timer also forgets an expiry that
// was not read, so the wake descriptor is quiet again until the new deadline.
void arm_timer(int timer, int64_t deadline_ns)
{
    itimerspec when = {};
    if (deadline_ns >= 0) {
        // A zero value would disarm; a deadline already past expires at once.
        int64_t at = deadline_ns > 0 ? deadline_ns : 1;
        when.it_value.tv_sec = time_t(at / 1000000000);
        when.it_value.tv_nsec = long(at % 1000000000);
    }
    (void)timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, nullptr);
}

int make_wake_set(NetWaiter &w)
{
    w.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    w.wake = epoll_create1(EPOLL_CLOEXEC);
    if (w.timer < 0 || w.wake < 0)
        return 0;
    for (int fd : {w.cancel_pipe[0], w.timer}) {
        epoll_event event = {};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(w.wake, EPOLL_CTL_ADD, fd, &event) != 0)
            return 0;
    }
    return 1;
}

short poll_events(int events)
{
    short p = 0;
    if (events & NET_WAIT_READ)
        p |= POLLIN;
    if (events & NET_WAIT_WRITE)
        p |= POLLOUT;
    return p;
}

int ready_events(short revents, int events)
{
    if (revents & (POLLERR | POLLHUP | POLLNVAL))
        return events;
    int ready = 0;
    if (revents & POLLIN)
        ready |= NET_WAIT_READ;
    if (revents & POLLOUT)
        ready |= NET_WAIT_WRITE;
    return ready & events;
}

// The events of `fd` ready now (0 when none), or -1 on a poll failure.
int ready_now(int fd, int events)
{
    pollfd p = {fd, poll_events(events), 0};
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return -1;
    return r > 0 ? ready_events(p.revents, events) : 0;
}

bool cancelled(const NetWaiter &w, const WaitFrame &frame)
{
    return w.stopped.load() || w.generation.load() != frame.start_generation;
}

// Milliseconds left until `deadline_ns` for poll(), rounded up (-1: no deadline).
int poll_timeout(int64_t deadline_ns)
{
    if (deadline_ns < 0)
        return -1;
    int64_t left = deadline_ns - now_ns();
    if (left <= 0)
        return 0;
    int64_t ms = (left + 999999) / 1000000;
    return ms > 1000000 ? 1000000 : int(ms);
}

int wait_without_hook(NetWaiter &w, const WaitFrame &frame, int fd, int events)
{
    pollfd p[2] = {{fd, poll_events(events), 0}, {w.cancel_pipe[0], POLLIN, 0}};
    for (;;) {
        if (cancelled(w, frame)) {
            w.last_end = NET_WAIT_ENDED_CANCELLED;
            return 0;
        }
        int r = poll(p, 2, poll_timeout(frame.deadline_ns));
        if (r < 0 && errno != EINTR) {
            w.last_end = NET_WAIT_ENDED_FAILED;
            return 0;
        }
        int ready = r > 0 ? ready_events(p[0].revents, events) : 0;
        if (ready && !cancelled(w, frame))
            return ready;
        if (r == 0 && frame.deadline_ns >= 0 && now_ns() >= frame.deadline_ns) {
            w.last_end = NET_WAIT_ENDED_TIMED_OUT;
            return 0;
        }
        if (p[1].revents)
            drain(w.cancel_pipe[0]);
    }
}

int wait_through_hook(NetWaiter &w, const WaitFrame &frame, int fd, int events)
{
    // The hook could be replaced from inside its own wait; this call keeps the one it began with.
    BlockingHook hook = w.hook;
    for (;;) {
        // A confirmed cancel wins over data that arrived meanwhile.
        if (cancelled(w, frame)) {
            w.last_end = NET_WAIT_ENDED_CANCELLED;
            return 0;
        }
        int ready = ready_now(fd, events);
        if (ready < 0) {
            w.last_end = NET_WAIT_ENDED_FAILED;
            return 0;
        }
        if (ready > 0)
            return ready;
        if (frame.deadline_ns >= 0 && now_ns() >= frame.deadline_ns) {
            w.last_end = NET_WAIT_ENDED_TIMED_OUT;
            return 0;
        }
        hook.wait(fd, events, w.wake, hook.context);
    }
}

} // namespace

int net_startup()
{
    NetWaiter &w = this_thread;
    if (w.cancel_pipe[0] >= 0)
        return 0;
    if (pipe2(w.cancel_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        int error = errno;
        w.cancel_pipe[0] = w.cancel_pipe[1] = -1;
        return error ? error : -1;
    }
    if (!make_wake_set(w)) {
        int error = errno;
        w.close_all();
        return error ? error : -1;
    }
    return 0;
}

void net_cleanup()
{
    this_thread.close_all();
}

int net_set_blocking_hook(const BlockingHook *hook)
{
    if (!hook || !hook->wait) {
        net_unhook_blocking_hook();
        return 1;
    }
    this_thread.hook = *hook;
    this_thread.hooked = true;
    return 1;
}

void net_unhook_blocking_hook()
{
    this_thread.hook = {nullptr, nullptr};
    this_thread.hooked = false;
}

int net_hook_installed()
{
    return this_thread.hooked;
}

int net_is_blocking()
{
    return this_thread.depth.load() > 0;
}

NetWaiter *net_this_waiter()
{
    return &this_thread;
}

int net_cancel_waiter(NetWaiter *waiter)
{
    if (!waiter || waiter->depth.load() == 0)
        return 0;
    waiter->generation++;
    poke(waiter->cancel_pipe[1]);
    return 1;
}

void net_stop_waiter(NetWaiter *waiter)
{
    if (!waiter)
        return;
    waiter->stopped = true;
    waiter->generation++;
    poke(waiter->cancel_pipe[1]);
}

void net_resume_waiter(NetWaiter *waiter)
{
    if (waiter)
        waiter->stopped = false;
}

int net_cancel_blocking_call()
{
    return net_cancel_waiter(&this_thread);
}

int net_last_wait_end()
{
    return this_thread.last_end;
}

int net_wait_ready(int fd, int events, int timeout_ms)
{
    NetWaiter &w = this_thread;
    w.last_end = NET_WAIT_ENDED_READY;
    if (net_startup() != 0) {
        w.last_end = NET_WAIT_ENDED_FAILED;
        return 0;
    }
    WaitFrame frame = {w.generation.load(),
                       timeout_ms < 0 ? -1 : now_ns() + int64_t(timeout_ms) * 1000000, w.innermost};
    // A wake-up meant for an outer wait must not wake this one: the outer wait still sees its
    // cancel in the generation, and gets its wake-up back when this one ends.
    drain(w.cancel_pipe[0]);
    arm_timer(w.timer, frame.deadline_ns);
    w.innermost = &frame;
    w.depth++;

    int ready = w.hooked ? wait_through_hook(w, frame, fd, events)
                         : wait_without_hook(w, frame, fd, events);

    w.depth--;
    w.innermost = frame.outer;
    drain(w.cancel_pipe[0]);
    if (frame.outer) {
        arm_timer(w.timer, frame.outer->deadline_ns);
        if (cancelled(w, *frame.outer))
            poke(w.cancel_pipe[1]);
    } else {
        arm_timer(w.timer, -1);
    }
    if (ready)
        w.last_end = NET_WAIT_ENDED_READY;
    return ready;
}
