// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs: one mailbox operation at a time, run on the job thread under a modal progress
// window.
//
// A job starter hands a worker and its parameter block to run_job and returns what the worker
// left in the block. The worker runs on the job thread with the job's session events installed
// (session/session_events.h): the stage texts and counts it reports appear in the progress
// window, the rows it adds reach the rows receiver, and a certificate question is asked on the
// window's thread while the worker waits for the answer. The window's thread meanwhile serves
// the user interface in the job's one event loop. Cancel, once the user confirms, clears the
// running flag that the operations' loops test and ends every socket wait of the worker's
// thread at once. Nothing the worker runs opens a window: what failed comes back in the block,
// and the starter shows it once the progress window is gone.
#pragma once

#include <cstdint>

#include "session/session_events.h"

// A job's body, or its cancel question: takes the job's parameter block. A worker returns 1
// when it ran to its end and 0 when it was cancelled; a cancel question returns non-zero when
// the job is to stop.
typedef int32_t (*JobFunction)(void *job_data);

// Runs `worker` (job_data) on the job thread (jobs/job_thread.h) under the modal progress window,
// which appears once the job has run for a short delay (jobs/progress_window.h), closes the window
// as soon as the worker returns, and returns the worker's result. `on_cancel` (may be null) is
// asked on the window's thread when the user presses Cancel; null means Cancel stops the job
// without asking. Needs a QApplication; called on its thread, never while a job runs.
int32_t run_job(JobFunction worker, JobFunction on_cancel, void *job_data);

// Whether a job runs now (asked on the window's thread).
[[nodiscard]] bool job_active();

// Stops the current job as a confirmed Cancel would, without asking. Nothing when no job runs.
void job_abort();

// The receiver of rows that a listing adds to the message table while it runs: called on the
// window's thread with `context` each time a batch of entries has been appended, while the
// worker waits. Set by the window that shows the table, before the job, and cleared (null)
// after it.
typedef void (*JobRowsFn)(void *context);
void job_set_rows_sink(JobRowsFn sink, void *context);

// The cancel question of every mailbox job: asks the user whether to stop. On Yes it stops the
// job (job_abort) and returns 1; on No it returns 0 and the job goes on untouched. `job_data`
// is not used.
int32_t confirm_cancel(void *job_data);

// Shows the certificate dialog for `certificate` (refused for `host`): what is wrong, subject,
// issuer, validity and SHA-256 fingerprint. 1 when the user chose to trust the certificate for
// the account, 0 otherwise, and always 0 when no Qt application object exists. On the window's
// thread.
[[nodiscard]] int certificate_dialog_ask(const char *host, const NetCertificate *certificate);
