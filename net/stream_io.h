// SPDX-License-Identifier: GPL-3.0-or-later
// Non-blocking transfers for callers that keep several commands in flight (pipelining): they
// move what can move now, and wait for readiness through the blocking-hook regime themselves.
//
// The socket is one returned by the connect functions of transport.h (or any socket: one the
// layer did not make is taken as a plain socket with no time-out). Over TLS the counts are of
// plaintext bytes.
#pragma once

#include <cstddef>

// The failure values of the transfers besides 0 (nothing can move now).
constexpr long NET_IO_ERROR = -1;  // a send or receive error (or a TLS failure)
constexpr long NET_IO_CLOSED = -2; // the peer has closed: nothing more will arrive

// Sends what can go now of `length` bytes without waiting: the count sent (at least 1 unless
// length is 0), 0 when nothing can go now, NET_IO_ERROR on an error. Never raises SIGPIPE.
[[nodiscard]] long net_send_some(int socket, const char *bytes, size_t length);

// Takes what has arrived, up to `size` bytes, without waiting: the count taken, 0 when nothing
// is there yet, NET_IO_CLOSED when the peer has closed, NET_IO_ERROR on an error.
[[nodiscard]] long net_recv_some(int socket, char *buffer, size_t size);

// Waits for NET_WAIT_READ and/or NET_WAIT_WRITE on `socket` through the blocking-hook regime,
// bounded by the socket's server time-out. The events ready (a pending error or close counts
// as ready: the next transfer shows it), or 0 when the wait was cancelled or timed out.
[[nodiscard]] int net_wait_io(int socket, int events);
