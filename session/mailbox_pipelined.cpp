// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/mailbox_pipelined.h"

#include <cstdio>
#include <cstdlib>

#include "base/alloc.h"
#include "net/pop3_link.h"
#include "pop3/pop3.h"
#include "pop3/pop3_login.h"
#include "pop3/pop3_pipeline.h"
#include "pop3/pop3_reply.h"
#include "session/account_sign_in.h"
#include "session/mailbox.h"
#include "session/mailbox_rows.h"
#include "session/mailbox_uids.h"
#include "session/message_entry.h"
#include "session/session_events.h"
#include "settings/settings.h"

namespace {

// The status lines of LIST, STAT and DELE are read into the parsed reply area; TOP's into the
// listing's buffer, whose room less its NUL also bounds the text kept.
constexpr size_t PARSED_STATUS_LIMIT = POP3_PARSED_REPLY_LIMIT - 1;
constexpr size_t TOP_LIMIT = TOP_BUFFER_SIZE - 1;

// The listing's commands: "LIST n" and "TOP n lines" for each message of the pick, or TOP
// alone when no sizes are asked.
struct ListingBatch
{
    const MessagePick *pick;
    int per_message; // commands per message: 2 (LIST and TOP) or 1 (TOP)
    long queued;     // commands queued so far
};

int queue_next(Pop3Pipeline *pipeline, ListingBatch *batch)
{
    const long n = mailbox_pick_number(batch->pick, batch->queued / batch->per_message);
    char line[POP3_COMMAND_AREA_SIZE];
    int ok;
    if (batch->per_message == 2 && batch->queued % 2 == 0) {
        snprintf(line, sizeof line, "LIST %ld\r\n", n);
        ok = pop3_pipeline_queue(pipeline, line, POP3_REPLY_STATUS, PARSED_STATUS_LIMIT);
    } else {
        snprintf(line, sizeof line, "TOP %ld %d\r\n", n, batch->pick->lines);
        ok = pop3_pipeline_queue(pipeline, line, POP3_REPLY_TEXT, TOP_LIMIT);
    }
    if (ok)
        batch->queued++;
    return ok;
}

// Before the pipeline waits: the window shows what has arrived so far.
void show_ticker(void *context)
{
    ticker_flush(static_cast<ProgressTicker *>(context));
}

// Reads and drops what is still owed, so the next command's reply is its own.
void read_owed(Pop3Pipeline *pipeline)
{
    Pop3PipeReply reply;
    while (pop3_pipeline_owed(pipeline) > 0 && job_running())
        if (!pop3_pipeline_next(pipeline, &reply))
            return;
}

// The listing after the log-in: the messages of `pick`, and their unique ids when it asks.
// True when every message was listed.
bool list_messages(Pop3Pipeline *pipeline, const Account *account, ItemList *table,
                   const MessagePick *pick, Pop3Link *link)
{
    ListingBatch batch{pick, pick->sizes ? 2 : 1, 0};
    const long commands = batch.per_message * pick->size;
    ProgressTicker ticker;
    ticker_start(&ticker, "Listing", pick->size, 1);
    pop3_pipeline_on_idle(pipeline, show_ticker, &ticker);
    Pop3PipeReply reply;
    long size = 0;
    long answered = 0; // replies read
    bool refused = false;
    MailboxUids uids;
    // Queued first, UIDL goes out in the same write as the first batch.
    bool uidl_owed = pick->ask_uids && mailbox_queue_uidl(pipeline, pick->count);
    while (job_running()) {
        if (pop3_pipeline_wants_more(pipeline))
            while (batch.queued < commands && pop3_pipeline_has_room(pipeline))
                if (!queue_next(pipeline, &batch))
                    break;
        if (pop3_pipeline_owed(pipeline) == 0 || !pop3_pipeline_next(pipeline, &reply))
            break;
        if (uidl_owed) {
            uidl_owed = false;
            // The pick ascends: the ids below its first number are not needed.
            const long first = pick->size > 0 ? mailbox_pick_number(pick, 0) : 1;
            mailbox_take_uidl_reply(&reply, pick->count, first, &uids);
            continue;
        }
        if (!reply.ok) {
            pop3_record_refusal(link, NET_ERROR_COMMAND_REFUSED, reply.status);
            refused = true;
            break;
        }
        const long i = answered / batch.per_message;
        const bool list_reply = batch.per_message == 2 && answered % 2 == 0;
        answered++;
        if (list_reply) {
            long echoed;
            pop3_parse_counts(&echoed, &size, reply.status);
            continue;
        }
        (void)mailbox_add_entry(table, account, mailbox_pick_number(pick, i), size, reply.text,
                                static_cast<int32_t>(reply.text_length), reply.cut != 0);
        ticker_step(&ticker, i + 1);
    }
    if (refused)
        read_owed(pipeline);
    pop3_pipeline_on_idle(pipeline, nullptr, nullptr);
    ticker_flush(&ticker);
    (void)mailbox_fill_uids(table, &uids);
    return answered == commands;
}

// Frees its pipeline however the operation ends (memory running out throws; base/alloc.h).
struct PipelineHold
{
    Pop3Pipeline *pipeline;
    ~PipelineHold()
    {
        pop3_pipeline_free(pipeline);
    }
};

} // namespace

