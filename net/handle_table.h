// SPDX-License-Identifier: GPL-3.0-or-later
// The connection state the socket layer keeps for each socket it made, found by the plain
// descriptor, so that every signature above the layer keeps an int. Internal to net/.
//
// A socket the layer did not make (a test's socket pair) has no entry: it is a plain socket
// with no time-out. Entries are made by the connect functions and removed by net_close. Each
// entry is used by the one thread that owns the connection; the table itself may be changed
// from several threads.
#pragma once

#include "net/pop3_link.h"

#include <cstddef>

struct ssl_st;

// Room for the plaintext one TLS record can carry.
constexpr size_t NET_TLS_BUFFER_SIZE = 16384;

struct NetHandle
{
    int socket;
    // The longest wait of a send or receive for the server, in milliseconds; less than 0: none.
    int server_timeout_ms;
    // The last failure of a call on the socket (NetErrorKind, NET_ERROR_NONE while none) and
    // its cause in words.
    int failure;
    char failure_detail[NET_ERROR_TEXT_SIZE];
    // TLS, once started on the socket (null: a plain socket). A TLS socket cannot be peeked
    // at, so what was decrypted and not yet taken waits in `in`, from in_start to in_end.
    ssl_st *ssl;
    char *in;
    size_t in_start;
    size_t in_end;
    // What the session waits for after a transfer that could not go on (NET_WAIT_*), or 0.
    int tls_wants;
};

// The entry of `socket`, or null when it has none.
[[nodiscard]] NetHandle *net_handle_find(int socket);

// Makes a fresh entry for `socket` (replacing any stale one) and returns it. Exits the program
// when memory runs out, as every allocation of the program does.
NetHandle *net_handle_add(int socket);

// Removes and frees the entry of `socket`, if it has one.
void net_handle_remove(int socket);

// Records a failure on the entry (when there is one), replacing the previous one.
void net_handle_fail(NetHandle *handle, int kind, const char *detail);

// Waits for `events` on `socket` with its server time-out. The events ready, or 0 when the wait
// was cancelled, timed out or failed; the cause is then recorded on the entry.
[[nodiscard]] int net_handle_wait(int socket, int events);
