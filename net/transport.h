// SPDX-License-Identifier: GPL-3.0-or-later
// The TCP transport: connecting to a mail server, sending byte runs whole, and receiving a
// reply whose end a caller-supplied test recognises, without taking any byte beyond that end.
//
// Results: a socket descriptor or -1 for the connect functions, a byte count or -1 for sends,
// 1 or 0 for receives. The connect functions record why they failed on the link; a failed
// send or receive leaves its reason on the socket's entry (net_socket_failure). The caller
// owns the socket and closes it with net_close. Every call that can wait follows the
// blocking-hook regime of blocking_hook.h; a cancelled call fails, and so does one whose
// time-out (the link's, given at connect) expires.
// A host is a name (looked up for every address family, each address tried in the resolver's
// order until one connects), a dotted IPv4 address, or an IPv6 address ("::1" or "[::1]").
#pragma once

#include "net/pop3_link.h"

#include <cstddef>

// The end test of net_recv_until. Sees the first `length` received bytes of the reply (not
// NUL-terminated) and returns the offset just past the end of a complete reply, or 0 or less
// when no complete reply is there yet.
typedef int (*EndFinder)(const char *data, size_t length, void *context);

// Up to link->attempts calls of net_connect_once; the first socket obtained, or -1 when every
// attempt failed or one was cancelled (a cancel ends the whole connect). With attempts of 0 or
// less: -1 at once, with no stage report.
[[nodiscard]] int net_connect(const char *host, int port, Pop3Link *link);

// One attempt: reports STAGE_RESOLVING (text: host), resolves the host (a numeric host is
// converted, with no lookup; a name is looked up), and for each address in turn makes the
// socket, reports STAGE_CONNECTING and connects, waiting at most link->connect_timeout_ms;
// then reports STAGE_CONNECTED (text: the peer's address, port: its port). The socket, or -1
// when the host is not valid or not found, every address failed (no socket is left behind) or
// the wait was cancelled; the failure is recorded on the link (NET_ERROR_NAME_NOT_FOUND with
// the resolver's words, NET_ERROR_REFUSED, NET_ERROR_UNREACHABLE, NET_ERROR_TIMED_OUT,
// NET_ERROR_CONNECT, NET_ERROR_CANCELLED; for several addresses, the last one's).
[[nodiscard]] int net_connect_once(const char *host, int port, Pop3Link *link);

// True when the host is to be taken as a dotted address: the first character of its last label
// is not an ASCII letter. One trailing dot (an absolute name, "mail.example.com.") is not a
// label: the label before it counts. An empty text is numeric (and then no valid address).
[[nodiscard]] bool is_numeric_host(const char *host);

// The text after the last '.' of `host`, or all of it when it has none (a pointer into host).
// For an absolute name the last label is the one before its trailing dot, which it keeps:
// "mail.example.com." gives "com.".
[[nodiscard]] const char *last_label(const char *host);

// Sends all `length` bytes. `length` on success, -1 on a send error or a cancelled wait (bytes
// already sent stay sent). A length of 0 sends nothing and gives 0. Never raises SIGPIPE.
[[nodiscard]] long net_send_all(int socket, const char *bytes, size_t length);

// Receives one reply into `buffer` (room for `size` bytes, at most size - 1 of reply): peeks at
// what has arrived, asks `finder` about the buffer from its start, and takes from the socket
// exactly up to the end the finder gives, so that bytes after it stay for the next read. 1 with
// the reply NUL-terminated at its end; 0 on a receive error, a cancelled wait, the peer closing
// before the reply is complete, or a reply that does not end within size - 1 bytes (the bytes
// taken are then lost). buffer[0] is NUL from the start whenever size > 0.
[[nodiscard]] int net_recv_until(int socket, char *buffer, size_t size, EndFinder finder,
                                 void *context);

// Closes a socket returned by the connect functions and forgets its state. -1 is ignored.
void net_close(int socket);

// The last failure of a send or receive on `socket` (NetErrorKind: NET_ERROR_TIMED_OUT for a
// server time-out, NET_ERROR_CANCELLED, NET_ERROR_CLOSED when the peer closed or reset the
// connection, NET_ERROR_SEND, NET_ERROR_BAD_REPLY for a reply that does not end within the
// buffer), with its cause in words copied into `detail` (room for `size` bytes).
// NET_ERROR_NONE for a socket the layer did not make.
[[nodiscard]] int net_socket_failure(int socket, char *detail, size_t size);

// Sets how long one send or receive on `socket` waits for the server (0 or less: no limit).
void net_set_server_timeout(int socket, int timeout_ms);
