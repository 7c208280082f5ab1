// SPDX-License-Identifier: GPL-3.0-or-later
// TOP with a reply that may not fit: the listing's reader of one message's header block.
//
// A header block can be longer than the listing's buffer (real mail carries header blocks
// over 40 KB). Such a reply is kept as far as it fits, the rest of it is read up to its
// terminator and dropped, and the connection is ready for the next command. No Qt here.
#pragma once

#include <cstdint>

struct Pop3Link;

enum TopResult {
    TOP_FAILED = 0,   // send or receive failed, or the status was not "+OK"
    TOP_COMPLETE = 1, // the whole reply text is in the buffer
    TOP_CUT = 2,      // the first size - 1 bytes are in the buffer; the rest was dropped
};

// Sends "TOP number lines" and reads the reply text into `buffer` (room for `size` bytes,
// size >= 2) from its start, NUL-terminated: the header lines, the blank line, at most
// `lines` body lines and the "." line, as the server sent them (TOP_COMPLETE). When the text
// needs more than size - 1 bytes, the buffer holds its first size - 1 bytes and the rest of
// the reply is read and dropped up to its terminator (TOP_CUT). TOP_FAILED when the command
// failed or the connection broke, also while the rest was being dropped.
[[nodiscard]] TopResult mailbox_top(int socket, int32_t number, int lines, Pop3Link *link,
                                    char *buffer, int32_t size);

// The reader mailbox_top uses after the "+OK" status line of any multi-line reply: the text
// into `buffer` (room for `size` bytes, size >= 2), kept and cut as mailbox_top keeps it, with
// the same results.
[[nodiscard]] TopResult mailbox_read_text(int socket, Pop3Link *link, char *buffer, int32_t size);
