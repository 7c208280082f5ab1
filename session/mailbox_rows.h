// SPDX-License-Identifier: GPL-3.0-or-later
// What both listings share: making a table entry from a TOP reply, and telling the window how
// far the work has come, in batches rather than once per message. No Qt here.
#pragma once

#include <cstdint>

#include "base/item_list.h"

struct Account;
class RuleSet;

// Appends one entry for message `number` of `size` octets (a size that does not fit the
// entry's 32 bits is kept as ENTRY_SIZE_UNKNOWN), filled from the TOP reply text
// `text` of `length` bytes (NUL at text[length]); `header_cut` when the reply was longer than
// its buffer and its end was dropped; judged by `rules` (may be null). An entry the full table
// refuses is released. 1 when appended, 0 when refused.
int mailbox_add_entry(ItemList *table, const Account *account, long number, long size,
                      const char *text, int32_t length, bool header_cut,
                      const RuleSet *rules = nullptr);

// How often the window hears of progress while messages arrive faster than that.
constexpr int64_t PROGRESS_INTERVAL_MS = 100;

// The progress of one listing or deleting, shown every PROGRESS_INTERVAL_MS.
struct ProgressTicker
{
    const char *verb; // "Listing", "Deleting"
    long total;
    long done;
    long shown;       // `done` when the window last heard
    int64_t shown_at; // monotonic milliseconds of that
    int rows;         // rows are added: tell the rows receiver too
};

// Starts at 0 of `total` and shows it.
void ticker_start(ProgressTicker *ticker, const char *verb, long total, int rows);

// `done` units are finished; shows it when the interval has passed since the last showing.
void ticker_step(ProgressTicker *ticker, long done);

// Shows what is done now, if it was not shown yet.
void ticker_flush(ProgressTicker *ticker);
