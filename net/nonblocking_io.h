// Sending and receiving without waiting, and one wait for either direction: the steps of a
// caller that keeps several commands in flight and must read while it writes.
//
// Interim: these stand in for the transport's own non-blocking primitives until they land;
// the signatures are theirs.
#pragma once

#include <cstddef>

// Sends what the socket takes now of `length` bytes: the count (> 0), 0 when nothing can be
// sent without waiting, -1 on an error. Never raises SIGPIPE.
[[nodiscard]] long net_send_some(int socket, const char *bytes, size_t length);

// Takes what has arrived, at most `size` bytes: the count (> 0), 0 when nothing is there yet,
// -1 on an error or when the peer has closed.
[[nodiscard]] long net_recv_some(int socket, char *buffer, size_t size);

// Waits through the blocking-hook regime until the socket is ready for some of `events`
// (NET_WAIT_READ, NET_WAIT_WRITE). The events that are ready (an error or hang-up counts as
// every event asked), or 0 when the wait was cancelled.
[[nodiscard]] int net_wait_io(int socket, int events);
