#include "session/mailbox_state.h"

#include <cstdio>
#include <cstring>

#include "session/message_entry.h"

namespace {

const MessageEntry *entry_at(const ItemList *table, int32_t index)
{
    return static_cast<const MessageEntry *>(list_get(table, index));
}

bool same_text(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcmp(a, b) == 0;
}

// Appends with snprintf at `*used`; false once `out` is full.
bool append(char *out, size_t size, size_t *used, const char *format, long value)
{
    if (*used >= size)
        return false;
    int n = snprintf(out + *used, size - *used, format, value);
    if (n < 0 || size_t(n) >= size - *used) {
        out[*used] = '\0';
        return false;
    }
    *used += size_t(n);
    return true;
}

} // namespace

void mailbox_state_text(const ItemList *table, int32_t deleted, char *out, size_t size)
{
    if (size == 0)
        return;
    int32_t count = list_count(table);
    double bytes = 0;
    for (int32_t i = 0; i < count; i++)
        bytes += double(entry_at(table, i)->size > 0 ? entry_at(table, i)->size : 0);
    const double kilobyte = 1024.0;
    const double megabyte = kilobyte * kilobyte;
    int n;
    if (bytes >= megabyte)
        n = snprintf(out, size, "%ld message%s, %.1f MB", long(count), count == 1 ? "" : "s",
                     bytes / megabyte);
    else
        n = snprintf(out, size, "%ld message%s, %.1f KB", long(count), count == 1 ? "" : "s",
                     bytes / kilobyte);
    size_t used = n < 0 ? 0 : size_t(n) < size ? size_t(n) : size - 1;
    int32_t marked = count_marked(table);
    if (marked > 0)
        (void)append(out, size, &used, ", %ld marked", long(marked));
    if (deleted > 0)
        (void)append(out, size, &used, ", %ld deleted", long(deleted));
}

void mailbox_marked_numbers(const ItemList *table, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    int32_t total = 0;
    for (int32_t i = 0; i < list_count(table); i++)
        total += entry_at(table, i)->mark == 1;
    size_t used = 0;
    int32_t written = 0;
    for (int32_t i = 0; i < list_count(table) && written < total; i++) {
        const MessageEntry *entry = entry_at(table, i);
        if (entry->mark != 1)
            continue;
        const char *format = written == 0 ? "%ld" : written == total - 1 ? " and %ld" : ", %ld";
        // Room is kept for ", ..." should the next number not fit.
        if (!append(out, size > 5 ? size - 5 : size, &used, format, long(entry->number))) {
            snprintf(out + used, size - used, ", ...");
            return;
        }
        written++;
    }
}

int32_t mailbox_carry_marks(const ItemList *from, ItemList *to)
{
    int32_t carried = 0;
    for (int32_t i = 0; i < list_count(from); i++) {
        const MessageEntry *old = entry_at(from, i);
        if (old->mark != 1)
            continue;
        for (int32_t j = 0; j < list_count(to); j++) {
            auto *entry = static_cast<MessageEntry *>(list_get(to, j));
            if (entry->number == old->number && entry->size == old->size &&
                same_text(entry->from, old->from) && same_text(entry->subject, old->subject)) {
                if (entry->mark != 1)
                    carried++;
                entry->mark = 1;
                break;
            }
        }
    }
    return carried;
}

const char HEADER_CUT_NOTE[] =
    "[The header of this message is longer than 20,000 bytes and was cut there: the fields "
    "after the cut and the first lines of the text were not fetched.]";
