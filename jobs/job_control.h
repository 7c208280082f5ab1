// Blocking jobs: one mailbox operation at a time, run under a modal progress window.
//
// A job starter installs the socket layer's blocking hook (job_blocking_wait), hands a worker
// and its parameter block to run_job, removes the hook again and returns what the worker left
// in the block. While the worker runs, the progress window shows the stages that the transport
// reports through job_progress, and its Cancel button, once the user confirms, makes the
// waiting socket call fail and clears the running flag that the operations' loops test.
//
// These declarations carry no Qt type, so the mailbox operations can use them and still run
// without any window: with no progress window up, job_running is true and the text setters do
// nothing. Everything runs on the one GUI thread; at most one job runs at a time.
#pragma once

#include <cstdint>

struct NetCertificate;
struct Pop3Link;

// A job's body, or its cancel question: takes the job's parameter block. A worker returns 1
// when it ran to its end and 0 when it was cancelled; a cancel question returns non-zero when
// the job is to stop.
typedef int32_t (*JobFunction)(void *job_data);

// Room for a formatted caption or status text, terminator included (255 characters).
constexpr int JOB_TEXT_SIZE = 256;

// Runs `worker` (job_data) under the modal progress window, which appears once the job has
// run for a short delay (jobs/progress_window.h), closes the window as soon as the worker
// returns, and returns the worker's result. `on_cancel` (may be
// null) is asked when the user presses Cancel; null means Cancel stops the job without asking.
// Needs a QApplication; never called from inside a job.
int32_t run_job(JobFunction worker, JobFunction on_cancel, void *job_data);

// Whether the current job is to go on: the progress window's running flag, false once Cancel
// was confirmed (and after the worker returned). True when no progress window exists.
[[nodiscard]] bool job_running();

// Stops the current job as a confirmed Cancel would, without asking: the running flag is
// cleared and the waiting socket call, if one is, fails at once. Nothing when no job runs.
void job_abort();

// Formats the window's caption (at most 255 characters). Nothing without a progress window.
void job_set_title(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Formats the stage text (Label1, at most 255 characters). Nothing without a progress window.
void job_set_status(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Puts `text` into the command text (Label2) byte for byte; it is never read as a format. A
// null text empties it. Nothing without a progress window.
void job_set_detail(const char *text);

// Shows `done` of `total` in the progress bar and "<verb> done of total" as the stage text, the
// numbers grouped by thousands ("Listing 350 of 1,000"). The text then stays while commands
// are sent (only the command text follows them) until the job ends. Nothing without a
// progress window.
void job_set_progress(const char *verb, long done, long total);

// The receiver of rows that a listing adds to the message table while it runs: called with
// `context` each time a batch of entries has been appended. Set by the window that shows the
// table, before the job, and cleared (null) after it.
typedef void (*JobRowsFn)(void *context);
void job_set_rows_sink(JobRowsFn sink, void *context);

// Tells the rows receiver, if one is set, that entries were appended.
void job_rows_arrived();

// The progress callback of every job's Pop3Link: turns the link's stage into the window's
// texts (resolving, connecting, connected, sending; other stages change nothing). Returns 1.
int job_progress(Pop3Link *link);

// The cancel question of every mailbox job: asks the user whether to stop. On Yes it cancels
// the socket call that is waiting, if one is, and returns 1; on No it returns 0 and the job
// goes on untouched. `job_data` is not used.
int32_t confirm_cancel(void *job_data);

// Shows the certificate dialog for `certificate` (refused for `host`): what is wrong, subject,
// issuer, validity and SHA-256 fingerprint. 1 when the user chose to trust the certificate for
// the account, 0 otherwise, and always 0 when no Qt application object exists.
[[nodiscard]] int job_ask_trust_certificate(const char *host, const NetCertificate *certificate);

// Handles one batch of the pending events of the GUI thread. Non-zero if there was one.
int job_blocking_hook();

// Handles every pending event of the thread, so the progress window stays live between two
// commands. Does nothing when no Qt application object exists (an operation run without any
// window).
void job_pump_pending();

// The socket layer's wait while a job runs (a NetWaitFn of net/blocking_hook.h): services the
// user interface in a local event loop until `fd` is ready for `events` or `cancel_fd` becomes
// readable. The process sleeps meanwhile. `context` is not used.
void job_blocking_wait(int fd, int events, int cancel_fd, void *context);

// Installs job_blocking_wait as the socket layer's blocking hook; job_unhook removes it.
void job_hook();
void job_unhook();
