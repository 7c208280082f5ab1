// SPDX-License-Identifier: GPL-3.0-or-later
// The per-thread wait regime and the non-blocking transfers: a wait nested inside the hook
// neither loses nor steals the cancel of the wait around it, a thread without a hook blocks
// with its time-out while another thread has one, a time-out also ends a wait through a hook
// that sleeps until woken, and the transfers tell "nothing yet" from "closed".
#include "net/blocking_hook.h"
#include "net/net_wait.h"
#include "net/stream_io.h"

#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct Pair
{
    int fd[2] = {-1, -1};
    Pair()
    {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd), 0);
    }
    ~Pair()
    {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
};

// A hook that sleeps in poll() until the awaited or the wake descriptor is ready (bounded, so a
// broken wake cannot hang the test), and runs `action` on its first call.
struct SleepingHook
{
    int calls = 0;
    void (*action)(SleepingHook *) = nullptr;
    int inner_fd = -1;
    int inner_result = -1;
    int inner_end = -1;

    static void wait(int fd, int events, int wake_fd, void *context)
    {
        auto *self = static_cast<SleepingHook *>(context);
        if (self->calls++ == 0 && self->action) {
            self->action(self);
            return;
        }
        pollfd p[2] = {{fd, short(events & NET_WAIT_READ ? POLLIN : POLLOUT), 0},
                       {wake_fd, POLLIN, 0}};
        poll(p, 2, 3000);
    }
    void install()
    {
        BlockingHook hook = {&SleepingHook::wait, this};
        (void)net_set_blocking_hook(&hook);
    }
    ~SleepingHook()
    {
        net_unhook_blocking_hook();
    }
};

TEST(WaitRegime, NestedWaitKeepsTheOuterCancel)
{
    Pair outer, inner;
    ASSERT_EQ(write(inner.fd[1], "x", 1), 1);
    SleepingHook hook;
    hook.inner_fd = inner.fd[0];
    // The user cancels, and before the hook returns, a handler starts a wait of its own.
    hook.action = [](SleepingHook *self) {
        EXPECT_EQ(net_cancel_blocking_call(), 1);
        self->inner_result = net_wait_ready(self->inner_fd, NET_WAIT_READ, 2000);
        self->inner_end = net_last_wait_end();
    };
    hook.install();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(net_wait_ready(outer.fd[0], NET_WAIT_READ, 5000), 0);
    EXPECT_EQ(net_last_wait_end(), NET_WAIT_ENDED_CANCELLED);
    EXPECT_LT(ms_since(start), 1000);
    // The nested wait started after the cancel: it was not cancelled.
    EXPECT_EQ(hook.inner_result, NET_WAIT_READ);
    EXPECT_EQ(hook.inner_end, NET_WAIT_ENDED_READY);
    EXPECT_EQ(net_is_blocking(), 0);
}

TEST(WaitRegime, CancelInsideANestedWaitEndsBoth)
{
    Pair outer, inner;
    SleepingHook hook;
    hook.inner_fd = inner.fd[0];
    hook.action = [](SleepingHook *self) {
        // The nested wait's own first hook call cancels: calls is already 1 here.
        self->action = nullptr;
        std::thread([waiter = net_this_waiter()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            (void)net_cancel_waiter(waiter);
        }).detach();
        self->inner_result = net_wait_ready(self->inner_fd, NET_WAIT_READ, 5000);
        self->inner_end = net_last_wait_end();
    };
    hook.install();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(net_wait_ready(outer.fd[0], NET_WAIT_READ, 5000), 0);
    EXPECT_EQ(net_last_wait_end(), NET_WAIT_ENDED_CANCELLED);
    EXPECT_EQ(hook.inner_result, 0);
    EXPECT_EQ(hook.inner_end, NET_WAIT_ENDED_CANCELLED);
    EXPECT_LT(ms_since(start), 1000);
}

TEST(WaitRegime, TimeOutWakesASleepingHook)
{
    Pair silent;
    SleepingHook hook;
    hook.install();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(net_wait_ready(silent.fd[0], NET_WAIT_READ, 150), 0);
    const long long took = ms_since(start);
    EXPECT_EQ(net_last_wait_end(), NET_WAIT_ENDED_TIMED_OUT);
    EXPECT_GE(took, 140);
    EXPECT_LT(took, 1500); // the hook's own bound is 3 s per call
    EXPECT_LE(hook.calls, 3);
}

TEST(WaitRegime, ThreadWithoutHookBlocksWithItsTimeOut)
{
    Pair silent;
    SleepingHook hook;
    hook.install();
    int result = -1, end = -1, hooked = -1;
    long long took = 0;
    std::thread background([&] {
        hooked = net_hook_installed();
        const Clock::time_point start = Clock::now();
        result = net_wait_ready(silent.fd[0], NET_WAIT_READ, 100);
        end = net_last_wait_end();
        took = ms_since(start);
    });
    background.join();
    EXPECT_EQ(hooked, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(end, NET_WAIT_ENDED_TIMED_OUT);
    EXPECT_GE(took, 90);
    EXPECT_EQ(hook.calls, 0); // the main thread's hook was never used by the other thread
}

TEST(StreamIo, SomeTransfersTellNothingYetFromClosed)
{
    Pair pair;
    char buffer[16];
    EXPECT_EQ(net_recv_some(pair.fd[0], buffer, sizeof buffer), 0);
    EXPECT_EQ(net_send_some(pair.fd[1], "abc", 3), 3);
    EXPECT_EQ(net_wait_io(pair.fd[0], NET_WAIT_READ | NET_WAIT_WRITE),
              NET_WAIT_READ | NET_WAIT_WRITE);
    EXPECT_EQ(net_recv_some(pair.fd[0], buffer, sizeof buffer), 3);
    EXPECT_EQ(net_wait_io(pair.fd[0], NET_WAIT_WRITE), NET_WAIT_WRITE);
    // Fill the sending side until it would block.
    char block[4096] = {};
    long sent = 0, n;
    while ((n = net_send_some(pair.fd[1], block, sizeof block)) > 0)
        sent += n;
    EXPECT_EQ(n, 0);
    EXPECT_GT(sent, 0);
    close(pair.fd[1]);
    pair.fd[1] = -1;
    long taken = 0;
    while ((n = net_recv_some(pair.fd[0], block, sizeof block)) > 0)
        taken += n;
    EXPECT_EQ(taken, sent);
    EXPECT_EQ(n, NET_IO_CLOSED);
    EXPECT_EQ(net_send_some(pair.fd[0], "x", 1), NET_IO_ERROR);
}

} // namespace
