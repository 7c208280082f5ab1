// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3_uidl.h"

#include "base/char_class.h"
#include "base/text_helpers.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_reply.h"
#include "pop3/tokenizer.h"

#include <cstring>

namespace {

const char UIDL_LINE[] = "UIDL\r\n";

// Line-end finder in the form net_recv_until expects; the last parameter is the caller's context,
// which is null in both uses here.
int find_line_end(const char *data, size_t length, void *)
{
    return int(find_after(data, length, "\r\n", 2));
}

// Blanks and control characters fall outside the range, so a blank ends the id. Bytes from 0x80 up
// fail too, whether char is signed or not.
bool is_uid_char(char c)
{
    return c >= 0x21 && c <= 0x7E;
}

} // namespace

int pop3_parse_uidl_line(const char *line, size_t length, long max_number, Pop3Uid *out)
{
    size_t i = 0;
    long number = 0;
    // At most ten digits, so the value cannot overflow; max_number bounds it further.
    while (i < length && i < 10 && is_digit(line[i]))
        number = number * 10 + (line[i++] - '0');
    // Demanding a blank here also rejects an eleventh digit, since the loop stops after ten. A
    // lone number, "0 x" and a number past the mailbox's count are turned down as well.
    if (i == 0 || i == length || line[i] != ' ' || number < 1 || number > max_number)
        return 0;
    while (i < length && line[i] == ' ')
        i++;
    size_t start = i;
    while (i < length && is_uid_char(line[i]))
        i++;
    size_t uid_length = i - start;
    // `uid` has POP3_UID_MAX + 1 bytes, so this bound keeps the copy and its NUL inside it.
    if (uid_length == 0 || uid_length > POP3_UID_MAX)
        return 0;
    while (i < length && line[i] == ' ')
        i++;
    // Text after the trailing blanks makes the line malformed: "1 ab cd" stops at the "c".
    if (i != length)
        return 0;
    // `out` is written only once the whole line has passed, so a rejected line leaves it
    // unchanged.
    out->number = number;
    memcpy(out->uid, line + start, uid_length);
    out->uid[uid_length] = '\0';
    return 1;
}

// Sends the command, judges the status line, then collects entries until the line with a single
// dot. All lines share one buffer, so each entry is copied out before the next read.
Pop3UidlResult pop3_uidl(int socket, long message_count, Pop3Link *link, std::vector<Pop3Uid> *uids)
{
    uids->clear();
    char line[POP3_UIDL_LINE_AREA];
    if (pop3_send_command(socket, link, UIDL_LINE) < 0) {
        net_record_error(link, NET_ERROR_SEND, nullptr);
        return POP3_UIDL_FAILED;
    }
    if (!net_recv_until(socket, line, sizeof line, find_line_end, nullptr)) {
        net_record_error(link, NET_ERROR_BAD_REPLY, "UIDL");
        return POP3_UIDL_FAILED;
    }
    if (!pop3_is_ok_token(next_token(line, " "))) {
        // A whole "-ERR" line leaves the connection in step: the session goes on without ids.
        if (strncmp(line, "-ERR", 4) == 0)
            return POP3_UIDL_REFUSED;
        net_record_error(link, NET_ERROR_BAD_REPLY, "UIDL");
        return POP3_UIDL_FAILED;
    }
    for (;;) {
        if (!net_recv_until(socket, line, sizeof line, find_line_end, nullptr)) {
            net_record_error(link, NET_ERROR_BAD_REPLY, "UIDL");
            return POP3_UIDL_FAILED;
        }
        size_t length = strlen(line);
        // The end marker cannot be mistaken for an entry, which must start with a digit.
        if (length == 3 && memcmp(line, ".\r\n", 3) == 0)
            return POP3_UIDL_OK;
        Pop3Uid uid;
        // Every message at most once and in order: the listing cannot outgrow the mailbox.
        long previous = uids->empty() ? 0 : uids->back().number;
        // The parser is given the line without its CR LF, hence length - 2. After number 3, a 3 or
        // a 2 fails, while a 5 passes: gaps are allowed.
        if (!pop3_parse_uidl_line(line, length - 2, message_count, &uid) ||
            uid.number <= previous) {
            net_record_error(link, NET_ERROR_BAD_REPLY, "UIDL");
            return POP3_UIDL_FAILED;
        }
        uids->push_back(uid);
    }
}
