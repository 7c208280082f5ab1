#include "net/stream_io.h"

#include "net/blocking_hook.h"
#include "net/handle_table.h"

#include <cerrno>
#include <sys/socket.h>

long net_send_some(int socket, const char *bytes, size_t length)
{
    if (length == 0)
        return 0;
    for (;;) {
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
    if (size == 0)
        return 0;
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
    return net_handle_wait(socket, events);
}
