// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/mailbox_rows.h"

#include <cstdint>
#include <ctime>
#include <new>

#include "base/alloc.h"
#include "session/message_entry.h"
#include "session/message_rules.h"
#include "session/session_events.h"
#include "settings/settings.h"

namespace {

// Builds table entries from TOP replies and paces the progress shown while they arrive. A ticker
// goes through start, steps and a final flush: a step stores the count but shows it only when the
// interval has passed, so the flush is what brings out the last steps. Times come from the
// monotonic clock, so a change of the wall clock neither stalls nor hurries the showing.
int64_t monotonic_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void show(ProgressTicker *ticker)
{
    job_set_progress(ticker->verb, ticker->done, ticker->total);
    // At the start done and shown are both 0, so that showing announces no rows.
    if (ticker->rows && ticker->done != ticker->shown)
        job_rows_arrived();
    ticker->shown = ticker->done;
    ticker->shown_at = monotonic_ms();
}

} // namespace

int mailbox_add_entry(ItemList *table, const Account *account, long number, long size,
                      const char *text, int32_t length, bool header_cut, const RuleSet *rules)
{
    // Cleared before anything can throw, so a release after a partial filling meets no
    // uninitialised field.
    auto *entry = static_cast<MessageEntry *>(alloc_or_exit(sizeof(MessageEntry)));
    *entry = MessageEntry{};
    entry->tag = account->tag;
    entry->number = static_cast<int32_t>(number);
    // A size past 32 bits would wrap to a negative or a wrong number: it is unknown instead.
    entry->size = size >= 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : ENTRY_SIZE_UNKNOWN;
    entry->header_cut = header_cut;
    try {
        entry_fill_from_headers(entry, text, length);
        entry_apply_rules(entry, rules, account, text, length);
        // Once appended, the entry belongs to the table; on the other two ways out it is released
        // here.
        if (list_append(table, entry) != -1)
            return 1;
    } catch (const std::bad_alloc &) {
        entry_free_hook(entry); // memory ran out while it was filled (see base/alloc.h)
        throw;
    }
    entry_free_hook(entry);
    return 0;
}

void ticker_start(ProgressTicker *ticker, const char *verb, long total, int rows)
{
    *ticker = ProgressTicker{verb, total, 0, 0, 0, rows};
    show(ticker);
}

void ticker_step(ProgressTicker *ticker, long done)
{
    ticker->done = done;
    if (monotonic_ms() - ticker->shown_at >= PROGRESS_INTERVAL_MS)
        show(ticker);
}

void ticker_flush(ProgressTicker *ticker)
{
    if (ticker->done != ticker->shown)
        show(ticker);
}
