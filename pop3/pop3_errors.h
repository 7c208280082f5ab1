// SPDX-License-Identifier: GPL-3.0-or-later
// Recording what failed in a POP3 exchange on the operation's Pop3Link (see net/pop3_link.h).
//
// Every command operation of pop3.h records its failure through these: the last command as
// shown and the server's last status line travel with it. No Qt here.
#pragma once

#include "net/pop3_link.h"

#include <cstddef>

// Records on the link why the last send or receive on `socket` failed (net_socket_failure; a
// socket the transport keeps no state for counts as closed).
void pop3_record_transfer_error(int socket, Pop3Link *link);

// Reads one status line as pop3_read_status does and keeps it as the link's last reply. On
// failure records it: a receive failure with its reason, a "-ERR" status as `refused_kind`
// (detail: none; the status is the reply), any other status as NET_ERROR_BAD_REPLY. 1 on "+OK".
[[nodiscard]] int pop3_read_status_recorded(int socket, Pop3Link *link, int refused_kind,
                                            char *buffer, size_t size);
