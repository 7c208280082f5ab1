// SPDX-License-Identifier: GPL-3.0-or-later
// wait_cpu: the CPU time that a 5-second wait on a silent POP3 server costs with a blocking hook
// installed. The hook is poll()-based, as the window layer's is event-driven; it cancels the
// wait after the given time (the way a confirmed Cancel does). The wait must sleep: well under
// 0.05 s of CPU. With --handshake the wait is a TLS handshake the server never answers.
//
//     wait_cpu [--handshake] [SECONDS]
#include "net/blocking_hook.h"
#include "net/socket_layer.h"
#include "net/tls.h"
#include "net/transport.h"
#include "pop3/pop3_reply.h"
#include "tests/support/script_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

struct HookState
{
    Clock::time_point cancel_at;
    int calls = 0;
    bool cancelled = false;
};

void poll_wait(int fd, int events, int cancel_fd, void *context)
{
    HookState *state = static_cast<HookState *>(context);
    state->calls++;
    pollfd fds[2] = {{fd, 0, 0}, {cancel_fd, POLLIN, 0}};
    if (events & NET_WAIT_READ)
        fds[0].events |= POLLIN;
    if (events & NET_WAIT_WRITE)
        fds[0].events |= POLLOUT;
    // Rounded up: a timeout cut to whole milliseconds would spin through the last fraction.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(state->cancel_at - Clock::now());
    poll(fds, 2, left.count() > 0 ? int(left.count()) : 0);
    if (!state->cancelled && Clock::now() >= state->cancel_at) {
        state->cancelled = true;
        net_cancel_blocking_call();
    }
}

double seconds_of(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

double process_cpu_seconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

double thread_cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    const bool handshake = argc > 1 && strcmp(argv[1], "--handshake") == 0;
    const int at = handshake ? 2 : 1;
    double wait_seconds = argc > at ? atof(argv[at]) : 5.0;
    if (wait_seconds <= 0 || wait_seconds > 60) {
        fprintf(stderr, "usage: wait_cpu [--handshake] [SECONDS (0..60)]\n");
        return 2;
    }
    if (net_startup() != 0) {
        fprintf(stderr, "wait_cpu: the socket layer cannot start\n");
        return 1;
    }
    ScriptServer server;
    if (handshake)
        server.silent(5000).next_connection(); // the warm-up's connection
    server.silent(int(wait_seconds * 1000) + 5000);
    if (!server.start()) {
        fprintf(stderr, "wait_cpu: no local server\n");
        return 1;
    }
    Pop3Link link{};
    link.attempts = 1;
    NetCertificate certificate;
    if (handshake) {
        // The first TLS connection of a run loads the trust store once; that is not waiting.
        HookState warm_up;
        warm_up.cancel_at = Clock::now() + std::chrono::milliseconds(100);
        BlockingHook hook = {poll_wait, &warm_up};
        net_set_blocking_hook(&hook);
        const double before = thread_cpu_seconds();
        int first = net_connect("127.0.0.1", server.port(), &link);
        if (first >= 0)
            (void)net_tls_start(first, "127.0.0.1", nullptr, &certificate, &link);
        printf("first TLS set-up (trust store loaded): %.6f s CPU\n",
               thread_cpu_seconds() - before);
        net_close(first);
        net_unhook_blocking_hook();
    }
    int fd = net_connect("127.0.0.1", server.port(), &link);
    if (fd < 0) {
        fprintf(stderr, "wait_cpu: cannot connect\n");
        return 1;
    }

    HookState state;
    state.cancel_at = Clock::now() + std::chrono::milliseconds(long(wait_seconds * 1000));
    BlockingHook hook = {poll_wait, &state};
    net_set_blocking_hook(&hook);
    char buffer[128];
    double process_before = process_cpu_seconds();
    double thread_before = thread_cpu_seconds();
    auto begin = Clock::now();
    int result = handshake ? net_tls_start(fd, "127.0.0.1", nullptr, &certificate, &link)
                           : pop3_read_status(fd, buffer, sizeof buffer);
    double waited = std::chrono::duration<double>(Clock::now() - begin).count();
    double thread_cpu = thread_cpu_seconds() - thread_before;
    double process_cpu = process_cpu_seconds() - process_before;
    net_unhook_blocking_hook();
    net_close(fd);
    net_cleanup();

    printf("waited %.3f s (%s result %d, cancelled %s, hook calls %d)\n", waited,
           handshake ? "handshake" : "read", result, state.cancelled ? "yes" : "no", state.calls);
    printf("cpu: waiting thread %.6f s, whole process %.6f s\n", thread_cpu, process_cpu);
    return thread_cpu < 0.05 ? 0 : 1;
}
