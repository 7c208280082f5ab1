// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3_errors.h"

#include "net/transport.h"
#include "pop3/pop3_reply.h"
#include "pop3/tokenizer.h"

#include <cstring>

// Turns a failed transfer or an unwelcome status line into an error on the link, so that callers
// need only pass the 0 on. The status reader uses the transport's reason when no line came and
// judges the line itself otherwise.
void pop3_record_transfer_error(int socket, Pop3Link *link)
{
    char detail[NET_ERROR_TEXT_SIZE];
    int kind = net_socket_failure(socket, detail, sizeof detail);
    net_record_error(link, kind == NET_ERROR_NONE ? NET_ERROR_CLOSED : kind, detail);
}

int pop3_read_status_recorded(int socket, Pop3Link *link, int refused_kind, char *buffer,
                              size_t size)
{
    if (!pop3_receive_line(socket, buffer, size)) {
        pop3_record_transfer_error(socket, link);
        return 0;
    }
    // Noted before the verdict, so that either error recorded below has this line as its reply.
    net_note_reply(link, buffer);
    if (pop3_is_ok_token(next_token(buffer, " ")))
        return 1;
    if (strncmp(buffer, "-ERR", 4) == 0)
        net_record_error(link, refused_kind, nullptr);
    else
        net_record_error(link, NET_ERROR_BAD_REPLY, "the reply starts with neither +OK nor -ERR");
    return 0;
}
