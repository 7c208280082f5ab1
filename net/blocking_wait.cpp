// The blocking-hook regime and the one wait of the socket layer.
#include "net/blocking_hook.h"
#include "net/net_wait.h"
#include "net/socket_layer.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

BlockingHook installed_hook = {nullptr, nullptr};
bool hook_installed = false;
// The cancel pipe: a byte written to [1] makes [0] readable, which ends the hook's wait.
int cancel_pipe[2] = {-1, -1};
// Atomic so that a cancel may also come from another thread, though normally it comes from
// inside the hook on the waiting thread.
std::atomic<int> waiting{0};
std::atomic<int> cancel_requested{0};
// Whether the last failed wait was ended by a cancel, so callers can tell it from an error.
thread_local int last_wait_cancelled = 0;

void drain_cancel_pipe()
{
    char bytes[64];
    while (read(cancel_pipe[0], bytes, sizeof bytes) > 0) {
    }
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

// Blocks until `fd` is ready; no cancel is possible without a hook.
int wait_without_hook(int fd, short events)
{
    pollfd p = {fd, events, 0};
    for (;;) {
        int r = poll(&p, 1, -1);
        if (r > 0)
            return 1;
        if (r < 0 && errno != EINTR)
            return 0;
    }
}

// 1 when `fd` is ready now, 0 when not yet, -1 on a poll failure.
int ready_now(int fd, short events)
{
    pollfd p = {fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : r > 0;
}

} // namespace

int net_startup()
{
    if (cancel_pipe[0] >= 0)
        return 0;
    if (pipe2(cancel_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        int error = errno;
        cancel_pipe[0] = cancel_pipe[1] = -1;
        return error ? error : -1;
    }
    return 0;
}

void net_cleanup()
{
    for (int &fd : cancel_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

int net_cancel_fd()
{
    if (cancel_pipe[0] < 0 && net_startup() != 0)
        return -1;
    return cancel_pipe[0];
}

int net_set_blocking_hook(const BlockingHook *hook)
{
    if (!hook || !hook->wait) {
        net_unhook_blocking_hook();
        return 1;
    }
    installed_hook = *hook;
    hook_installed = true;
    return 1;
}

void net_unhook_blocking_hook()
{
    installed_hook = {nullptr, nullptr};
    hook_installed = false;
}

int net_is_blocking()
{
    return waiting.load() != 0;
}

int net_cancel_blocking_call()
{
    if (!waiting.load())
        return 0;
    cancel_requested = 1;
    char byte = 1;
    // The pipe is non-blocking; when it is full a wake-up is pending anyway.
    ssize_t n = write(cancel_pipe[1], &byte, 1);
    (void)n;
    return 1;
}

int net_hook_installed()
{
    return hook_installed;
}

int net_wait_cancelled()
{
    return last_wait_cancelled;
}

int net_wait_ready(int fd, int events)
{
    last_wait_cancelled = 0;
    short wanted = poll_events(events);
    if (!hook_installed)
        return wait_without_hook(fd, wanted);
    int cancel = net_cancel_fd();
    if (cancel < 0)
        return 0;
    // The hook could be replaced from inside its own wait; this call keeps the one it began with.
    BlockingHook hook = installed_hook;
    drain_cancel_pipe();
    cancel_requested = 0;
    waiting = 1;
    int result = 0;
    for (;;) {
        // A confirmed cancel wins over data that arrived meanwhile.
        if (cancel_requested.load()) {
            last_wait_cancelled = 1;
            break;
        }
        int ready = ready_now(fd, wanted);
        if (ready != 0) {
            result = ready > 0;
            break;
        }
        hook.wait(fd, events, cancel, hook.context);
    }
    waiting = 0;
    cancel_requested = 0;
    drain_cancel_pipe();
    return result;
}
