// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/mailbox_uids.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/text_helpers.h"
#include "net/pop3_link.h"
#include "pop3/pop3.h"
#include "pop3/pop3_errors.h"
#include "pop3/pop3_pipeline.h"
#include "session/message_entry.h"
#include "session/top_reply.h"

static_assert(ENTRY_UID_SIZE == POP3_UID_MAX + 1, "an entry holds any id UIDL can give");

namespace {

const char UIDL_LINE[] = "UIDL\r\n";
// The dot line that ends a multi-line reply, and the same with the line end before it.
const char DOT_LINE[] = ".\r\n";
constexpr size_t DOT_LINE_LENGTH = 3;
const char TERMINATOR[] = "\r\n.\r\n";
constexpr size_t TERMINATOR_LENGTH = 5;

// The length of the text mailbox_read_text left in `text` (room for `limit` bytes). The text
// is measured to its terminator, not with strlen: a NUL from the server must not hide lines.
size_t read_length(const char *text, size_t limit, TopResult result)
{
    if (result == TOP_CUT)
        return limit;
    if (memcmp(text, DOT_LINE, DOT_LINE_LENGTH) == 0)
        return DOT_LINE_LENGTH;
    return find_after(text, limit, TERMINATOR, TERMINATOR_LENGTH);
}

void clear_uids(ItemList *table)
{
    for (int32_t i = 0; i < list_count(table); i++)
        static_cast<MessageEntry *>(list_get(table, i))->uid[0] = '\0';
}

} // namespace

size_t mailbox_uidl_text_limit(long count)
{
    const long messages = count < 0 ? 0 : count < UIDL_MESSAGES_MAX ? count : UIDL_MESSAGES_MAX;
    return size_t(messages) * UIDL_LINE_BOUND + DOT_LINE_LENGTH;
}

int mailbox_parse_uidl_text(const char *text, size_t length, long count, long first,
                            MailboxUids *uids)
{
    uids->clear();
    long previous = 0;
    size_t at = 0;
    while (at < length) {
        const size_t end = find_after(text + at, length - at, "\r\n", 2);
        if (end == 0)
            break; // the cut left this line incomplete
        const size_t line_length = end - 2;
        if (line_length == 1 && text[at] == '.')
            break;
        Pop3Uid uid;
        if (!pop3_parse_uidl_line(text + at, line_length, count, &uid) || uid.number <= previous) {
            uids->clear();
            return 0;
        }
        previous = uid.number;
        if (uid.number >= first)
            uids->push_back(uid);
        at += end;
    }
    return 1;
}

int mailbox_ask_uids(int socket, long count, long first, Pop3Link *link, MailboxUids *uids)
{
    uids->clear();
    if (count <= 0)
        return 1;
    if (pop3_send_command(socket, link, UIDL_LINE) < 0)
        return 0;
    char status[POP3_PARSED_REPLY_AREA];
    if (!pop3_read_status_recorded(socket, link, NET_ERROR_COMMAND_REFUSED, status,
                                   POP3_PARSED_REPLY_LIMIT)) {
        // A "-ERR" line is the whole reply: the listing goes on without ids.
        if (link->error.kind != NET_ERROR_COMMAND_REFUSED)
            return 0;
        net_clear_error(link);
        return 1;
    }
    const size_t limit = mailbox_uidl_text_limit(count);
    auto *text = static_cast<char *>(alloc_or_exit(limit + 1));
    const TopResult result = mailbox_read_text(socket, link, text, int32_t(limit + 1));
    if (result != TOP_FAILED)
        (void)mailbox_parse_uidl_text(text, read_length(text, limit, result), count, first, uids);
    free(text);
    return result != TOP_FAILED;
}

int mailbox_queue_uidl(Pop3Pipeline *pipeline, long count)
{
    if (count <= 0)
        return 0;
    return pop3_pipeline_queue_text(pipeline, UIDL_LINE, POP3_REPLY_TEXT,
                                    POP3_PARSED_REPLY_LIMIT - 1, mailbox_uidl_text_limit(count));
}

void mailbox_take_uidl_reply(const Pop3PipeReply *reply, long count, long first, MailboxUids *uids)
{
    uids->clear();
    if (reply->ok && reply->text)
        (void)mailbox_parse_uidl_text(reply->text, reply->text_length, count, first, uids);
}

int mailbox_fill_uids(ItemList *table, const MailboxUids *uids)
{
    size_t next = 0; // the entries and the ids both ascend by number
    for (int32_t i = 0; i < list_count(table); i++) {
        auto *entry = static_cast<MessageEntry *>(list_get(table, i));
        while (next < uids->size() && (*uids)[next].number < entry->number)
            next++;
        if (next == uids->size() || (*uids)[next].number != entry->number) {
            clear_uids(table);
            return 0;
        }
        memcpy(entry->uid, (*uids)[next].uid, sizeof entry->uid);
    }
    return 1;
}
