// SPDX-License-Identifier: GPL-3.0-or-later
// delay_relay: a TCP relay on 127.0.0.1 that holds back every chunk for a fixed time, to put a
// round-trip time between a mail client and a local server.
//
//     delay_relay TARGET_PORT DELAY_MS
//
// Listens on 127.0.0.1 at a free port and prints "PORT <n>". Each accepted connection is joined
// to 127.0.0.1:TARGET_PORT; every chunk read from either side is stamped with the time it came
// in and written to the other side DELAY_MS later (0 forwards at once). The delay is a release
// time per chunk, not a sleep in line, so a burst of data is not slowed: one round trip costs
// 2 x DELAY_MS whatever its size. A half-close is passed on after the same delay.
//
// When a connection has ended on both sides it prints
//     CLOSED <id> TO_SERVER <bytes> TO_CLIENT <bytes> TURNS <n>
// where TURNS counts the client's bursts: a read from the client after at least DELAY_MS in
// which the client sent nothing starts a new one. A client that waits for a reply before it
// writes again needs a turn per round trip, so TURNS is the round trips it took.
// and runs until stdin reaches its end or SIGTERM/SIGINT arrives. One thread; poll() with
// timeouts in nanoseconds (ppoll), so delays keep their precision.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// One read from a socket: large enough that a whole TOP reply usually moves in one chunk.
constexpr size_t CHUNK_SIZE = 65536;
// A delay longer than this is a typing error, not a network.
constexpr long MAX_DELAY_MS = 10000;

int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Chunk
{
    int64_t due_ns;
    std::string bytes; // empty: the source half-closed, pass the end on
    size_t sent = 0;
};

// One direction of a connection: bytes read from `from` wait in `queue` until they are due on
// `to`.
struct Direction
{
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool source_ended = false; // read gave 0 or an error: nothing more will come
    bool done = false;         // the end was passed on (or the peer is gone)
    uint64_t bytes = 0;        // bytes read from `from`
    int64_t last_read_ns = -1; // when `from` last gave bytes
    uint64_t bursts = 0;       // reads after a pause of at least the delay
};

struct Connection
{
    int id = 0;
    int client = -1;
    int server = -1;
    Direction up;   // client to server
    Direction down; // server to client
    bool failed = false;
};

int signal_pipe[2] = {-1, -1};

void on_signal(int)
{
    char c = 1;
    ssize_t n = write(signal_pipe[1], &c, 1);
    (void)n;
}

