// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/mailbox_jobs.h"

#include "base/texts.h"
#include "jobs/job_control.h"
#include "net/pop3_link.h"
#include "session/error_text.h"
#include "session/mailbox.h"
#include "win/message_box.h"

namespace {

// The link of one job's operation: progress to the window, one connection attempt.
Pop3Link job_link()
{
    Pop3Link link{};
    link.on_progress = job_progress;
    link.attempts = 1;
    return link;
}

// Hands the operation's first failure to the starter's caller.
void pass_error(const MailboxJob *job, const Pop3Link *link)
{
    if (job->error)
        *job->error = link->error;
}

// Runs on the job thread. Using the starter's stack block here is sound because run_job returns
// only after the worker has ended.
int32_t connect_and_list_worker(void *data)
{
    auto *job = static_cast<MailboxJob *>(data);
    job_set_title("%s", text_of(TEXT_CONNECT_JOB_TITLE));
    Pop3Link link = job_link();
    job->socket =
        mailbox_open_and_list(job->account, job->table, job->settings, &link, job->outcome);
    pass_error(job, &link);
    // 0 only tells that the job was cancelled; a failed operation still gives 1, and its error
    // travels in the block.
    return job_running() ? 1 : 0;
}

int32_t delete_marked_worker(void *data)
{
    auto *job = static_cast<MailboxJob *>(data);
    job_set_title("%s", text_of(TEXT_DELETE_JOB_TITLE));
    Pop3Link link = job_link();
    job->deleted = mailbox_delete_marked(job->socket, job->table, &link);
    pass_error(job, &link);
    return job_running() ? 1 : 0;
}

int32_t close_worker(void *data)
{
    auto *job = static_cast<MailboxJob *>(data);
    job_set_title("%s", text_of(TEXT_CLOSE_JOB_TITLE));
    Pop3Link link = job_link();
    job->spare = uint32_t(mailbox_close(job->socket, &link));
    pass_error(job, &link);
    return job_running() ? 1 : 0;
}

// The worker's result is dropped: the starters read what the job achieved from the block.
void run_mailbox_job(JobFunction worker, MailboxJob *job)
{
    (void)run_job(worker, confirm_cancel, job);
}

} // namespace

int job_connect_and_list(Account *account, ItemList *table, Settings *settings, NetError *error)
{
    // Kept here rather than in the caller's `error`, which may be null, because the message below
    // needs the failure in either case.
    NetError failure{};
    ListingOutcome outcome{};
    // The socket starts as -1, so a worker cut short by exhausted memory before it stores one
    // reads as a failed connection.
    MailboxJob job{-1, 0, account, table, settings, 0, &failure, &outcome};
    run_mailbox_job(connect_and_list_worker, &job);
    if (error)
        *error = failure;
    // Told once the progress window is gone, so nothing covers the box.
    Pop3Link ended{};
    // mailbox_listing_failure reads the error from a link, and the worker's own link ended with
    // the worker, so a blank one carries the failure over.
    ended.error = failure;
    ErrorBoxText words;
    if (mailbox_listing_failure(account, job.socket, &ended, &outcome, &words))
        (void)WarningMessage(MB_OK, ProgramTitle, words.text, words.detail);
    return job.socket;
}

int job_delete_marked(int socket, ItemList *table, NetError *error)
{
    // `deleted` starts at 0, which is also the answer when the worker ends before storing a count.
    MailboxJob job{socket, 0, nullptr, table, nullptr, 0, error, nullptr};
    run_mailbox_job(delete_marked_worker, &job);
    return job.deleted;
}

int job_close(int socket, NetError *error)
{
    MailboxJob job{socket, 0, nullptr, nullptr, nullptr, 0, error, nullptr};
    run_mailbox_job(close_worker, &job);
    // `spare` starts at 0, so a QUIT that was never confirmed is not reported as "+OK".
    return int(job.spare);
}
