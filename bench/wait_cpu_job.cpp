// SPDX-License-Identifier: GPL-3.0-or-later
// wait_cpu_job: the CPU time that a wait on a silent server costs in a job, with the progress
// window up.
//
//     wait_cpu_job [SECONDS]
//
// Runs a job the way the program does (QApplication, run_job with the progress window up and
// the worker on its own thread) whose worker connects to a listening socket of our own on
// 127.0.0.1 that never answers, and waits for a status line. After SECONDS (default 5) a timer
// of the window's thread stops the job, as a confirmed Cancel would. Prints
//     WAIT wall_s <s> user_s <s> sys_s <s>
// for the wait alone. The platform is "offscreen" unless QT_QPA_PLATFORM says otherwise. Exit
// status 0 when the wait ran and was cancelled, 1 otherwise.
#include <QApplication>
#include <QTimer>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "base/texts.h"
#include "jobs/job_control.h"
#include "net/blocking_hook.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3_reply.h"

namespace {

constexpr int DEFAULT_WAIT_SECONDS = 5;
// Room for a status line, as the command layer's own reply area.
constexpr size_t STATUS_SIZE = 120;

struct WaitJob
{
    int port;
    int wait_ms;
    double wall_s;
    double user_s;
    double sys_s;
    int cancelled; // 1 when the read failed because the timer cancelled it
};

double seconds(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

double now_s()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int32_t wait_worker(void *data)
{
    auto *job = static_cast<WaitJob *>(data);
    Pop3Link link{};
    link.attempts = 1;
    const int socket = net_connect("127.0.0.1", job->port, &link);
    if (socket == -1)
        return 0;
    char status[STATUS_SIZE];
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double start = now_s();
    const int got = pop3_read_status(socket, status, sizeof status);
    job->wall_s = now_s() - start;
    getrusage(RUSAGE_SELF, &after);
    job->user_s = seconds(after.ru_utime) - seconds(before.ru_utime);
    job->sys_s = seconds(after.ru_stime) - seconds(before.ru_stime);
    job->cancelled = got == 0 && job->wall_s * 1000 >= job->wait_ms * 0.9;
    net_close(socket);
    return 1;
}

// A listening socket on 127.0.0.1 that nobody serves: connects complete, nothing is sent.
int silent_listener(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    int wait_seconds = argc > 1 ? atoi(argv[1]) : DEFAULT_WAIT_SECONDS;
    if (wait_seconds <= 0 || wait_seconds > 600) {
        fprintf(stderr, "usage: wait_cpu_job [SECONDS]\n");
        return 2;
    }
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    texts_unscramble();

    WaitJob job{};
    job.wait_ms = wait_seconds * 1000;
    const int listener = silent_listener(&job.port);
    if (listener < 0) {
        perror("wait_cpu_job: listen");
        return 1;
    }
    // The window's thread ends the wait, as a confirmed Cancel would.
    QTimer::singleShot(job.wait_ms, Qt::PreciseTimer, [] { job_abort(); });
    (void)run_job(wait_worker, nullptr, &job);
    close(listener);
    if (!job.cancelled) {
        fprintf(stderr, "wait_cpu_job: the wait did not run until it was cancelled\n");
        return 1;
    }
    printf("WAIT wall_s %.3f user_s %.4f sys_s %.4f\n", job.wall_s, job.user_s, job.sys_s);
    return 0;
}
