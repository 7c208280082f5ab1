// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/job_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

// One queue and the one thread that empties it: job_thread_run appends at the back under `lock`,
// and serve takes from the front, so two works never overlap.
struct JobThread
{
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> works;

    JobThread()
    {
        // The members above are ready before this body runs, so the new thread can use them at
        // once.
        std::thread([this] { serve(); }).detach();
    }

    void serve()
    {
        (void)pthread_setname_np(pthread_self(), "varnok-job"); // for debuggers and top
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [this] { return !works.empty(); });
                work = std::move(works.front());
                works.pop_front();
            }
            // Called with `lock` released, so job_thread_run can queue more meanwhile, even from
            // inside a work. An exception that leaves a work would end the program.
            work();
        }
    }
};

} // namespace

void job_thread_run(std::function<void()> work)
{
    // Never destroyed: the thread waits on it until the process ends.
    static JobThread *const thread = new JobThread;
    {
        const std::lock_guard<std::mutex> hold(thread->lock);
        thread->works.push_back(std::move(work));
    }
    thread->wake.notify_one();
}
