#include "net/transport.h"

#include "net/blocking_hook.h"
#include "net/net_wait.h"
#include "net/resolver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The dotted address of the last connection: the text of STAGE_CONNECTED, owned here.
char peer_text[INET_ADDRSTRLEN];

// Why the last send or receive of this thread failed (net_last_transfer_error).
thread_local int transfer_error_kind = NET_ERROR_NONE;
thread_local char transfer_error_detail[128];

void note_transfer_error(int kind, const char *detail)
{
    transfer_error_kind = kind;
    snprintf(transfer_error_detail, sizeof transfer_error_detail, "%s", detail);
}

// A send or receive that failed with `error` (an errno value).
void note_socket_error(int error, int kind_otherwise)
{
    if (error == EPIPE || error == ECONNRESET || error == ENOTCONN)
        note_transfer_error(NET_ERROR_CLOSED, strerror(error));
    else if (error == ETIMEDOUT)
        note_transfer_error(NET_ERROR_TIMED_OUT, strerror(error));
    else
        note_transfer_error(kind_otherwise, strerror(error));
}

// A wait for the socket that ended without it being ready.
void note_wait_failure(int kind_otherwise)
{
    if (net_wait_cancelled())
        note_transfer_error(NET_ERROR_CANCELLED, "");
    else
        note_transfer_error(kind_otherwise, "the wait for the socket failed");
}

// The kind of a failed connect, from its errno value.
int connect_error_kind(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return NET_ERROR_REFUSED;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return NET_ERROR_UNREACHABLE;
    case ETIMEDOUT:
        return NET_ERROR_TIMED_OUT;
    default:
        return NET_ERROR_CONNECT;
    }
}

bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A numeric host is converted only: a literal address needs no reverse lookup to be reached.
// A failure is recorded on the link.
int host_address(const char *host, in_addr *address, Pop3Link *link)
{
    if (is_numeric_host(host)) {
        if (inet_aton(host, address) != 0)
            return 1;
        net_record_error(link, NET_ERROR_NAME_NOT_FOUND, "not a valid IPv4 address");
        return 0;
    }
    if (net_resolve_ipv4(host, address))
        return 1;
    if (net_wait_cancelled())
        net_record_error(link, NET_ERROR_CANCELLED, nullptr);
    else
        net_record_error(link, NET_ERROR_NAME_NOT_FOUND, net_last_lookup_error());
    return 0;
}

// Connects a non-blocking socket, waiting for the outcome. 1 when connected; else 0 with
// *error the errno value of the failure (0 for a cancelled wait).
int connect_and_wait(int fd, const sockaddr_in *address, int *error)
{
    int r;
    do {
        r = connect(fd, reinterpret_cast<const sockaddr *>(address), sizeof *address);
    } while (r != 0 && errno == EINTR);
    if (r == 0)
        return 1;
    *error = errno;
    if (errno != EINPROGRESS)
        return 0;
    *error = 0;
    if (!net_wait_ready(fd, NET_WAIT_WRITE))
        return 0;
    socklen_t length = sizeof *error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, error, &length) != 0) {
        *error = errno;
        return 0;
    }
    return *error == 0;
}

void record_connect_error(Pop3Link *link, int error)
{
    if (error == 0)
        net_record_error(link, NET_ERROR_CANCELLED, nullptr);
    else
        net_record_error(link, connect_error_kind(error), strerror(error));
}

} // namespace

const char *last_label(const char *host)
{
    const char *dot = strrchr(host, '.');
    return dot ? dot + 1 : host;
}

bool is_numeric_host(const char *host)
{
    size_t length = strlen(host);
    // An absolute name ends with a dot; its last real label is the one before it.
    if (length > 1 && host[length - 1] == '.' && host[length - 2] != '.') {
        const char *label = host + length - 1;
        while (label > host && label[-1] != '.')
            label--;
        return !is_ascii_letter(*label);
    }
    return !is_ascii_letter(*last_label(host));
}

int net_connect(const char *host, int port, Pop3Link *link)
{
    int fd = -1;
    for (int i = 0; fd == -1 && i < link->attempts; i++)
        fd = net_connect_once(host, port, link);
    return fd;
}

int net_connect_once(const char *host, int port, Pop3Link *link)
{
    net_report_stage(link, STAGE_RESOLVING, host);
    in_addr address;
    if (!host_address(host, &address, link))
        return -1;

    // Non-blocking, so that every wait goes through the blocking-hook regime.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        net_record_error(link, NET_ERROR_CONNECT, strerror(errno));
        return -1;
    }
    sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(port));
    peer.sin_addr = address;

    net_report_stage(link, STAGE_CONNECTING, link->text);
    int error = 0;
    if (!connect_and_wait(fd, &peer, &error)) {
        record_connect_error(link, error);
        close(fd);
        return -1;
    }
    inet_ntop(AF_INET, &peer.sin_addr, peer_text, sizeof peer_text);
    link->port = ntohs(peer.sin_port);
    net_report_stage(link, STAGE_CONNECTED, peer_text);
    return fd;
}

long net_send_all(int socket, const char *bytes, size_t length)
{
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
            note_socket_error(errno, NET_ERROR_SEND);
            return -1;
        }
        if (!net_wait_ready(socket, NET_WAIT_WRITE)) {
            note_wait_failure(NET_ERROR_SEND);
            return -1;
        }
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
            note_socket_error(errno, NET_ERROR_CLOSED);
            return -1;
        }
        if (!net_wait_ready(socket, NET_WAIT_READ)) {
            note_wait_failure(NET_ERROR_CLOSED);
            return -1;
        }
    }
}

// Takes exactly `length` bytes that a peek has shown to be there.
int take_exactly(int socket, char *into, size_t length)
{
    size_t taken = 0;
    while (taken < length) {
        ssize_t n = receive_some(socket, into + taken, length - taken, 0);
        if (n == 0)
            note_transfer_error(NET_ERROR_CLOSED, "");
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
    size_t pos = 0; // bytes taken from the socket so far
    while (pos < limit) {
        ssize_t n = receive_some(socket, buffer + pos, limit - pos, MSG_PEEK);
        // A peer that closes before the reply is complete ends the read (a peek of 0 bytes).
        if (n == 0)
            note_transfer_error(NET_ERROR_CLOSED, "");
        if (n <= 0)
            return 0;
        size_t seen = pos + size_t(n);
        int end = finder(buffer, seen, context);
        if (end > 0) {
            size_t stop = size_t(end);
            if (stop > seen) {
                // A finder that points past what it was shown.
                note_transfer_error(NET_ERROR_BAD_REPLY, "the reply's end is past what arrived");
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
    char detail[64];
    snprintf(detail, sizeof detail, "the reply does not end within %zu bytes", limit);
    note_transfer_error(NET_ERROR_BAD_REPLY, detail);
    return 0;
}

int net_last_transfer_error(const char **detail)
{
    if (detail)
        *detail = transfer_error_detail;
    return transfer_error_kind;
}

void net_close(int socket)
{
    if (socket >= 0)
        close(socket);
}
