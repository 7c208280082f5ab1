// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/peer_state.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

int net_peer_state(int socket, char *line, size_t size)
{
    if (line && size > 0)
        line[0] = '\0';
    if (socket < 0)
        return NET_PEER_CLOSED;
    char waiting[256];
    ssize_t n;
    do {
        // Peeking leaves the bytes for a later read, and MSG_DONTWAIT returns at once even on a
        // blocking socket. One byte stays free for the terminator.
        n = recv(socket, waiting, sizeof waiting - 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? NET_PEER_OPEN : NET_PEER_CLOSED;
    if (n == 0)
        return NET_PEER_CLOSED;
    if (line && size > 0) {
        waiting[n] = '\0';
        size_t length = strcspn(waiting, "\r\n");
        // With `size` 8, "-ERR Disconnected" (17 bytes) is cut to 7, "-ERR Di".
        if (length > size - 1)
            length = size - 1;
        memcpy(line, waiting, length);
        line[length] = '\0';
    }
    return NET_PEER_TALKING;
}
