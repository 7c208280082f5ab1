// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3_pipeline.h"

#include "base/alloc.h"
#include "base/text_helpers.h"
#include "net/blocking_hook.h"
#include "net/stream_io.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_reply.h"
#include "pop3/tokenizer.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>

namespace {

// Received bytes not yet read as replies; larger than any status line limit allowed. Each
// read takes what fits: a larger buffer saves few reads and costs every listing its pages.
constexpr size_t IN_SIZE = 16384;
constexpr size_t STATUS_LIMIT_MAX = IN_SIZE / 2;
// The largest text a command may keep: far above a full listing's UIDL reply, and within the
// 32 bits an owed command has for it.
constexpr size_t TEXT_LIMIT_MAX = size_t(1) << 26;
// Owed commands the ring holds at first; it doubles as more are queued, up to the window.
constexpr int OWED_ROOM_FIRST = 64;

const char TERMINATOR[] = "\r\n.\r\n";
constexpr size_t TERMINATOR_LENGTH = 5;
constexpr size_t TAIL_SIZE = TERMINATOR_LENGTH - 1;

// Room for a command as the error box shows it: enough for every listing and deleting command.
constexpr size_t SHOWN_COMMAND_SIZE = 32;

static_assert(POP3_COMMAND_AREA_SIZE <= 256, "a command's length fits its byte");

struct OwedCommand
{
    uint8_t shape;
    uint8_t length; // the command line's bytes, its CR LF included
    uint32_t status_limit;
    uint32_t text_limit; // the bytes of a text reply kept
};

// The command as the user may see it: a PASS line never shows its password.
void keep_shown(char (&shown)[SHOWN_COMMAND_SIZE], const char *line, size_t line_length)
{
    const bool pass = memmem(line, line_length, "PASS", 4) != nullptr;
    const char *text = pass ? "PASS xxxx" : line;
    size_t length = pass ? strlen(text) : line_length;
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        length--;
    if (length > sizeof shown - 1)
        length = sizeof shown - 1;
    memcpy(shown, text, length);
    shown[length] = '\0';
}

} // namespace

// The command lines stay in `out` until their replies are read: out[out_owed, out_sent) went to
// the socket, out[out_sent, out_end) waits for it. Their sum is the bytes in flight, which the
// window bounds.
struct Pop3Pipeline
{
    int socket;
    Pop3Link *link;
    int window;        // the most commands owed at once
    size_t text_limit; // the text kept of a command queued without a limit of its own
    size_t text_room;  // the bytes `text` holds before its NUL
    OwedCommand *owed; // ring of `owed_room` entries
    int owed_room;
    int owed_first;
    int owed_count;
    int failed;    // the connection failed: nothing more is read or sent
    int cancelled; // the last wait was cancelled
    Pop3PipeIdleFn idle;
    void *idle_context;
    char *out; // POP3_PIPELINE_BYTES
    size_t out_owed, out_sent, out_end;
    size_t in_begin, in_end;
    char *text; // text_room + 1 bytes
    // A text read whole from `in` is handed out where it lies, with a NUL written over the
    // byte after it; that byte is put back at the next read.
    size_t held_at;
    char held;
    bool holding;
    char in[IN_SIZE + 1];
};

