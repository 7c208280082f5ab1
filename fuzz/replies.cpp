// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the reply readers: net_recv_until's peek-then-take loop with the status and multi-line
// end finders, fed through a socket pair in chunks that the input decides.
//
// Input: byte 0 picks the reader, bytes 1-2 the buffer size (1 to 4100), byte 3 the chunking;
// the rest is the byte stream the server sends, after which it closes its end. The listing's TOP
// reader (mailbox_top, which keeps what fits and drops the rest of a longer reply up to its
// terminator) gets "+OK" CR LF before the stream, and a buffer with room for that status line. The
// chunks are written from inside the blocking hook, so each wait of the reader lets one more chunk
// arrive. Checked against a model of the reader: the read succeeds exactly when the reply's end
// lies within size - 1 bytes of the stream; then the buffer holds the stream's bytes up to that end
// and a NUL, and the socket still holds every byte after it. No read may wait once the stream
// is over.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "base/text_helpers.h"
#include "net/blocking_hook.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3_reply.h"
#include "session/top_reply.h"

namespace {

enum Reader { READ_LINE, READ_TEXT, READ_STATUS, READ_BODY, READ_TOP, READER_COUNT };

const char TOP_STATUS[] = "+OK\r\n";

void check(bool condition)
{
    if (!condition)
        abort();
}

struct Feed
{
    int peer;
    std::string stream;
    std::vector<size_t> chunk_ends;
    size_t next_chunk;
    bool closed;
    int waits;
};

// Sends the next chunk, or closes the peer's sending side when none is left.
void feed_more(Feed *feed)
{
    if (feed->next_chunk < feed->chunk_ends.size()) {
        size_t from = feed->next_chunk ? feed->chunk_ends[feed->next_chunk - 1] : 0;
        size_t to = feed->chunk_ends[feed->next_chunk++];
        check(send(feed->peer, feed->stream.data() + from, to - from, MSG_NOSIGNAL) ==
              ssize_t(to - from));
    } else if (!feed->closed) {
        shutdown(feed->peer, SHUT_WR);
        feed->closed = true;
    }
}

void hook_wait(int, int, int, void *context)
{
    auto *feed = static_cast<Feed *>(context);
    // Once the stream is over the socket is readable (its end), so a further wait is a hang.
    check(!feed->closed);
    check(++feed->waits <= int(feed->chunk_ends.size()) + 1);
    feed_more(feed);
}

int finder_line(const char *data, size_t length, void *)
{
    return int(find_after(data, length, "\r\n", 2));
}

int finder_text(const char *data, size_t length, void *)
{
    return int(find_after(data, length, "\r\n.\r\n", 5));
}

// Where the reply ends in the stream, or npos when it never does.
size_t model_end(Reader reader, const std::string &stream)
{
    if ((reader == READ_BODY || reader == READ_TOP) && stream.compare(0, 3, ".\r\n") == 0)
        return 3;
    const char *terminator = (reader == READ_LINE || reader == READ_STATUS) ? "\r\n" : "\r\n.\r\n";
    size_t at = stream.find(terminator);
    return at == std::string::npos ? at : at + strlen(terminator);
}

std::string drain(int fd)
{
    std::string rest;
    char bytes[4096];
    for (;;) {
        ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0)
            rest.append(bytes, size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return rest;
    }
}

// What the socket still holds once the whole stream has been sent.
std::string rest_of_stream(Feed &feed, int fd)
{
    // Taken as it comes: a socket pair holds only so many small writes.
    std::string rest = drain(fd);
    while (!feed.closed) {
        feed_more(&feed);
        rest += drain(fd);
    }
    return rest;
}

// The TOP reader against its model: complete when the text ends within size - 1 bytes; cut when
// it does not but at least that much came, the rest then dropped up to the first terminator.
void check_top(TopResult result, const std::string &text, const std::vector<char> &buffer,
               Feed &feed, int fd)
{
    const size_t limit = buffer.size() - 1;
    const size_t end = model_end(READ_TOP, text);
    if (end != std::string::npos && end <= limit) {
        check(result == TOP_COMPLETE);
        check(memcmp(buffer.data(), text.data(), end) == 0 && buffer[end] == '\0');
        check(rest_of_stream(feed, fd) == text.substr(end));
        return;
    }
    if (text.size() < limit || end == std::string::npos) {
        check(result == TOP_FAILED);
        return;
    }
    check(result == TOP_CUT);
    check(memcmp(buffer.data(), text.data(), limit) == 0 && buffer[limit] == '\0');
    check(rest_of_stream(feed, fd) == text.substr(end));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const Reader reader = Reader(data[0] % READER_COUNT);
    size_t buffer_size = 1 + (data[1] | size_t(data[2]) << 8) % 4100;
    // The TOP reader reads its status line into the same buffer.
    if (reader == READ_TOP && buffer_size < sizeof TOP_STATUS)
        buffer_size = sizeof TOP_STATUS;
    const size_t max_chunk = (data[3] & 0x80) ? 1 + (data[3] & 0x7f) * 32u : 1 + data[3] % 16u;

    int pair[2];
    check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) == 0);
    const std::string sent(reinterpret_cast<const char *>(data + 4), size - 4);
    Feed feed{pair[1], reader == READ_TOP ? TOP_STATUS + sent : sent, {}, 0, false, 0};
    uint32_t state = data[3] * 2654435761u + uint32_t(size);
    for (size_t at = 0; at < feed.stream.size();) {
        state = state * 1103515245u + 12345u;
        at += 1 + (state >> 16) % max_chunk;
        feed.chunk_ends.push_back(at < feed.stream.size() ? at : feed.stream.size());
    }

    BlockingHook hook = {hook_wait, &feed};
    check(net_set_blocking_hook(&hook) == 1);
    std::vector<char> buffer(buffer_size);
    int result = 0;
    switch (reader) {
    case READ_LINE:
        result = net_recv_until(pair[0], buffer.data(), buffer_size, finder_line, nullptr);
        break;
    case READ_TEXT:
        result = net_recv_until(pair[0], buffer.data(), buffer_size, finder_text, nullptr);
        break;
    case READ_STATUS:
        result = pop3_read_status(pair[0], buffer.data(), buffer_size);
        break;
    case READ_BODY:
        result = pop3_read_body(pair[0], buffer.data(), buffer_size);
        break;
    default: {
        Pop3Link link{};
        link.attempts = 1;
        result = mailbox_top(pair[0], 1, 0, &link, buffer.data(), int32_t(buffer_size));
        break;
    }
    }
    net_unhook_blocking_hook();

    if (reader == READ_TOP) {
        check_top(TopResult(result), sent, buffer, feed, pair[0]);
        close(pair[0]);
        close(pair[1]);
        return 0;
    }

    const size_t end = model_end(reader, feed.stream);
    const bool complete = end != std::string::npos && end <= buffer_size - 1;
    // The status reader also judges the line; every other reader succeeds on a complete reply.
    if (reader == READ_STATUS)
        check(!result || complete);
    else
        check(result == int(complete));
    if (complete) {
        check(memcmp(buffer.data(), feed.stream.data(), end) == 0 && buffer[end] == '\0');
        check(rest_of_stream(feed, pair[0]) == feed.stream.substr(end));
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}
