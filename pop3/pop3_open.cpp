#include "pop3/pop3.h"

#include "base/alloc.h"
#include "net/transport.h"
#include "pop3/pop3_errors.h"

#include <cstdlib>

int pop3_open(const char *host, int port, const char *user, const char *password, Pop3Link *link)
{
    char *buffer = static_cast<char *>(alloc_or_exit(POP3_OPEN_BUFFER_SIZE));
    int socket = net_connect(host, port, link);
    if (socket != -1) {
        // The greeting is judged by its first token only.
        bool logged_in = pop3_read_status_recorded(socket, link, NET_ERROR_GREETING_REFUSED, buffer,
                                                   POP3_OPEN_BUFFER_SIZE) &&
                         pop3_user(socket, user, link, buffer, POP3_OPEN_BUFFER_SIZE) &&
                         pop3_pass(socket, password, link, buffer, POP3_OPEN_BUFFER_SIZE);
        if (!logged_in) {
            net_close(socket);
            socket = -1;
        }
    }
    free(buffer);
    return socket;
}
