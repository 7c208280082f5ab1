#include "net/transport.h"

#include "base/char_class.h"
#include "net/blocking_hook.h"
#include "net/net_wait.h"
#include "net/resolver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The dotted address of the last connection: the text of STAGE_CONNECTED, owned here.
char peer_text[INET_ADDRSTRLEN];

// A numeric host is converted only: a literal address needs no reverse lookup to be reached.
int host_address(const char *host, in_addr *address)
{
    if (is_numeric_host(host))
        return inet_aton(host, address) != 0;
    return net_resolve_ipv4(host, address);
}

// Connects a non-blocking socket, waiting for the outcome. 1 when connected.
int connect_and_wait(int fd, const sockaddr_in *address)
{
    int r;
    do {
        r = connect(fd, reinterpret_cast<const sockaddr *>(address), sizeof *address);
    } while (r != 0 && errno == EINTR);
    if (r == 0)
        return 1;
    if (errno != EINPROGRESS)
        return 0;
    if (!net_wait_ready(fd, NET_WAIT_WRITE))
        return 0;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return 0;
    return 1;
}

} // namespace

const char *last_label(const char *host)
{
    size_t length = strlen(host);
    // An absolute name ends with one dot after a label; the label before it is the last one.
    size_t end =
        length > 1 && host[length - 1] == '.' && host[length - 2] != '.' ? length - 1 : length;
    size_t start = end;
    while (start > 0 && host[start - 1] != '.')
        start--;
    return host + start;
}

bool is_numeric_host(const char *host)
{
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
    if (!host_address(host, &address))
        return -1;

    // Non-blocking, so that every wait goes through the blocking-hook regime.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return -1;
    sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(port));
    peer.sin_addr = address;

    net_report_stage(link, STAGE_CONNECTING, link->text);
    if (!connect_and_wait(fd, &peer)) {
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
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !net_wait_ready(socket, NET_WAIT_WRITE))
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
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !net_wait_ready(socket, NET_WAIT_READ))
            return -1;
    }
}

// Takes exactly `length` bytes that a peek has shown to be there.
int take_exactly(int socket, char *into, size_t length)
{
    size_t taken = 0;
    while (taken < length) {
        ssize_t n = receive_some(socket, into + taken, length - taken, 0);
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
        if (n <= 0)
            return 0;
        size_t seen = pos + size_t(n);
        int end = finder(buffer, seen, context);
        if (end > 0) {
            size_t stop = size_t(end);
            if (stop > seen)
                return 0; // a finder that points past what it was shown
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
    return 0;
}

void net_close(int socket)
{
    if (socket >= 0)
        close(socket);
}
