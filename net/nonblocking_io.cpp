/*
 * Moves bytes on a socket in single steps and waits for either direction between them. A caller
 * tries net_send_some or net_recv_some, and on 0 calls net_wait_io before trying again. Both retry
 * when a signal interrupts them, so -1 means the connection cannot go on.
 */
#include "net/nonblocking_io.h"

#include "net/blocking_hook.h"
#include "net/net_wait.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

long net_send_some(int socket, const char *bytes, size_t length)
{
    for (;;) {
        ssize_t n = send(socket, bytes, length, MSG_NOSIGNAL);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

long net_recv_some(int socket, char *buffer, size_t size)
{
    for (;;) {
        ssize_t n = recv(socket, buffer, size, 0);
        if (n > 0)
            return long(n);
        // End of file is made -1, because 0 already means that nothing has arrived yet.
        if (n == 0)
            return -1;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int net_wait_io(int socket, int events)
{
    short wanted = 0;
    if (events & NET_WAIT_READ)
        wanted |= POLLIN;
    if (events & NET_WAIT_WRITE)
        wanted |= POLLOUT;
    for (;;) {
        if (!net_wait_ready(socket, events))
            return 0;
        // Asks again without waiting to learn which directions are ready; if none is, the loop
        // waits once more.
        pollfd p = {socket, wanted, 0};
        if (poll(&p, 1, 0) < 0 && errno != EINTR)
            return events;
        int ready = 0;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            return events;
        if (p.revents & POLLIN)
            ready |= NET_WAIT_READ;
        if (p.revents & POLLOUT)
            ready |= NET_WAIT_WRITE;
        if (ready)
            return ready & events;
    }
}