void set_nodelay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int listen_local()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int local_port(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

int connect_local(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    set_nodelay(fd);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Reads what is there from d.from and queues it, due `delay_ns` from now.
void pull(Direction &d, int64_t delay_ns)
{
    static char buffer[CHUNK_SIZE];
    ssize_t n = read(d.from, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    int64_t due = now_ns() + delay_ns;
    if (n <= 0) {
        d.source_ended = true;
        d.queue.push_back(Chunk{due, std::string(), 0});
        return;
    }
    d.bytes += uint64_t(n);
    const int64_t now = due - delay_ns;
    if (d.last_read_ns < 0 || now - d.last_read_ns >= delay_ns)
        d.bursts++;
    d.last_read_ns = now;
    d.queue.push_back(Chunk{due, std::string(buffer, size_t(n)), 0});
}

// Writes every chunk that is due. False when the destination is gone.
bool push(Direction &d, int64_t now)
{
    while (!d.queue.empty() && d.queue.front().due_ns <= now) {
        Chunk &c = d.queue.front();
        if (c.bytes.empty()) {
            shutdown(d.to, SHUT_WR);
            d.done = true;
            d.queue.clear();
            return true;
        }
        ssize_t n = send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n < 0)
            return false;
        c.sent += size_t(n);
        if (c.sent < c.bytes.size())
            return true;
        d.queue.pop_front();
    }
    return true;
}

bool ended(const Connection &c)
{
    return c.failed || (c.up.done && c.down.done);
}

void finish(Connection &c)
{
    printf("CLOSED %d TO_SERVER %llu TO_CLIENT %llu TURNS %llu\n", c.id,
           static_cast<unsigned long long>(c.up.bytes),
           static_cast<unsigned long long>(c.down.bytes),
           static_cast<unsigned long long>(c.up.bursts));
    fflush(stdout);
    close(c.client);
    close(c.server);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: delay_relay TARGET_PORT DELAY_MS\n");
        return 2;
    }
    const int target = atoi(argv[1]);
    const long delay_ms = atol(argv[2]);
    if (target <= 0 || target > 65535 || delay_ms < 0 || delay_ms > MAX_DELAY_MS) {
        fprintf(stderr, "delay_relay: bad port or delay\n");
        return 2;
    }
    const int64_t delay_ns = int64_t(delay_ms) * 1000000;
    if (pipe2(signal_pipe, O_CLOEXEC) != 0)
        return 1;
    struct sigaction sa
    {
    };
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const int listener = listen_local();
    if (listener < 0) {
        fprintf(stderr, "delay_relay: cannot listen: %s\n", strerror(errno));
        return 1;
    }
    printf("PORT %d\n", local_port(listener));
    fflush(stdout);

    std::vector<std::unique_ptr<Connection>> connections;
    int next_id = 1;
    bool watch_stdin = true;
    for (;;) {
        // Fixed slots first, then two per connection (client, server).
        std::vector<pollfd> fds = {
            {signal_pipe[0], POLLIN, 0}, {watch_stdin ? 0 : -1, POLLIN, 0}, {listener, POLLIN, 0}};
        int64_t now = now_ns();
        int64_t next_due = -1;
        for (auto &c : connections) {
            short client_events = 0, server_events = 0;
            if (!c->up.source_ended)
                client_events |= POLLIN;
            if (!c->down.source_ended)
                server_events |= POLLIN;
            // A chunk that is due but did not go out completely waits for room.
            for (Direction *d : {&c->up, &c->down}) {
                if (d->queue.empty())
                    continue;
                int64_t due = d->queue.front().due_ns;
                if (due <= now)
                    (d == &c->up ? server_events : client_events) |= POLLOUT;
                else if (next_due < 0 || due < next_due)
                    next_due = due;
            }
            // A socket with nothing to watch is left out: a hung-up one would wake poll at once.
            fds.push_back({client_events ? c->client : -1, client_events, 0});
            fds.push_back({server_events ? c->server : -1, server_events, 0});
        }
        timespec timeout{};
        timespec *timeout_arg = nullptr;
        if (next_due >= 0) {
            int64_t wait = next_due > now ? next_due - now : 0;
            timeout.tv_sec = wait / 1000000000;
            timeout.tv_nsec = wait % 1000000000;
            timeout_arg = &timeout;
        }
        int r = ppoll(fds.data(), fds.size(), timeout_arg, nullptr);
        if (r < 0 && errno != EINTR) {
            perror("delay_relay: poll");
            break;
        }
        if (fds[0].revents & POLLIN)
            break;
        if (watch_stdin && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char b[256];
            ssize_t n = read(0, b, sizeof b);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        if (fds[2].revents & POLLIN) {
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                set_nodelay(client);
                int server = connect_local(target);
                if (server < 0) {
                    close(client);
                } else {
                    auto c = std::make_unique<Connection>();
                    c->id = next_id++;
                    c->client = client;
                    c->server = server;
                    c->up.from = client;
                    c->up.to = server;
                    c->down.from = server;
                    c->down.to = client;
                    connections.push_back(std::move(c));
                }
            }
        }
        // The new connection (if any) has no slot yet: it is served from the next round on.
        for (size_t i = 0; i + 3 < fds.size() && i / 2 < connections.size(); i += 2) {
            Connection &c = *connections[i / 2];
            const pollfd &cf = fds[3 + i];
            const pollfd &sf = fds[4 + i];
            if (cf.revents & (POLLIN | POLLHUP | POLLERR) && !c.up.source_ended)
                pull(c.up, delay_ns);
            if (sf.revents & (POLLIN | POLLHUP | POLLERR) && !c.down.source_ended)
                pull(c.down, delay_ns);
        }
        now = now_ns();
        for (auto &c : connections) {
            if (!push(c->up, now) || !push(c->down, now))
                c->failed = true;
        }
        for (size_t i = 0; i < connections.size();) {
            if (ended(*connections[i])) {
                finish(*connections[i]);
                connections.erase(connections.begin() + long(i));
            } else {
                i++;
            }
        }
    }
    for (auto &c : connections)
        finish(*c);
    close(listener);
    return 0;
}
