// SPDX-License-Identifier: GPL-3.0-or-later
// MessageEntry: one message of the open mailbox, as the message table holds it.
//
// The message table is an ItemList made with list_create(10, 5, entry_free_hook, nullptr,
// nullptr); it owns its entries and each entry owns its five texts (the unique id is kept in
// the entry itself). Entries stand in server
// order; `number` is the message's POP3 number. Texts are the server's bytes, NUL-terminated,
// never decoded. No Qt here: the listing runs without any window.
#pragma once

#include <cstdint>

#include "base/item_list.h"
#include "headers/header_date.h"

// Room for a unique id from UIDL (RFC 1939: at most 70 characters) and its NUL.
constexpr int ENTRY_UID_SIZE = 71;

// The size of a message whose LIST size does not fit 32 bits: shown as unknown.
constexpr int32_t ENTRY_SIZE_UNKNOWN = -1;

struct MessageEntry
{
    uint16_t tag;    // copy of the listed account's tag; carried along, read by nobody
    int32_t number;  // POP3 message number, 1 for the first
    HeaderDate date; // from the Date field, else the local time of listing
    int32_t size;    // octets, as LIST reports them; ENTRY_SIZE_UNKNOWN when that does not fit
    uint8_t mark;    // 0 not marked, 1 marked for deletion, 2 deleted on the server
    char *from;      // value of the From field, or null
    char *subject;   // value of the Subject field, or null
    char *text;      // the reply from just past the header block to its end, or null
    char *header;    // the header block as sent, through the blank line that ends it (all of
                     // the reply when it has no blank line), or null
    char *fields;    // the lines "Name: value" CR LF of the VIEWER_FIELDS the message has, in
                     // that order, values as header_find_field gives them; null for none
    bool header_cut; // the TOP reply was longer than the listing's buffer: its end was dropped
    char uid[ENTRY_UID_SIZE]; // the message's unique id (UIDL), "" when the server gave none
};

// The fields an entry keeps for the viewer (To, Date) and for reading the body's MIME structure.
inline constexpr const char *VIEWER_FIELDS[] = {"To", "Date", "Content-Type",
                                                "Content-Transfer-Encoding"};

// Room for a field value from header_find_field: 249 characters and a NUL, with a margin.
constexpr int ENTRY_VALUE_SIZE = 252;

// Fills `date`, `from`, `subject`, `text`, `header` and `fields` of `entry` from a TOP reply text
// of `length` bytes (header lines, blank line, body lines, "." line; a NUL stands at text[length]).
// Each field is searched from the start. A missing or unreadable Date gives the local date and time
// now; a missing From or Subject leaves that text null; no blank line leaves `text` null.
// The five texts must be null on entry.
void entry_fill_from_headers(MessageEntry *entry, const char *text, int32_t length);

// Frees `from`, `subject`, `text`, `header` and `fields` where they are set and sets all five to
// null.
void entry_release_texts(MessageEntry *entry);

// The message table's free hook: entry_release_texts, then the record. Null does nothing.
void entry_free_hook(void *entry);

// The number of entries of `table` whose mark is not 0.
[[nodiscard]] int32_t count_marked(const ItemList *table);