int mailbox_log_in_pipelined(int socket, const Pop3Credentials *credentials,
                             const Pop3Capabilities *capabilities, int *stat_ok, long *count,
                             Pop3Link *link)
{
    int logged_in = 0;
    {
        const PipelineHold hold{
            pop3_pipeline_create(socket, link, POP3_PIPELINE_ANY_COUNT, TOP_LIMIT)};
        *stat_ok = 0;
        *count = 0;
        long total_size = 0;
        logged_in = pop3_login_pipelined(hold.pipeline, socket, capabilities, credentials, stat_ok,
                                         count, &total_size, link);
    }
    if (logged_in)
        pop3_pipeline_allow(socket);
    else
        pop3_pipeline_forget(socket); // the caller closes it
    return logged_in;
}

int mailbox_list_pipelined(int socket, const Account *account, ItemList *table,
                           const MessagePick *pick, Pop3Link *link)
{
    if (!pop3_pipeline_settle(socket, link))
        return 0;
    const PipelineHold hold{pop3_pipeline_create(socket, link, POP3_PIPELINE_ANY_COUNT, TOP_LIMIT)};
    // The window shows the count; the command texts would only flicker by.
    const Pop3ProgressFn progress = link->on_progress;
    link->on_progress = nullptr;
    const bool complete = list_messages(hold.pipeline, account, table, pick, link);
    link->on_progress = progress;
    return complete ? 1 : 0;
}

int32_t mailbox_delete_pipelined(int socket, ItemList *table, Pop3Link *link)
{
    const int32_t marked = count_marked(table);
    auto **sent = static_cast<MessageEntry **>(
        alloc_or_exit(sizeof(MessageEntry *) * static_cast<size_t>(marked > 0 ? marked : 1)));
    Pop3Pipeline *pipeline = pop3_pipeline_create(socket, link, POP3_PIPELINE_ANY_COUNT, 0);
    ProgressTicker ticker;
    ticker_start(&ticker, "Deleting", marked, 0);
    pop3_pipeline_on_idle(pipeline, show_ticker, &ticker);
    int32_t queued = 0;   // DELE commands queued, sent[0 .. queued - 1] their entries
    int32_t answered = 0; // replies judged
    int32_t deleted = 0;
    int32_t next = 0;  // table index where the search for the next marked entry goes on
    int32_t first = 0; // table index at or before the entry of the next reply
    Pop3PipeReply reply;
    while (job_running()) {
        const bool refill = pop3_pipeline_wants_more(pipeline) != 0;
        while (refill && next < list_count(table) && pop3_pipeline_has_room(pipeline)) {
            auto *entry = static_cast<MessageEntry *>(list_get(table, next++));
            if (entry->mark != 1 || queued >= marked)
                continue;
            char line[POP3_COMMAND_AREA_SIZE];
            snprintf(line, sizeof line, "DELE %ld\r\n", static_cast<long>(entry->number));
            if (!pop3_pipeline_queue(pipeline, line, POP3_REPLY_STATUS, PARSED_STATUS_LIMIT)) {
                next--;
                break;
            }
            sent[queued++] = entry;
        }
        if (pop3_pipeline_owed(pipeline) == 0 || !pop3_pipeline_next(pipeline, &reply))
            break;
        MessageEntry *entry = sent[answered++];
        ticker_step(&ticker, answered);
        if (!reply.ok) {
            pop3_record_refusal(link, NET_ERROR_COMMAND_REFUSED, reply.status);
            continue;
        }
        // Entries keep their order; the judged one is at or after `first`.
        while (first < list_count(table) && list_get(table, first) != entry)
            first++;
        entry->mark = 2;
        deleted++;
        (void)list_remove(table, first);
        entry_free_hook(entry);
        next--;
    }
    pop3_pipeline_on_idle(pipeline, nullptr, nullptr);
    ticker_flush(&ticker);
    pop3_pipeline_free(pipeline);
    free(sent);
    return deleted;
}
