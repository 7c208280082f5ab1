// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/mailbox_state.h"

#include <cstdio>
#include <cstring>

#include "session/message_entry.h"

namespace {

// Puts the state of a mailbox table into words and moves marks from an old listing to a new one.
// Texts grow piece by piece in the caller's buffer: `used` stays at the closing NUL, and an append
// that does not fit is taken back whole. Marks are matched by unique id, since message numbers can
// change between sessions. The CarriedMarks that result are the input for the note to the user.
const MessageEntry *entry_at(const ItemList *table, int32_t index)
{
    return static_cast<const MessageEntry *>(list_get(table, index));
}

bool has_uids(const ItemList *table)
{
    // An empty table passes, so old marks set against an empty new listing count as messages gone,
    // not as ids missing.
    for (int32_t i = 0; i < list_count(table); i++)
        if (entry_at(table, i)->uid[0] == '\0')
            return false;
    return true;
}

// The index of the entry of `table` with id `uid`, searched from `start` round to it (the
// messages keep their order across sessions, so the search seldom wraps); -1 when none has it.
int32_t index_of_uid(const ItemList *table, const char *uid, int32_t start)
{
    const int32_t count = list_count(table);
    // With a count of 0 the body does not run, so the remainder is never taken by zero. From start
    // 3 of 5 the order is 3, 4, 0, 1, 2.
    for (int32_t k = 0; k < count; k++) {
        const int32_t i = (start + k) % count;
        if (strcmp(entry_at(table, i)->uid, uid) == 0)
            return i;
    }
    return -1;
}

// Appends with snprintf at `*used`; false once `out` is full.
bool append(char *out, size_t size, size_t *used, const char *format, long value)
{
    if (*used >= size)
        return false;
    int n = snprintf(out + *used, size - *used, format, value);
    // snprintf returns the length it needed. With 6 bytes left, ", 12345" needs 7 and a NUL, so
    // the NUL is put back at `*used` and the part written disappears.
    if (n < 0 || size_t(n) >= size - *used) {
        out[*used] = '\0';
        return false;
    }
    *used += size_t(n);
    return true;
}

// Appends `text` whole at `*used`, or nothing when it does not fit.
bool append_text(char *out, size_t size, size_t *used, const char *text)
{
    const size_t length = strlen(text);
    // Equality fails too, because the NUL needs a byte: at 10 used of 20, a text of 9 fits and one
    // of 10 does not.
    if (*used + length >= size)
        return false;
    memcpy(out + *used, text, length + 1);
    *used += length;
    return true;
}

} // namespace

void mailbox_state_text(const ItemList *table, int32_t deleted, char *out, size_t size)
{
    if (size == 0)
        return;
    int32_t count = list_count(table);
    double bytes = 0;
    // Sizes that are not positive add nothing. The sum is a double because the 32-bit sizes
    // together can exceed an int32_t.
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
    // A cut text returns more than was written: 17 characters into a size of 10 give `used` 9, the
    // place of the NUL, and the appends below then add nothing.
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
    // Counted beforehand, because the loop must know which number is the last to put "and" before
    // it.
    int32_t total = 0;
    for (int32_t i = 0; i < list_count(table); i++)
        total += entry_at(table, i)->mark == 1;
    size_t used = 0;
    int32_t written = 0;
    for (int32_t i = 0; i < list_count(table) && written < total; i++) {
        const MessageEntry *entry = entry_at(table, i);
        if (entry->mark != 1)
            continue;
        // The first number is tested first, so a single mark gets no "and". Marks on 3, 7 and 9
        // give "3, 7 and 9"; on 3 and 7, "3 and 7".
        const char *format = written == 0 ? "%ld" : written == total - 1 ? " and %ld" : ", %ld";
        // Room is kept for ", ..." should the next number not fit.
        if (!append(out, size > 5 ? size - 5 : size, &used, format, long(entry->number))) {
            // With a size of 20 the numbers end by character 14, so these 5 and the NUL just fit.
            snprintf(out + used, size - used, ", ...");
            return;
        }
        written++;
    }
}

CarriedMarks mailbox_carry_marks(const ItemList *from, ItemList *to)
{
    // One missing id in either table turns matching off for all marks, since an empty id would
    // compare equal to another empty one.
    CarriedMarks marks{0, 0, !(has_uids(from) && has_uids(to))};
    int32_t next = 0; // where the search for the next id starts
    for (int32_t i = 0; i < list_count(from); i++) {
        const MessageEntry *old = entry_at(from, i);
        if (old->mark != 1)
            continue;
        const int32_t found = marks.no_ids ? -1 : index_of_uid(to, old->uid, next);
        if (found == -1) {
            marks.left++;
            continue;
        }
        auto *entry = static_cast<MessageEntry *>(list_get(to, found));
        entry->mark = 1;
        marks.carried++;
        // Going on after the last match finds the next mark quickly while the order holds. It
        // wraps to 0 after the last entry, which keeps the start within the table.
        next = found + 1 < list_count(to) ? found + 1 : 0;
    }
    return marks;
}

void mailbox_carry_note(const CarriedMarks *marks, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    size_t used = 0;
    const int32_t carried = marks->carried;
    const int32_t left = marks->left;
    if (carried > 0)
        (void)append(out, size, &used,
                     carried == 1 ? "%ld mark was carried over to the new listing."
                                  : "%ld marks were carried over to the new listing.",
                     long(carried));
    if (left == 0)
        return;
    // Tests what was written, not `carried`: if the first sentence did not fit, the second starts
    // without a space.
    const char *space = used > 0 ? " " : "";
    char why[MAILBOX_STATE_TEXT_SIZE];
    if (marks->no_ids)
        snprintf(why, sizeof why,
                 "%sThe server gives no unique message ids, so the mark%s could not be carried "
                 "over.",
                 space, left == 1 ? "" : "s");
    else if (left == 1)
        snprintf(why, sizeof why,
                 "%s1 mark could not be carried over: that message is no longer on the server.",
                 space);
    else
        snprintf(why, sizeof why,
                 "%s%ld marks could not be carried over: those messages are no longer on the "
                 "server.",
                 space, long(left));
    (void)append_text(out, size, &used, why);
}

const char HEADER_CUT_NOTE[] =
    "[The header of this message is longer than 20,000 bytes and was cut there: the fields "
    "after the cut and the first lines of the text were not fetched.]";
