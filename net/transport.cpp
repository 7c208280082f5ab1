// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/transport.h"

#include "base/char_class.h"
#include "net/blocking_hook.h"
#include "net/handle_table.h"
#include "net/net_wait.h"
#include "net/resolver.h"
#include "net/tls_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Records on the socket's entry why a send or receive failed with `error` (an errno value).
void fail_with_errno(int socket, int error, int kind_otherwise)
{
    int kind = kind_otherwise;
    if (error == EPIPE || error == ECONNRESET || error == ENOTCONN)
        kind = NET_ERROR_CLOSED;
    else if (error == ETIMEDOUT)
        kind = NET_ERROR_TIMED_OUT;
    net_handle_fail(net_handle_find(socket), kind, strerror(error));
}

// A reply that does not end within `limit` bytes, or whose end the finder put past what it saw.
void fail_unreadable(NetHandle *handle, size_t limit, bool past_end)
{
    char detail[64];
    if (past_end)
        snprintf(detail, sizeof detail, "the reply's end is past what arrived");
    else
        snprintf(detail, sizeof detail, "the reply does not end within %zu bytes", limit);
    net_handle_fail(handle, NET_ERROR_BAD_REPLY, detail);
}

long send_all_tls(NetHandle *handle, const char *bytes, size_t length)
{
    size_t sent = 0;
    while (sent < length) {
        long n = net_tls_write(handle, bytes + sent, length - sent, true);
        if (n <= 0)
            return -1;
        sent += size_t(n);
    }
    return long(sent);
}

// net_recv_until over TLS: the session's buffer stands in for the socket's, so that bytes after
// the reply's end stay there for the next read, as they stay in the socket when peeking.
int recv_until_tls(NetHandle *handle, char *buffer, size_t limit, EndFinder finder, void *context)
{
    size_t pos = 0;
    while (pos < limit) {
        if (net_tls_fill(handle, true) <= 0)
            return 0;
        size_t available = handle->in_end - handle->in_start;
        size_t n = available < limit - pos ? available : limit - pos;
        memcpy(buffer + pos, handle->in + handle->in_start, n);
        size_t seen = pos + n;
        int end = finder(buffer, seen, context);
        if (end > 0) {
            size_t stop = size_t(end);
            if (stop > seen) {
                fail_unreadable(handle, limit, true);
                return 0; // a finder that points past what it was shown
            }
            if (stop > pos)
                handle->in_start += stop - pos;
            buffer[stop] = '\0';
            return 1;
        }
        handle->in_start += n;
        pos = seen;
    }
    fail_unreadable(handle, limit, false);
    return 0;
}

} // namespace

long net_send_all(int socket, const char *bytes, size_t length)
{
    NetHandle *handle = net_handle_find(socket);
    if (handle && handle->ssl)
        return send_all_tls(handle, bytes, length);
    size_t sent = 0;
    while (sent < length) {
        ssize_t n = send(socket, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += size_t(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            fail_with_errno(socket, errno, NET_ERROR_SEND);
            return -1;
        }
        if (!net_handle_wait(socket, NET_WAIT_WRITE)) // the wait records why
            return -1;
    }
    return long(sent);
}

namespace {

// Receives up to `length` bytes (peeking or taking) as soon as any are there. The count, 0 when
// the peer has closed, -1 on an error or a cancelled wait.
ssize_t receive_some(int socket, char *into, size_t length, int flags)
{
    for (;;) {
        ssize_t n = recv(socket, into, length, flags);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            fail_with_errno(socket, errno, NET_ERROR_CLOSED);
            return -1;
        }
        if (!net_handle_wait(socket, NET_WAIT_READ)) // the wait records why
            return -1;
    }
}

// Takes exactly `length` bytes that a peek has shown to be there.
int take_exactly(int socket, char *into, size_t length)
{
    size_t taken = 0;
    while (taken < length) {
        ssize_t n = receive_some(socket, into + taken, length - taken, 0);
        if (n == 0)
            net_handle_fail(net_handle_find(socket), NET_ERROR_CLOSED, "");
        if (n <= 0)
            return 0;
        taken += size_t(n);
    }
    return 1;
}

} // namespace

int net_recv_until(int socket, char *buffer, size_t size, EndFinder finder, void *context)
{
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    size_t limit = size - 1;
    NetHandle *handle = net_handle_find(socket);
    if (handle && handle->ssl)
        return recv_until_tls(handle, buffer, limit, finder, context);
    size_t pos = 0; // bytes taken from the socket so far
    while (pos < limit) {
        ssize_t n = receive_some(socket, buffer + pos, limit - pos, MSG_PEEK);
        // A peer that closes before the reply is complete ends the read (a peek of 0 bytes).
        if (n == 0)
            net_handle_fail(handle, NET_ERROR_CLOSED, "");
        if (n <= 0)
            return 0;
        size_t seen = pos + size_t(n);
        int end = finder(buffer, seen, context);
        if (end > 0) {
            size_t stop = size_t(end);
            if (stop > seen) {
                fail_unreadable(handle, limit, true);
                return 0;
            }
            if (stop > pos && !take_exactly(socket, buffer + pos, stop - pos))
                return 0;
            buffer[stop] = '\0';
            return 1;
        }
        if (!take_exactly(socket, buffer + pos, size_t(n)))
            return 0;
        pos = seen;
    }
    // The buffer is full without a complete reply.
    fail_unreadable(handle, limit, false);
    return 0;
}

void net_close(int socket)
{
    if (socket < 0)
        return;
    net_handle_remove(socket);
    close(socket);
}

int net_socket_failure(int socket, char *detail, size_t size)
{
    NetHandle *handle = net_handle_find(socket);
    if (size > 0)
        detail[0] = '\0';
    if (!handle)
        return NET_ERROR_NONE;
    if (size > 0)
        snprintf(detail, size, "%s", handle->failure_detail);
    return handle->failure;
}

void net_set_server_timeout(int socket, int timeout_ms)
{
    NetHandle *handle = net_handle_find(socket);
    if (handle)
        handle->server_timeout_ms = timeout_ms > 0 ? timeout_ms : -1;
}
