// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny scripted POP3 server for transcript tests.
//
// ScriptServer listens on 127.0.0.1 at a port of the system's choice and, on its own thread,
// serves one or more connections in sequence. Each connection follows its own script of steps:
// send bytes, send bytes in chunks with pauses, read one client line (recorded), stay silent
// (recording whatever arrives) until the client closes or a bounded time passes, hang up. When
// a connection's script ends the server closes that connection and accepts the next one.
//
// Every client line read is recorded byte for byte, with its line end, in one transcript over
// all connections. Every wait is bounded (a connection that does not come within
// 2 * DEFAULT_WAIT_MS ends the whole script), and the destructor stops the thread at once and
// joins it.
//
// A send waits at most DEFAULT_WAIT_MS for the client to make room; a client that never reads
// ends the connection's script there.
//
// Typical use:
//     ScriptServer server;
//     server.send("+OK ready\r\n").expect_line().send("+OK\r\n").expect_line()
//           .send("-ERR no\r\n").silent(2000);
//     ASSERT_TRUE(server.start());
//     ... client talks to server.port() ...
//     server.wait_finished(5000);
//     EXPECT_EQ(server.lines(), (std::vector<std::string>{"USER a\r\n", "PASS b\r\n"}));
//
// Plain C++ (no Qt, no GoogleTest): usable from both kinds of test programs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptServer
{
  public:
    // The longest any single wait of the server lasts unless a step gives its own bound.
    static const int DEFAULT_WAIT_MS = 5000;

    ScriptServer();
    ~ScriptServer();
    ScriptServer(const ScriptServer &) = delete;
    ScriptServer &operator=(const ScriptServer &) = delete;

    // Script building, before start(). Each call adds a step to the current connection's script
    // and returns the server for chaining.

    // Sends `bytes` in one write.
    ScriptServer &send(const std::string &bytes);
    // Sends `bytes` in writes of `chunk_size` bytes with `delay_ms` between them (chunk_size 1
    // sends byte by byte).
    ScriptServer &send_chunked(const std::string &bytes, size_t chunk_size, int delay_ms);
    // Reads one client line (up to and including LF) and records it. Waits at most
    // `max_wait_ms`; if the client closes or the time passes first, the script of this
    // connection ends there (a partial line is recorded as it is).
    ScriptServer &expect_line(int max_wait_ms = DEFAULT_WAIT_MS);
    // Sends nothing, records every line that arrives, until the client closes or `max_ms`
    // passes; then the script goes on.
    ScriptServer &silent(int max_ms = DEFAULT_WAIT_MS);
    // Pauses `ms` without reading.
    ScriptServer &pause(int ms);
    // Closes the connection now (the remaining steps of this connection are skipped).
    ScriptServer &hang_up();
    // Starts the script of the next connection, accepted after this one has closed.
    ScriptServer &next_connection();
    // Records `label` in the transcript at this point of the script, so a test can see which
    // lines had arrived before the server went on (for example, before a reply was sent).
    ScriptServer &mark(const std::string &label);

    // Drops, unrecorded, what the server had read beyond the last line it took: as a server
    // that checks the password in one process and then hands the connection to another loses
    // the first one's read buffer. Bytes still in the socket are kept.
    ScriptServer &discard_read_ahead();

    // Before start(): the size of the connections' kernel send and receive buffers (the kernel
    // rounds it), so that a client that only writes, or only reads, soon finds them full.
    void set_socket_buffers(int bytes);

    // Binds, listens and starts the thread. Returns false when the socket cannot be set up.
    [[nodiscard]] bool start();

    // The port on 127.0.0.1, valid after start().
    [[nodiscard]] int port() const;

    // Waits at most `max_ms` until every connection's script has run. True when it has.
    bool wait_finished(int max_ms = DEFAULT_WAIT_MS);

    // The client lines recorded so far, in order, each with its line end.
    [[nodiscard]] std::vector<std::string> lines() const;

    // How many times the client closed its end while the server was reading.
    [[nodiscard]] int client_closes() const;

    // How many connections were accepted so far.
    [[nodiscard]] int connections_accepted() const;

  private:
    enum StepKind {
        STEP_SEND,
        STEP_EXPECT,
        STEP_SILENT,
        STEP_PAUSE,
        STEP_HANG_UP,
        STEP_MARK,
        STEP_DISCARD
    };
    struct Step
    {
        StepKind kind;
        std::string bytes;
        size_t chunk_size;
        int ms;
    };
    enum ReadResult { READ_LINE, READ_CLOSED, READ_TIMEOUT, READ_STOPPED };

    void run();
    void serve(int fd, const std::vector<Step> &script);
    bool send_bytes(int fd, const char *data, size_t length);
    ReadResult read_line(int fd, int max_ms, std::string &line);
    bool wait_readable(int fd, int max_ms);
    bool sleep_or_stop(int ms);
    void record(const std::string &line);

    std::vector<std::vector<Step>> scripts_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    int port_ = 0;
    int socket_buffers_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::string pending_; // bytes read beyond the last recorded line

    mutable std::mutex mutex_;
    std::condition_variable finished_cv_;
    bool finished_ = false;
    std::vector<std::string> lines_;
    int client_closes_ = 0;
    int accepted_ = 0;
};

// The script of a mailbox of `count` messages ("Note 1", ...) listed one command at a time:
// the greeting, CAPA refused, USER, PASS, STAT, then LIST n and TOP n answered for each; every
// wait for a message's commands bounded by `wait_ms`. Returns `server` for more steps.
ScriptServer &script_listed_mailbox(ScriptServer &server, int count,
                                    int wait_ms = ScriptServer::DEFAULT_WAIT_MS);
