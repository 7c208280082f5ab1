// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/message_entry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "headers/header_fields.h"

namespace {

// The fields an entry is filled from, looked for in one pass over the header block: Date, From
// and Subject, then the VIEWER_FIELDS in their order (Date among them again: a name looked for
// twice gets the same value twice).
enum EntryField { FIELD_DATE, FIELD_FROM, FIELD_SUBJECT, FIELD_VIEWER };
constexpr int VIEWER_FIELD_COUNT = int(sizeof VIEWER_FIELDS / sizeof VIEWER_FIELDS[0]);
constexpr int ENTRY_FIELD_COUNT = FIELD_VIEWER + VIEWER_FIELD_COUNT;
static_assert(ENTRY_FIELD_COUNT <= HEADER_FIELDS_MAX, "one pass looks for every field");

struct EntryFieldNames
{
    const char *names[ENTRY_FIELD_COUNT];
};

constexpr EntryFieldNames entry_field_names()
{
    EntryFieldNames out{{"Date", "From", "Subject"}};
    for (int i = 0; i < VIEWER_FIELD_COUNT; i++)
        out.names[FIELD_VIEWER + i] = VIEWER_FIELDS[i];
    return out;
}

constexpr EntryFieldNames ENTRY_FIELDS = entry_field_names();

char *copy_value(const char *value)
{
    return copy_text_or_exit(value, strlen(value));
}

// The VIEWER_FIELDS of the header block, each as one line "Name: value" CR LF; null for none.
char *viewer_fields(const char (*values)[HEADER_VALUE_CAPACITY], const int *found)
{
    std::string lines;
    for (int i = 0; i < VIEWER_FIELD_COUNT; i++) {
        if (found[FIELD_VIEWER + i])
            lines.append(VIEWER_FIELDS[i])
                .append(": ")
                .append(values[FIELD_VIEWER + i])
                .append("\r\n");
    }
    return lines.empty() ? nullptr : copy_text_or_exit(lines.data(), lines.size());
}

} // namespace

void entry_fill_from_headers(MessageEntry *entry, const char *text, int32_t length)
{
    char values[ENTRY_FIELD_COUNT][HEADER_VALUE_CAPACITY];
    int found[ENTRY_FIELD_COUNT];
    (void)header_find_fields(values, found, ENTRY_FIELDS.names, ENTRY_FIELD_COUNT, text, length, 0);
    if (!(found[FIELD_DATE] &&
          date_parse(values[FIELD_DATE], strlen(values[FIELD_DATE]), &entry->date)))
        date_now(&entry->date);
    if (found[FIELD_FROM])
        entry->from = copy_value(values[FIELD_FROM]);
    if (found[FIELD_SUBJECT])
        entry->subject = copy_value(values[FIELD_SUBJECT]);
    const int32_t offset = header_body_offset(text, length);
    if (offset != -1)
        entry->text = copy_text_or_exit(text + offset, static_cast<size_t>(length - offset));
    const int32_t header_length = offset != -1 ? offset : length;
    if (header_length > 0)
        entry->header = copy_text_or_exit(text, static_cast<size_t>(header_length));
    entry->fields = viewer_fields(values, found);
}

void entry_release_texts(MessageEntry *entry)
{
    free(entry->from);
    free(entry->subject);
    free(entry->text);
    free(entry->header);
    free(entry->fields);
    entry->from = nullptr;
    entry->subject = nullptr;
    entry->text = nullptr;
    entry->header = nullptr;
    entry->fields = nullptr;
}

void entry_free_hook(void *item)
{
    auto *entry = static_cast<MessageEntry *>(item);
    if (!entry)
        return;
    entry_release_texts(entry);
    free(entry);
}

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
