// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window tells about the open mailbox: the status bar's summary, the numbers of
// the marked messages, and the marks carried over to a new listing of the same mailbox by the
// messages' unique ids. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/item_list.h"

// Room for the summary and for a list of numbers, terminator included.
constexpr size_t MAILBOX_STATE_TEXT_SIZE = 160;

// The summary of `table` (of MessageEntry) into `out` (room for `size` bytes): "40 messages,
// 2.1 MB", then ", 3 marked" while any are, then ", 5 deleted" when `deleted` (the messages
// deleted since connecting) is above 0. Sizes under 1 MB are shown in KB (1 KB = 1024 bytes).
void mailbox_state_text(const ItemList *table, int32_t deleted, char *out, size_t size);

// The POP3 numbers of the entries still marked 1, in table order, as "2", "2 and 4" or
// "2, 4 and 7" (cut with ", ..." where they do not fit).
void mailbox_marked_numbers(const ItemList *table, char *out, size_t size);

// What came of carrying the marks of one listing to the next.
struct CarriedMarks
{
    int32_t carried; // marks set on the new listing
    int32_t left;    // marks that found no message there (all of them when `no_ids`)
    bool no_ids;     // a listing has no unique ids, so no mark was carried
};

// Marks the entries of `to` that stand for an entry of `from` marked 1: the one with the same
// unique id, whatever its number now. Only ids tell a message: two can share number, size,
// From and Subject, and another client may have removed messages meanwhile, so when either
// listing lacks ids (an entry with id "") no mark is carried. An empty `to` has no message to
// carry to: every mark is left.
[[nodiscard]] CarriedMarks mailbox_carry_marks(const ItemList *from, ItemList *to);

// What the user is told of `marks` into `out` (room for `size` bytes): "3 marks were carried
// over to the new listing.", then why the left ones were not. "" when there were no marks.
void mailbox_carry_note(const CarriedMarks *marks, char *out, size_t size);

// The note the viewer puts first for an entry whose header was cut at the listing's buffer
// (`header_cut`): the fields after the cut and the body lines were not fetched.
extern const char HEADER_CUT_NOTE[];
