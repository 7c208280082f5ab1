/*
 * Fills a message entry from the raw header and body text, and releases it again; the entry owns
 * heap copies of its texts, so the caller's buffer can be reused for the next message.
 */
#include "jobs/message_entry.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "headers/header_fields.h"

namespace {

char *copy_value(const char *value)
{
    return copy_text_or_exit(value, strlen(value));
}

} // namespace

// Overwrites the text pointers without freeing them, so an entry that already holds texts must go
// through entry_release_texts first. A field that is not found leaves its pointer as it was.
void entry_fill_from_headers(MessageEntry *entry, const char *text, int32_t length)
{
    char value[ENTRY_VALUE_SIZE];
    // A missing or unreadable Date gives the entry the current time.
    if (!(header_find_field(value, "Date", text, length, 0) &&
          date_parse(value, strlen(value), &entry->date)))
        date_now(&entry->date);
    if (header_find_field(value, "From", text, length, 0))
        entry->from = copy_value(value);
    if (header_find_field(value, "Subject", text, length, 0))
        entry->subject = copy_value(value);
    const int32_t offset = header_body_offset(text, length);
    if (offset != -1)
        entry->text = copy_text_or_exit(text + offset, static_cast<size_t>(length - offset));
}

// Clearing the pointers makes a second call harmless.
void entry_release_texts(MessageEntry *entry)
{
    free(entry->from);
    free(entry->subject);
    free(entry->text);
    entry->from = nullptr;
    entry->subject = nullptr;
    entry->text = nullptr;
}

void entry_free_hook(void *item)
{
    auto *entry = static_cast<MessageEntry *>(item);
    if (!entry)
        return;
    entry_release_texts(entry);
    free(entry);
}

// Counts every non-zero mark, while mailbox_delete_marked sends DELE only for mark 1.
int32_t count_marked(const ItemList *table)
{
    int32_t marked = 0;
    for (int32_t i = 0; i < list_count(table); i++) {
        const auto *entry = static_cast<const MessageEntry *>(list_get(table, i));
        if (entry->mark != 0)
            marked++;
    }
    return marked;
}
