// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/stream_io.h"

#include "net/blocking_hook.h"
#include "net/handle_table.h"
#include "net/tls_io.h"

#include <openssl/ssl.h>

#include <cerrno>
#include <sys/socket.h>

// Each call looks up the socket's entry and goes through its TLS session if it has one, else
// straight to the socket. A TLS transfer that returns 0 leaves on the entry the event its session
// needs, and net_wait_io reads it there, so wait after the transfer that came up empty.
long net_send_some(int socket, const char *bytes, size_t length)
{
    if (length == 0)
        return 0;
    NetHandle *handle = net_handle_find(socket);
    if (handle && handle->ssl)
        return net_tls_write(handle, bytes, length, false);
    for (;;) {
        // MSG_DONTWAIT keeps this call from blocking even on a socket left in blocking mode.
        ssize_t n = send(socket, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return NET_IO_ERROR;
    }
}

long net_recv_some(int socket, char *buffer, size_t size)
{
    // A zero-byte recv can return 0, which would read as a close below.
    if (size == 0)
        return 0;
    NetHandle *handle = net_handle_find(socket);
    if (handle && handle->ssl) {
        long filled = net_tls_fill(handle, false);
        // What does not fit stays buffered: with 500 bytes decrypted and `size` 200, the next call
        // finds 300.
        return filled > 0 ? long(net_tls_take(handle, buffer, size)) : filled;
    }
    for (;;) {
        ssize_t n = recv(socket, buffer, size, MSG_DONTWAIT);
        if (n > 0)
            return long(n);
        if (n == 0)
            return NET_IO_CLOSED;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return NET_IO_ERROR;
    }
}

int net_wait_io(int socket, int events)
{
    events &= NET_WAIT_READ | NET_WAIT_WRITE;
    if (events == 0)
        return 0;
    NetHandle *handle = net_handle_find(socket);
    if (!handle || !handle->ssl)
        return net_handle_wait(socket, events);
    // Decrypted bytes already buffered (here or inside the session) are ready without a wait.
    if ((events & NET_WAIT_READ) &&
        (handle->in_start < handle->in_end || SSL_pending(handle->ssl) > 0))
        return NET_WAIT_READ;
    // A session that must read before it can write (or the reverse) waits for that instead;
    // the caller's transfer then goes on.
    int wants = net_tls_wants(handle);
    int ready = net_handle_wait(socket, events | wants);
    // If the caller asks to read and the session wants to write, writability is reported as
    // NET_WAIT_READ; a bare mask would give 0, meaning a time-out or cancel.
    return (ready & wants) ? events : ready & events;
}
