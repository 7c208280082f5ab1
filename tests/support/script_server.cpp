// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/script_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Plays scripted conversations to clients on a loopback port from one background thread. The
// chained calls append steps to the last script in scripts_, and next_connection() opens another;
// start() then binds a port and launches run(), which accepts one client per script in turn and
// hands it to serve(). Scripts are read without a lock, so they have to be complete before
// start(). Recorded lines, counters and the finished flag are shared with the test under mutex_. A
// byte in stop_pipe_ wakes whichever poll the thread is in, so the destructor need not wait out a
// timeout.
long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

ScriptServer::ScriptServer()
{
    // One empty script exists from the start, so that scripts_.back() is valid for the first step
    // added.
    scripts_.emplace_back();
}

ScriptServer::~ScriptServer()
{
    // The flag is set before the byte is written, so a thread woken by the pipe already sees it.
    stopping_ = true;
    if (stop_pipe_[1] >= 0) {
        char c = 1;
        ssize_t n = write(stop_pipe_[1], &c, 1);
        (void)n;
    }
    if (thread_.joinable())
        thread_.join();
    // Closed only after the join: the thread polls these descriptors, and a closed number could be
    // reused for something else.
    for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]})
        if (fd >= 0)
            close(fd);
}

ScriptServer &ScriptServer::send(const std::string &bytes)
{
    // A chunk as large as the text makes serve() send it in one round; for an empty text the loop
    // there does not run at all.
    scripts_.back().push_back(Step{STEP_SEND, bytes, bytes.size(), 0});
    return *this;
}

ScriptServer &ScriptServer::send_chunked(const std::string &bytes, size_t chunk_size, int delay_ms)
{
    // A chunk size of 0 becomes 1, as the loop in serve() would otherwise never advance.
    scripts_.back().push_back(Step{STEP_SEND, bytes, chunk_size == 0 ? 1 : chunk_size, delay_ms});
    return *this;
}

ScriptServer &ScriptServer::expect_line(int max_wait_ms)
{
    // The last field depends on the kind of step: the longest wait here and in silent(), the gap
    // between chunks in send_chunked(), the length of the pause in pause().
    scripts_.back().push_back(Step{STEP_EXPECT, {}, 0, max_wait_ms});
    return *this;
}

ScriptServer &ScriptServer::silent(int max_ms)
{
    scripts_.back().push_back(Step{STEP_SILENT, {}, 0, max_ms});
    return *this;
}

ScriptServer &ScriptServer::pause(int ms)
{
    scripts_.back().push_back(Step{STEP_PAUSE, {}, 0, ms});
    return *this;
}

ScriptServer &ScriptServer::hang_up()
{
    scripts_.back().push_back(Step{STEP_HANG_UP, {}, 0, 0});
    return *this;
}

ScriptServer &ScriptServer::next_connection()
{
    scripts_.emplace_back();
    return *this;
}

ScriptServer &ScriptServer::mark(const std::string &label)
{
    scripts_.back().push_back(Step{STEP_MARK, label, 0, 0});
    return *this;
}

ScriptServer &ScriptServer::discard_read_ahead()
{
    scripts_.back().push_back(Step{STEP_DISCARD, {}, 0, 0});
    return *this;
}

void ScriptServer::set_socket_buffers(int bytes)
{
    socket_buffers_ = bytes;
}

bool ScriptServer::start()
{
    // A second call changes nothing while the thread object is still joinable, even if its scripts
    // are finished.
    if (thread_.joinable())
        return true;
    if (pipe2(stop_pipe_, O_CLOEXEC) != 0)
        return false;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Accepted sockets inherit the listening socket's buffer sizes.
    if (socket_buffers_ > 0 && (setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &socket_buffers_,
                                           sizeof socket_buffers_) != 0 ||
                                setsockopt(listen_fd_, SOL_SOCKET, SO_SNDBUF, &socket_buffers_,
                                           sizeof socket_buffers_) != 0))
        return false;
    // The address holds port 0, so the kernel picks one and getsockname() reads it back.
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 4) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return false;
    port_ = ntohs(addr.sin_port);
    // The thread starts last, when port_ and listen_fd_ are settled, so it can read them without a
    // lock.
    thread_ = std::thread(&ScriptServer::run, this);
    return true;
}

int ScriptServer::port() const
{
    return port_;
}

bool ScriptServer::wait_finished(int max_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting as well, so a run that finished earlier returns true
    // at once.
    return finished_cv_.wait_for(lock, std::chrono::milliseconds(max_ms),
                                 [this] { return finished_; });
}

// Returns a copy, because the thread may still be adding lines.
std::vector<std::string> ScriptServer::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

int ScriptServer::client_closes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return client_closes_;
}

int ScriptServer::connections_accepted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

void ScriptServer::record(const std::string &line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

bool ScriptServer::wait_readable(int fd, int max_ms)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    int r;
    do {
        // poll() takes a negative time as "wait forever", so it is cut to 0.
        r = poll(fds, 2, max_ms < 0 ? 0 : max_ms);
    } while (r < 0 && errno == EINTR && !stopping_);
    // False stands for a timeout, a stop or a failed poll. A hang-up on `fd` gives true, and the
    // recv() that follows reports it.
    if (r <= 0 || stopping_ || (fds[1].revents & POLLIN))
        return false;
    return true;
}

// Here running out of time is the normal end and gives false; true means the server is stopping
// and the caller should leave.
bool ScriptServer::sleep_or_stop(int ms)
{
    pollfd fds[1] = {{stop_pipe_[0], POLLIN, 0}};
    int r;
    do {
        r = poll(fds, 1, ms);
    } while (r < 0 && errno == EINTR && !stopping_);
    return stopping_ || r > 0;
}

