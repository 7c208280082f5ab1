// SPDX-License-Identifier: GPL-3.0-or-later
// The TLS side of the transfers, for the transport and the non-blocking transfers. Internal to
// net/. Every function takes the entry of a socket on which TLS runs.
#pragma once

#include "net/handle_table.h"

#include <cstddef>

// Moves what has been decrypted into the entry's buffer (up to NET_TLS_BUFFER_SIZE bytes),
// waiting through the regime when `wait` is set and nothing is buffered. The bytes now in the
// buffer (more than 0), 0 when nothing has arrived (only without `wait`), NET_IO_CLOSED when
// the peer has closed, NET_IO_ERROR on an error, a cancel or a time-out (recorded on the entry).
[[nodiscard]] long net_tls_fill(NetHandle *handle, bool wait);

// Takes up to `size` buffered bytes into `into`; the count.
size_t net_tls_take(NetHandle *handle, char *into, size_t size);

// Writes up to `length` bytes, waiting through the regime when `wait` is set. The count written
// (more than 0), 0 when nothing can be written now (only without `wait`; the next call must
// offer at least the same bytes), NET_IO_ERROR on an error, a cancel or a time-out.
[[nodiscard]] long net_tls_write(NetHandle *handle, const char *bytes, size_t length, bool wait);

// The events the TLS session needs before it can go on after the last call returned 0
// (NET_WAIT_READ or NET_WAIT_WRITE), 0 when none is pending.
[[nodiscard]] int net_tls_wants(const NetHandle *handle);

// Sends close_notify when it can go at once, and frees the session and its buffer. An entry
// without TLS (or null) is left alone.
void net_tls_release(NetHandle *handle);