namespace {

// What the socket layer says of the last failure on the socket, else `otherwise`.
int socket_failure(int socket, int otherwise)
{
    char detail[NET_ERROR_TEXT_SIZE];
    const int kind = net_socket_failure(socket, detail, sizeof detail);
    return kind != NET_ERROR_NONE ? kind : otherwise;
}

void fail(Pop3Pipeline *p, int kind)
{
    p->failed = 1;
    net_record_error(p->link, kind, nullptr);
}

// Hands the socket what it takes now of the queued bytes. 0 on a send error.
int send_queued(Pop3Pipeline *p)
{
    while (p->out_sent < p->out_end) {
        long n = net_send_some(p->socket, p->out + p->out_sent, p->out_end - p->out_sent);
        if (n < 0) {
            fail(p, socket_failure(p->socket, NET_ERROR_SEND));
            return 0;
        }
        if (n == 0)
            break;
        p->out_sent += size_t(n);
    }
    return 1;
}

// One step of the connection: sends what it can, takes what has arrived, and when neither
// side moves waits until the socket can be read, or written while commands are queued. 1 when
// more may have arrived, 0 when the connection failed or the wait was cancelled.
int pump(Pop3Pipeline *p);

// Whether the socket has bytes within POP3_PIPELINE_IDLE_GRACE_MS: a pause in the replies that
// short is no wait worth telling the idle callback of (its work, the window's rows, would then
// be done at every pause of a fast server). A plain poll, not a wait of the socket layer: it is
// bounded by the grace and needs no cancel.
bool arrives_soon(int socket)
{
    pollfd ready = {socket, POLLIN, 0};
    int r;
    do {
        r = poll(&ready, 1, POP3_PIPELINE_IDLE_GRACE_MS);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

int pump(Pop3Pipeline *p)
{
    if (!send_queued(p))
        return 0;
    if (p->in_begin == p->in_end) {
        p->in_begin = p->in_end = 0;
    } else if (p->in_begin > 0 && IN_SIZE - p->in_end < IN_SIZE / 4) {
        memmove(p->in, p->in + p->in_begin, p->in_end - p->in_begin);
        p->in_end -= p->in_begin;
        p->in_begin = 0;
    }
    long n = net_recv_some(p->socket, p->in + p->in_end, IN_SIZE - p->in_end);
    if (n < 0) {
        fail(p,
             n == NET_IO_CLOSED ? NET_ERROR_CLOSED : socket_failure(p->socket, NET_ERROR_CLOSED));
        return 0;
    }
    if (n > 0) {
        p->in_end += size_t(n);
        return 1;
    }
    if (p->idle && !arrives_soon(p->socket))
        p->idle(p->idle_context);
    int events = NET_WAIT_READ | (p->out_sent < p->out_end ? NET_WAIT_WRITE : 0);
    if (net_wait_io(p->socket, events) == 0) {
        // A server time-out leaves the connection unusable; a cancel leaves it in step
        // (the replies are still owed).
        if (socket_failure(p->socket, NET_ERROR_CANCELLED) == NET_ERROR_TIMED_OUT)
            fail(p, NET_ERROR_TIMED_OUT);
        else
            p->cancelled = 1;
        return 0;
    }
    return 1;
}

// Reads the status line of the oldest reply into `reply`. 0 on failure.
int read_status(Pop3Pipeline *p, const OwedCommand &command, Pop3PipeReply *reply)
{
    size_t searched = 0;
    for (;;) {
        const char *from = p->in + p->in_begin;
        const size_t have = p->in_end - p->in_begin;
        const size_t start = searched > 0 ? searched - 1 : 0;
        const size_t end = find_after(from + start, have - start, "\r\n", 2);
        if (end > 0) {
            const size_t length = start + end;
            if (length > command.status_limit) {
                fail(p, NET_ERROR_BAD_REPLY);
                return 0;
            }
            const size_t kept =
                length < POP3_PIPELINE_STATUS_KEPT ? length : POP3_PIPELINE_STATUS_KEPT;
            memcpy(reply->status, from, kept);
            reply->status[kept] = '\0';
            p->in_begin += length;
            reply->ok = pop3_is_ok_token(next_token(reply->status, " "));
            return 1;
        }
        if (have >= command.status_limit) {
            fail(p, NET_ERROR_BAD_REPLY);
            return 0;
        }
        searched = have;
        if (!pump(p))
            return 0;
    }
}

// Keeps the last TAIL_SIZE bytes of `tail` followed by `bytes`.
void keep_tail(char *tail, size_t *tail_length, const char *bytes, size_t length)
{
    char joined[2 * TAIL_SIZE];
    const size_t from_bytes = length < TAIL_SIZE ? length : TAIL_SIZE;
    size_t joined_length = 0;
    if (from_bytes < TAIL_SIZE) {
        memcpy(joined, tail, *tail_length);
        joined_length = *tail_length;
    }
    memcpy(joined + joined_length, bytes + length - from_bytes, from_bytes);
    joined_length += from_bytes;
    const size_t keep = joined_length < TAIL_SIZE ? joined_length : TAIL_SIZE;
    memcpy(tail, joined + joined_length - keep, keep);
    *tail_length = keep;
}

// Makes room for a text of `limit` bytes. What the text held before is not kept: each reply's
// text is valid only until the next one is read.
void make_text_room(Pop3Pipeline *p, size_t limit)
{
    if (limit <= p->text_room)
        return;
    free(p->text);
    p->text = static_cast<char *>(alloc_or_exit(limit + 1));
    p->text[0] = '\0';
    p->text_room = limit;
}

// Reads the multi-line text after a "+OK" status line: keeps up to `limit` bytes, drops the
// rest through the terminator. The status line's CR LF counts as the line end before the
// first line, so a text of the dot line alone ends at once.
int read_text(Pop3Pipeline *p, size_t limit, Pop3PipeReply *reply)
{
    make_text_room(p, limit);
    char tail[TAIL_SIZE] = {'\r', '\n'};
    size_t tail_length = 2;
    size_t kept = 0;
    int cut = 0;
    for (;;) {
        const char *chunk = p->in + p->in_begin;
        const size_t have = p->in_end - p->in_begin;
        size_t end = 0;
        if (have > 0) {
            char seam[2 * TAIL_SIZE];
            const size_t head = have < TAIL_SIZE ? have : TAIL_SIZE;
            memcpy(seam, tail, tail_length);
            memcpy(seam + tail_length, chunk, head);
            const size_t seam_end =
                find_after(seam, tail_length + head, TERMINATOR, TERMINATOR_LENGTH);
            if (seam_end > tail_length)
                end = seam_end - tail_length;
            else
                end = find_after(chunk, have, TERMINATOR, TERMINATOR_LENGTH);
        }
        if (kept == 0 && end > 0 && end <= limit) {
            // The whole text is in the buffer: no copy.
            p->in_begin += end;
            p->held_at = p->in_begin;
            p->held = p->in[p->in_begin];
            p->holding = true;
            p->in[p->in_begin] = '\0';
            reply->text = chunk;
            reply->text_length = end;
            reply->cut = 0;
            return 1;
        }
        const size_t take = end > 0 ? end : have;
        const size_t room = limit - kept;
        const size_t copy = take < room ? take : room;
        memcpy(p->text + kept, chunk, copy);
        kept += copy;
        if (take > room)
            cut = 1;
        keep_tail(tail, &tail_length, chunk, take);
        p->in_begin += take;
        if (end > 0) {
            p->text[kept] = '\0';
            reply->text = p->text;
            reply->text_length = kept;
            reply->cut = cut;
            return 1;
        }
        if (!pump(p))
            return 0;
    }
}

// The connections that pipeline, by socket: whether they may, and a parked pipeline that still
// owes replies. The socket's inode tells a socket from a later one that got the same number.
// One table for the process, under its lock: the window's session passes from the thread of
// one job to the next, and the background checks run on threads of their own beside it. A
// socket is used by one thread at a time.
struct Connection
{
    int socket;
    ino_t inode;
    int allowed;
    Pop3Pipeline *parked;
};
constexpr int CONNECTIONS_MAX = 32;
Connection connections[CONNECTIONS_MAX];
std::mutex connections_lock;

ino_t inode_of(int socket)
{
    struct stat info;
    return fstat(socket, &info) == 0 ? info.st_ino : 0;
}

void release(Pop3Pipeline *p)
{
    free(p->owed);
    free(p->out);
    free(p->text);
    free(p);
}

void forget(Connection *c)
{
    if (c->parked)
        release(c->parked);
    *c = Connection{};
}

// The record of `socket`, or null. A record left by an earlier socket of that number is
// dropped.
Connection *connection_of(int socket)
{
    for (Connection &c : connections) {
        if ((c.allowed || c.parked) && c.socket == socket) {
            if (c.inode == inode_of(socket))
                return &c;
            forget(&c);
        }
    }
    return nullptr;
}

// The record of `socket`, made when there is none (the oldest is dropped when all are taken).
Connection *connection_made(int socket)
{
    if (Connection *c = connection_of(socket))
        return c;
    Connection *free_slot = &connections[0];
    for (Connection &c : connections) {
        if (!c.allowed && !c.parked) {
            free_slot = &c;
            break;
        }
    }
    forget(free_slot);
    *free_slot = Connection{socket, inode_of(socket), 0, nullptr};
    return free_slot;
}

// Keeps `p`, which still owes replies, for the next command on its socket.
void park(Pop3Pipeline *p)
{
    const std::lock_guard<std::mutex> hold(connections_lock);
    Connection *c = connection_made(p->socket);
    if (c->parked)
        release(c->parked);
    c->parked = p;
}

} // namespace

Pop3Pipeline *pop3_pipeline_create(int socket, Pop3Link *link, int window, size_t text_limit)
{
    auto *p = static_cast<Pop3Pipeline *>(alloc_or_exit(sizeof(Pop3Pipeline)));
    memset(p, 0, offsetof(Pop3Pipeline, in));
    p->socket = socket;
    p->link = link;
    p->window = window > 0 ? window : 1;
    p->text_limit = text_limit;
    p->text_room = text_limit;
    p->owed_room = p->window < OWED_ROOM_FIRST ? p->window : OWED_ROOM_FIRST;
    p->owed = static_cast<OwedCommand *>(alloc_or_exit(sizeof(OwedCommand) * size_t(p->owed_room)));
    // Only the pages the commands reach are ever touched.
    p->out = static_cast<char *>(alloc_or_exit(POP3_PIPELINE_BYTES));
    p->text = static_cast<char *>(alloc_or_exit(text_limit + 1));
    p->text[0] = '\0';
    return p;
}

void pop3_pipeline_free(Pop3Pipeline *p)
{
    if (!p)
        return;
    if (p->owed_count == 0 || p->failed) {
        release(p);
        return;
    }
    p->link = nullptr;
    p->idle = nullptr;
    park(p);
}

void pop3_pipeline_on_idle(Pop3Pipeline *p, Pop3PipeIdleFn idle, void *context)
{
    p->idle = idle;
    p->idle_context = context;
}

namespace {

// Where the bytes `out` must keep begin: the oldest owed command, or an unsent one before it
// (a server that answered ahead of a command's sending leaves it unsent but not owed).
size_t out_kept_from(const Pop3Pipeline *p)
{
    return p->out_owed < p->out_sent ? p->out_owed : p->out_sent;
}

} // namespace

int pop3_pipeline_has_room(const Pop3Pipeline *p)
{
    return !p->failed && p->owed_count < p->window &&
           p->out_end - out_kept_from(p) + POP3_COMMAND_AREA_SIZE <= POP3_PIPELINE_BYTES;
}

int pop3_pipeline_wants_more(const Pop3Pipeline *p)
{
    return p->out_end - p->out_owed <= POP3_PIPELINE_BYTES / 4 * 3 &&
           p->owed_count <= p->window - p->window / 4;
}

int pop3_pipeline_owed(const Pop3Pipeline *p)
{
    return p->owed_count;
}

size_t pop3_pipeline_bytes_owed(const Pop3Pipeline *p)
{
    return p->out_end - p->out_owed;
}

namespace {

// Doubles the ring of owed commands, up to the window; the oldest moves to the front.
void grow_owed(Pop3Pipeline *p)
{
    const int room = p->owed_room > p->window / 2 ? p->window : p->owed_room * 2;
    auto *owed = static_cast<OwedCommand *>(alloc_or_exit(sizeof(OwedCommand) * size_t(room)));
    for (int i = 0; i < p->owed_count; i++)
        owed[i] = p->owed[(p->owed_first + i) % p->owed_room];
    free(p->owed);
    p->owed = owed;
    p->owed_room = room;
    p->owed_first = 0;
}

} // namespace

int pop3_pipeline_queue(Pop3Pipeline *p, const char *line, Pop3ReplyShape shape,
                        size_t status_limit)
{
    return pop3_pipeline_queue_text(p, line, shape, status_limit, p->text_limit);
}

int pop3_pipeline_queue_text(Pop3Pipeline *p, const char *line, Pop3ReplyShape shape,
                             size_t status_limit, size_t text_limit)
{
    const size_t length = strlen(line);
    if (!pop3_pipeline_has_room(p) || length == 0 || length >= POP3_COMMAND_AREA_SIZE)
        return 0;
    pop3_report_command(p->link, line);
    if (p->out_end + length > POP3_PIPELINE_BYTES) {
        const size_t keep = out_kept_from(p);
        memmove(p->out, p->out + keep, p->out_end - keep);
        p->out_owed -= keep;
        p->out_sent -= keep;
        p->out_end -= keep;
    }
    if (p->owed_count == p->owed_room)
        grow_owed(p);
    memcpy(p->out + p->out_end, line, length);
    p->out_end += length;
    const int slot = (p->owed_first + p->owed_count) % p->owed_room;
    p->owed[slot].shape = uint8_t(shape);
    p->owed[slot].length = uint8_t(length);
    p->owed[slot].status_limit =
        uint32_t(status_limit < STATUS_LIMIT_MAX ? status_limit : STATUS_LIMIT_MAX);
    p->owed[slot].text_limit = uint32_t(text_limit < TEXT_LIMIT_MAX ? text_limit : TEXT_LIMIT_MAX);
    p->owed_count++;
    // Sent by the next read, together with whatever else is queued by then: one write for many
    // commands.
    return 1;
}

int pop3_pipeline_next(Pop3Pipeline *p, Pop3PipeReply *reply)
{
    reply->ok = 0;
    reply->status[0] = '\0';
    reply->text = nullptr;
    reply->text_length = 0;
    reply->cut = 0;
    p->cancelled = 0;
    if (p->holding) {
        p->in[p->held_at] = p->held;
        p->holding = false;
    }
    if (p->failed || p->owed_count == 0)
        return 0;
    const OwedCommand command = p->owed[p->owed_first];
    // A failure from here on belongs to this command, not to the last one sent ahead.
    if (p->link) {
        char shown[SHOWN_COMMAND_SIZE];
        keep_shown(shown, p->out + p->out_owed, command.length);
        net_note_command(p->link, shown);
    }
    if (!read_status(p, command, reply))
        return 0;
    if (p->link)
        net_note_reply(p->link, reply->status);
    if (reply->ok && command.shape == POP3_REPLY_TEXT && !read_text(p, command.text_limit, reply))
        return 0;
    p->owed_first = (p->owed_first + 1) % p->owed_room;
    p->owed_count--;
    p->out_owed += command.length;
    if (p->owed_count == 0 && p->out_sent == p->out_end)
        p->out_owed = p->out_sent = p->out_end = 0;
    return 1;
}

int pop3_pipeline_settle(int socket, Pop3Link *link)
{
    Pop3Pipeline *p = nullptr;
    {
        // Taken out of the table for the reading, which may wait.
        const std::lock_guard<std::mutex> hold(connections_lock);
        Connection *c = connection_of(socket);
        if (!c || !c->parked)
            return 1;
        p = c->parked;
        c->parked = nullptr;
    }
    p->link = link;
    Pop3PipeReply reply;
    while (p->owed_count > 0) {
        if (!pop3_pipeline_next(p, &reply)) {
            p->link = nullptr;
            if (p->failed)
                release(p);
            else
                park(p); // cancelled: still owed, for the next try
            return 0;
        }
    }
    release(p);
    return 1;
}

void pop3_pipeline_allow(int socket)
{
    const std::lock_guard<std::mutex> hold(connections_lock);
    connection_made(socket)->allowed = 1;
}

int pop3_pipeline_allowed(int socket)
{
    const std::lock_guard<std::mutex> hold(connections_lock);
    const Connection *c = connection_of(socket);
    return c && c->allowed;
}

void pop3_pipeline_forget(int socket)
{
    const std::lock_guard<std::mutex> hold(connections_lock);
    if (Connection *c = connection_of(socket))
        forget(c);
}
