// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/top_reply.h"

#include <cstdio>
#include <cstring>

#include "base/text_helpers.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_errors.h"

namespace {

// The line that ends every multi-line reply, with the line end before it.
constexpr char TERMINATOR[] = "\r\n.\r\n";
constexpr size_t TERMINATOR_LENGTH = 5;
// The terminator without the line end before it: ".\r\n".
constexpr size_t EMPTY_TEXT_LENGTH = 3;
// The bytes of one read while the rest of a cut reply is dropped.
constexpr int32_t DRAIN_CHUNK_SIZE = 4096;
// Room for the TOP command line: "TOP " + two numbers + CR LF stays far below it.
constexpr int COMMAND_SIZE = 120;

struct ReplyScan
{
    int32_t limit;                    // reading the kept part: the room in the buffer
    bool cut;                         // the kept part filled the room without the terminator
    bool found;                       // dropping: the terminator was seen
    char tail[TERMINATOR_LENGTH - 1]; // the last bytes before the current read
    size_t tail_length;
    int32_t taken; // what the finder let the last read take
};

// Keeps the last bytes of what was read, so a terminator that a read boundary splits is found.
void keep_tail(ReplyScan *scan, const char *bytes, size_t length)
{
    char joined[2 * (TERMINATOR_LENGTH - 1)];
    size_t joined_length = 0;
    if (length < TERMINATOR_LENGTH - 1) {
        memcpy(joined, scan->tail, scan->tail_length);
        joined_length = scan->tail_length;
    }
    const size_t from_bytes = length < TERMINATOR_LENGTH - 1 ? length : TERMINATOR_LENGTH - 1;
    memcpy(joined + joined_length, bytes + length - from_bytes, from_bytes);
    joined_length += from_bytes;
    const size_t keep =
        joined_length < TERMINATOR_LENGTH - 1 ? joined_length : TERMINATOR_LENGTH - 1;
    memcpy(scan->tail, joined + joined_length - keep, keep);
    scan->tail_length = keep;
}

// Reading the part that is kept: the reply ends at its terminator, or where the room ends.
int find_kept_end(const char *bytes, size_t length, void *context)
{
    auto *scan = static_cast<ReplyScan *>(context);
    // A text with no lines at all is the dot line alone.
    if (length >= EMPTY_TEXT_LENGTH && memcmp(bytes, TERMINATOR + 2, EMPTY_TEXT_LENGTH) == 0)
        return static_cast<int>(EMPTY_TEXT_LENGTH);
    const size_t end = find_after(bytes, length, TERMINATOR, TERMINATOR_LENGTH);
    if (end > 0)
        return static_cast<int>(end);
    if (length >= static_cast<size_t>(scan->limit)) {
        scan->cut = true;
        return scan->limit;
    }
    return 0;
}

// Dropping the rest: every read takes what has arrived, up to the terminator when it is there
// (also when it began in the bytes before this read).
int find_dropped_end(const char *bytes, size_t length, void *context)
{
    auto *scan = static_cast<ReplyScan *>(context);
    if (length == 0)
        return 0;
    char seam[2 * (TERMINATOR_LENGTH - 1)];
    const size_t head = length < TERMINATOR_LENGTH - 1 ? length : TERMINATOR_LENGTH - 1;
    memcpy(seam, scan->tail, scan->tail_length);
    memcpy(seam + scan->tail_length, bytes, head);
    const size_t seam_end =
        find_after(seam, scan->tail_length + head, TERMINATOR, TERMINATOR_LENGTH);
    size_t end = 0;
    if (seam_end > scan->tail_length)
        end = seam_end - scan->tail_length;
    else
        end = find_after(bytes, length, TERMINATOR, TERMINATOR_LENGTH);
    scan->found = end > 0;
    scan->taken = static_cast<int32_t>(scan->found ? end : length);
    return scan->taken;
}

} // namespace

TopResult mailbox_top(int socket, int32_t number, int lines, Pop3Link *link, char *buffer,
                      int32_t size)
{
    char command[COMMAND_SIZE];
    snprintf(command, sizeof command, "TOP %ld %d\r\n", static_cast<long>(number), lines);
    if (!pop3_exchange(socket, link, command, buffer, static_cast<size_t>(size)))
        return TOP_FAILED;
    return mailbox_read_text(socket, link, buffer, size);
}

TopResult mailbox_read_text(int socket, Pop3Link *link, char *buffer, int32_t size)
{
    ReplyScan scan{};
    scan.limit = size - 1;
    if (!net_recv_until(socket, buffer, static_cast<size_t>(size), find_kept_end, &scan)) {
        pop3_record_transfer_error(socket, link);
        return TOP_FAILED;
    }
    if (!scan.cut)
        return TOP_COMPLETE;

    keep_tail(&scan, buffer, static_cast<size_t>(scan.limit));
    char chunk[DRAIN_CHUNK_SIZE];
    while (!scan.found) {
        if (!net_recv_until(socket, chunk, sizeof chunk, find_dropped_end, &scan)) {
            pop3_record_transfer_error(socket, link);
            return TOP_FAILED;
        }
        keep_tail(&scan, chunk, static_cast<size_t>(scan.taken));
    }
    return TOP_CUT;
}
