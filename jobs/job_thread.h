// SPDX-License-Identifier: GPL-3.0-or-later
// The thread that runs the jobs' workers. It is made by the first job and kept for the
// program's life, so that a job does not pay for a thread of its own (its start, its first
// allocations, its socket-wait set-up) and finds the caches of the last one.
#pragma once

#include <functional>

// Hands `work` to the job thread and returns at once; works run one after another, in order.
void job_thread_run(std::function<void()> work);
