// SPDX-License-Identifier: GPL-3.0-or-later
// Pipelining (RFC 2449): commands sent ahead of their replies, in a bounded window.
//
// A Pop3Pipeline keeps the commands of one connection that are queued or sent and not yet
// answered, at most `window` of them and at most POP3_PIPELINE_BYTES of command lines, and
// reads their replies in order. The bound is the bytes in flight, not a count: a whole
// listing of a table's worth of messages fits it, so its commands go out in one burst and
// the listing costs one round trip whatever the round-trip time. What the socket buffers do
// not take waits in the pipeline's queue. Writing and reading are
// interleaved through the non-blocking socket: while it waits for a reply it goes on sending
// what is queued, and while it cannot send it goes on reading, so a server that stops reading
// until its replies are read cannot block the client, nor the other way round. Every wait goes
// through the blocking-hook regime and ends on a cancel.
//
// Each command is queued with the shape of its reply: a status line alone, or a status line
// and, after "+OK", a multi-line text. A status line is judged as pop3_read_status judges it
// and must end within its command's limit. A text is kept up to its command's text limit (the
// pipeline's, unless the command was queued with one of its own); a longer one keeps its first
// `text_limit` bytes and the rest is read and dropped up to its
// terminator (the TOP reader of the listing does the same). Texts keep their terminator and
// dot-stuffing as received.
//
// A pipeline that is freed while replies are still owed (after a cancel) is parked with its
// socket: pop3_pipeline_settle reads those replies before the next command on that socket, so
// no later command takes an earlier command's reply.
#pragma once

#include "net/pop3_link.h"

#include <cstddef>
#include <cstdint>

struct Pop3Pipeline;

enum Pop3ReplyShape {
    POP3_REPLY_STATUS = 0, // the status line is the whole reply
    POP3_REPLY_TEXT = 1,   // after "+OK" a multi-line text follows
};

// The command bytes a pipeline keeps queued or sent and unanswered: LIST and TOP for every
// message a full table holds (under 30 bytes a message). Its queue's pages are touched only as
// far as the commands reach.
constexpr size_t POP3_PIPELINE_BYTES = 512 * 1024;

// The window of the listing and deleting: no count of its own, only the bytes bound it.
constexpr int POP3_PIPELINE_ANY_COUNT = 1 << 30;

// The status line kept of a reply, with its CR LF (a longer accepted line keeps this much).
constexpr size_t POP3_PIPELINE_STATUS_KEPT = 119;

struct Pop3PipeReply
{
    int ok;                                     // the status line's first token is "+OK"
    char status[POP3_PIPELINE_STATUS_KEPT + 1]; // the status line (cut to its room), NUL after
    const char *text;   // a text reply after "+OK": the kept bytes, NUL after them; else null
    size_t text_length; // bytes at `text`
    int cut;            // the text was longer than the text limit; the rest was dropped
};

// A pipeline on `socket` (the caller keeps owning it) with room for `window` commands (at
// least 1; 1 is one command at a time) and texts kept up to `text_limit` bytes. Its stage reports
// and failures go to `link`, which must outlive it.
[[nodiscard]] Pop3Pipeline *pop3_pipeline_create(int socket, Pop3Link *link, int window,
                                                 size_t text_limit);

// Frees the pipeline; with replies still owed it is parked for pop3_pipeline_settle instead.
void pop3_pipeline_free(Pop3Pipeline *pipeline);

// How long the replies may pause before the pipeline counts the pause as a wait and tells the
// idle callback (below).
constexpr int POP3_PIPELINE_IDLE_GRACE_MS = 5;

// Called with `context` each time the pipeline is about to wait for the socket longer than
// POP3_PIPELINE_IDLE_GRACE_MS: the moment to show what has been done so far, since nothing more
// arrives before the wait ends.
typedef void (*Pop3PipeIdleFn)(void *context);

// Sets (or, with null, clears) the function called before each wait.
void pop3_pipeline_on_idle(Pop3Pipeline *pipeline, Pop3PipeIdleFn idle, void *context);

// 1 when another command can be queued now: fewer than `window` are owed and the queue has
// room for a command line.
[[nodiscard]] int pop3_pipeline_has_room(const Pop3Pipeline *pipeline);

// 1 when the owed commands have fallen to three quarters of the window (in bytes and in
// count): callers that queue again only then send commands in batches rather than one per
// reply read.
[[nodiscard]] int pop3_pipeline_wants_more(const Pop3Pipeline *pipeline);

// The commands queued or sent whose replies have not been read.
[[nodiscard]] int pop3_pipeline_owed(const Pop3Pipeline *pipeline);

// The bytes of those commands' lines.
[[nodiscard]] size_t pop3_pipeline_bytes_owed(const Pop3Pipeline *pipeline);

// Queues one command `line` (with its CR LF, at most POP3_COMMAND_AREA_SIZE - 1 bytes) whose
// reply has `shape` and whose status line must end within `status_limit` bytes. Reports
// STAGE_SENDING with the command as shown ("PASS xxxx" for a PASS). The queued commands go out
// together when the next reply is read. 1 when queued; 0 when there is no room, the line is too
// long or the connection has failed (nothing queued).
[[nodiscard]] int pop3_pipeline_queue(Pop3Pipeline *pipeline, const char *line,
                                      Pop3ReplyShape shape, size_t status_limit);

// pop3_pipeline_queue for a command whose text is kept up to `text_limit` bytes instead of the
// pipeline's limit (a UIDL listing outgrows a TOP reply). The text area grows to the largest
// limit read; same results as pop3_pipeline_queue.
[[nodiscard]] int pop3_pipeline_queue_text(Pop3Pipeline *pipeline, const char *line,
                                           Pop3ReplyShape shape, size_t status_limit,
                                           size_t text_limit);

// Reads the reply of the oldest owed command into `reply`, sending queued commands meanwhile.
// 1 with the reply (its `ok` tells the server's answer); 0 when nothing is owed, the
// connection failed or closed, a status line did not end within its limit (recorded on the
// link), or the wait was cancelled (not recorded). The text stays valid until the next call.
[[nodiscard]] int pop3_pipeline_next(Pop3Pipeline *pipeline, Pop3PipeReply *reply);

// Before a command on `socket`: reads and drops the replies that a parked pipeline still owes
// on it (waiting through the hook). 1 when the connection is in step (also when nothing was
// owed), 0 when the connection failed or the wait was cancelled.
[[nodiscard]] int pop3_pipeline_settle(int socket, Pop3Link *link);

// Notes that `socket` may pipeline (its server offers PIPELINING and the account allows it),
// for the later operations on the same connection.
void pop3_pipeline_allow(int socket);

// 1 when pop3_pipeline_allow was called for this connection (not an earlier socket that had
// the same number).
[[nodiscard]] int pop3_pipeline_allowed(int socket);

// Forgets what is noted about `socket`, and what a parked pipeline owes on it; before the
// socket is closed.
void pop3_pipeline_forget(int socket);
