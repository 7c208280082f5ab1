// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the server of an idle POP3 connection is still there, looked at without waiting.
//
// A POP3 server speaks only when asked. On a connection that waits for the user's next
// command, a readable end of file means the server has closed it (an idle time-out, a restart),
// and bytes that arrived unasked are its parting words ("-ERR Disconnected for inactivity.") or
// the rest of an exchange that was cut short: either way the session cannot go on. Nothing is
// taken from the socket. A connection that carries TLS must be looked at through its session.
#pragma once

#include <cstddef>

enum NetPeerState {
    NET_PEER_OPEN = 0,    // nothing waiting: the session can go on
    NET_PEER_CLOSED = 1,  // the peer closed or reset the connection, or the socket is bad
    NET_PEER_TALKING = 2, // bytes arrived that no command asked for
};

// The state of the idle connection `socket`. For NET_PEER_TALKING, `line` (room for `size`
// bytes, may be null) gets the first line of what arrived, without its line end; else "".
[[nodiscard]] int net_peer_state(int socket, char *line, size_t size);
