// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/handle_table.h"

#include "base/alloc.h"
#include "net/net_wait.h"
#include "net/tls_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Guards `table` and `table_size`, not the fields of the entries, which callers read and write
// after the lock is dropped.
std::mutex table_lock;
// Indexed by descriptor; grown on need. The entries themselves never move.
NetHandle **table = nullptr;
size_t table_size = 0;

} // namespace

NetHandle *net_handle_find(int socket)
{
    if (socket < 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(table_lock);
    return size_t(socket) < table_size ? table[socket] : nullptr;
}

NetHandle *net_handle_add(int socket)
{
    auto *handle = static_cast<NetHandle *>(alloc_or_exit(sizeof(NetHandle)));
    memset(handle, 0, sizeof *handle);
    handle->socket = socket;
    // The memset would leave 0 here, and only a value below 0 lets a wait run without limit.
    handle->server_timeout_ms = -1;
    NetHandle *stale = nullptr;
    {
        std::lock_guard<std::mutex> guard(table_lock);
        if (size_t(socket) >= table_size) {
            // Doubles from 64 until the descriptor is a valid index: socket 64 gives 128, socket
            // 200 gives 256.
            size_t size = table_size ? table_size : 64;
            while (size <= size_t(socket))
                size *= 2;
            auto *grown = static_cast<NetHandle **>(alloc_or_exit(size * sizeof(NetHandle *)));
            // Slots not yet used must read as null, since net_handle_find returns them as they
            // are.
            memset(grown, 0, size * sizeof(NetHandle *));
            if (table_size)
                memcpy(grown, table, table_size * sizeof(NetHandle *));
            free(table);
            table = grown;
            table_size = size;
        }
        // The system reuses descriptor numbers, so the slot may still hold the entry of an earlier
        // socket. Swapping it out under the lock means no later lookup can reach it when it is
        // freed below.
        stale = table[socket];
        table[socket] = handle;
    }
    net_tls_release(stale);
    free(stale);
    return handle;
}

void net_handle_remove(int socket)
{
    if (socket < 0)
        return;
    NetHandle *handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(table_lock);
        if (size_t(socket) < table_size) {
            handle = table[socket];
            // Cleared before the entry is freed, so that a lookup from now on gets null and not a
            // dangling pointer.
            table[socket] = nullptr;
        }
    }
    net_tls_release(handle);
    free(handle);
}

void net_handle_fail(NetHandle *handle, int kind, const char *detail)
{
    if (!handle)
        return;
    handle->failure = kind;
    snprintf(handle->failure_detail, sizeof handle->failure_detail, "%s", detail ? detail : "");
}

int net_handle_wait(int socket, int events)
{
    NetHandle *handle = net_handle_find(socket);
    // A socket without an entry waits with no limit.
    int ready = net_wait_ready(socket, events, handle ? handle->server_timeout_ms : -1);
    if (ready)
        return ready;
    // Read before this thread waits again, since the next wait replaces the answer. A null handle
    // passes through: net_handle_fail then records nothing.
    switch (net_last_wait_end()) {
    case NET_WAIT_ENDED_TIMED_OUT:
        net_handle_fail(handle, NET_ERROR_TIMED_OUT, "the server stopped answering");
        break;
    case NET_WAIT_ENDED_CANCELLED:
        net_handle_fail(handle, NET_ERROR_CANCELLED, nullptr);
        break;
    default:
        net_handle_fail(handle, NET_ERROR_CLOSED, "the wait for the server failed");
        break;
    }
    return 0;
}
