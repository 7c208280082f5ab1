// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/message_entry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "headers/header_fields.h"

namespace {

char *copy_value(const char *value)
{
    return copy_text_or_exit(value, strlen(value));
}

// The VIEWER_FIELDS of the header block, each as one line "Name: value" CR LF; null for none.
char *viewer_fields(const char *text, int32_t length)
{
    std::string lines;
    char value[ENTRY_VALUE_SIZE];
    for (const char *name : VIEWER_FIELDS) {
        if (header_find_field(value, name, text, length, 0))
            lines.append(name).append(": ").append(value).append("\r\n");
    }
    return lines.empty() ? nullptr : copy_text_or_exit(lines.data(), lines.size());
}

} // namespace

void entry_fill_from_headers(MessageEntry *entry, const char *text, int32_t length)
{
    char value[ENTRY_VALUE_SIZE];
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
    entry->fields = viewer_fields(text, length);
}

void entry_release_texts(MessageEntry *entry)
{
    free(entry->from);
    free(entry->subject);
    free(entry->text);
    free(entry->fields);
    entry->from = nullptr;
    entry->subject = nullptr;
    entry->text = nullptr;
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