void ScriptServer::run()
{
    for (const std::vector<Step> &script : scripts_) {
        // The client may never come: the wait for it is bounded too.
        if (!wait_readable(listen_fd_, DEFAULT_WAIT_MS * 2))
            break;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            accepted_++;
        }
        // Bytes read past the last line of one client must not show up as input from the next.
        pending_.clear();
        serve(fd, script);
        close(fd);
        if (stopping_)
            break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Reached however the loop ends, also when no client came, so wait_finished() is not left
    // waiting for a script that will never run.
    finished_ = true;
    finished_cv_.notify_all();
}

bool ScriptServer::send_bytes(int fd, const char *data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE.
        // MSG_DONTWAIT keeps a full buffer from blocking here, where the stop pipe would go
        // unnoticed.
        ssize_t n = ::send(fd, data + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
            // The limit applies to one stall and starts again once the client has taken some
            // bytes.
            if (poll(fds, 2, DEFAULT_WAIT_MS) <= 0 || stopping_ || (fds[1].revents & POLLIN))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Hands out one line with its LF and keeps the rest: if "USER a\r\nPA" arrives, the line is "USER
// a\r\n" and "PA" waits in pending_ for the next call.
ScriptServer::ReadResult ScriptServer::read_line(int fd, int max_ms, std::string &line)
{
    // One deadline covers all the reads, so a client that sends single bytes cannot stretch the
    // wait.
    long long deadline = now_ms() + max_ms;
    for (;;) {
        size_t lf = pending_.find('\n');
        if (lf != std::string::npos) {
            line = pending_.substr(0, lf + 1);
            pending_.erase(0, lf + 1);
            return READ_LINE;
        }
        long long left = deadline - now_ms();
        if (left <= 0)
            return READ_TIMEOUT;
        if (!wait_readable(fd, int(left)))
            return stopping_ ? READ_STOPPED : READ_TIMEOUT;
        char chunk[1024];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return READ_CLOSED;
        pending_.append(chunk, size_t(n));
    }
}

// Returning early drops the remaining steps; run() then closes the connection.
void ScriptServer::serve(int fd, const std::vector<Step> &script)
{
    for (const Step &step : script) {
        if (stopping_)
            return;
        switch (step.kind) {
        case STEP_SEND: {
            for (size_t at = 0; at < step.bytes.size(); at += step.chunk_size) {
                // The delay falls between chunks only: 5 bytes in chunks of 2 go out as 2, 2 and 1
                // with two delays.
                if (at > 0 && step.ms > 0 && sleep_or_stop(step.ms))
                    return;
                size_t n = std::min(step.chunk_size, step.bytes.size() - at);
                if (!send_bytes(fd, step.bytes.data() + at, n))
                    return;
            }
            break;
        }
        case STEP_EXPECT: {
            std::string line;
            ReadResult r = read_line(fd, step.ms, line);
            if (r == READ_LINE) {
                record(line);
                break;
            }
            // An unfinished line is recorded too, recognisable by its missing LF. Timeout, close
            // and stop all end the script here, but only a close is counted.
            if (!pending_.empty())
                record(pending_);
            if (r == READ_CLOSED) {
                std::lock_guard<std::mutex> lock(mutex_);
                client_closes_++;
            }
            return;
        }
        // Sends nothing while recording what the client says. Running out of time is the expected
        // end, and the script goes on with the next step.
        case STEP_SILENT: {
            long long deadline = now_ms() + step.ms;
            for (;;) {
                std::string line;
                long long left = deadline - now_ms();
                ReadResult r = left > 0 ? read_line(fd, int(left), line) : READ_TIMEOUT;
                if (r == READ_LINE) {
                    record(line);
                    continue;
                }
                if (r == READ_CLOSED) {
                    if (!pending_.empty())
                        record(pending_);
                    pending_.clear();
                    // Locked only after record(), which takes the same mutex; holding it across
                    // that call would deadlock.
                    std::lock_guard<std::mutex> lock(mutex_);
                    client_closes_++;
                    return;
                }
                if (r == READ_STOPPED)
                    return;
                break;
            }
            break;
        }
        case STEP_PAUSE:
            if (sleep_or_stop(step.ms))
                return;
            break;
        case STEP_HANG_UP:
            return;
        case STEP_MARK:
            record(step.bytes);
            break;
        case STEP_DISCARD:
            // Drops only what has already been read; bytes still in the socket arrive with the
            // next read.
            pending_.clear();
            break;
        }
    }
}

// Appends one whole session to the current script. Replies follow in fixed order whatever the
// client sends, so it must ask in that order. With a count of 3 the mailbox line is "+OK 3 300",
// in step with the 100 given per message below.
ScriptServer &script_listed_mailbox(ScriptServer &server, int count, int wait_ms)
{
    server.send("+OK ready\r\n")
        .expect_line()
        .send("-ERR no CAPA here\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK logged in\r\n")
        .expect_line()
        .send("+OK " + std::to_string(count) + " " + std::to_string(count * 100) + "\r\n");
    for (int n = 1; n <= count; n++) {
        server.expect_line(wait_ms)
            .send("+OK " + std::to_string(n) + " 100\r\n")
            .expect_line(wait_ms)
            .send("+OK\r\nFrom: dee@example.org\r\nSubject: Note " + std::to_string(n) +
                  "\r\n\r\nHello.\r\n.\r\n");
    }
    return server;
}
