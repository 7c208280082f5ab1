// SPDX-License-Identifier: GPL-3.0-or-later
// Servers that misbehave, against the transport and the POP3 command layer: one that never
// answers, one that never ends its line, one that hangs up in the middle of a reply, and one
// whose replies carry NUL bytes. In each case the call must end (at once, or at the user's
// Cancel), fail or succeed as stated, and leave the connection in step with the server.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/blocking_hook.h"
#include "net/pop3_link.h"
#include "net/socket_layer.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_reply.h"
#include "tests/reliability/hostile_hook.h"
#include "tests/support/script_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A cancelled call has to give up within this time of the cancel.
constexpr long long CANCEL_REACTION_MS = 100;
// The listing's TOP buffer and the buffer of the log-in replies.
constexpr size_t TOP_SIZE = 20000;

Pop3Link one_attempt()
{
    Pop3Link link{};
    link.attempts = 1;
    return link;
}

ScriptServer &login(ScriptServer &server)
{
    return server.send("+OK ready\r\n")
        .expect_line()
        .send("+OK user\r\n")
        .expect_line()
        .send("+OK pass\r\n");
}

int connect_logged_in(ScriptServer &server)
{
    Pop3Link link = one_attempt();
    return pop3_open("127.0.0.1", server.port(), "alice", "secret", &POP3_PLAINTEXT, &link);
}

// The open descriptors of this process.
int count_open_descriptors()
{
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        count++;
    }
    return count;
}

long long ms_since(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Where a silent server leaves the client waiting.
enum SilentAt { AT_GREETING, AT_STAT, AT_TOP_TEXT };

struct SilentCase
{
    const char *name;
    SilentAt at;
    bool cancel_from_thread; // else from inside the hook's wait, as the progress window does
};

void PrintTo(const SilentCase &c, std::ostream *out)
{
    *out << c.name;
}

class SilentServerTest : public ::testing::TestWithParam<SilentCase>
{
};

// A server that never answers: the call waits until Cancel, then gives up within 100 ms.
TEST_P(SilentServerTest, CancelEndsTheWaitAtOnce)
{
    const SilentCase c = GetParam();
    ScriptServer server;
    if (c.at != AT_GREETING)
        login(server).expect_line();
    if (c.at == AT_TOP_TEXT)
        server.send("+OK top follows\r\nSubject: x\r\n");
    server.silent(5000);
    ASSERT_TRUE(server.start());

    int socket = -1;
    if (c.at != AT_GREETING) {
        socket = connect_logged_in(server);
        ASSERT_NE(socket, -1);
    }
    CancelHook hook(c.cancel_from_thread ? -1ms : 200ms, c.cancel_from_thread ? -1 : 10);
    hook.install();
    std::atomic<bool> thread_cancelled{false};
    Clock::time_point thread_cancel_time{};
    std::thread canceller;
    NetWaiter *waiter = net_this_waiter();
    if (c.cancel_from_thread)
        canceller = std::thread([&] {
            std::this_thread::sleep_for(200ms);
            thread_cancel_time = Clock::now();
            thread_cancelled = net_cancel_waiter(waiter) == 1;
        });

    const Clock::time_point started = Clock::now();
    Pop3Link link = one_attempt();
    int result = 0;
    long count = -1, total = -1;
    std::vector<char> buffer(TOP_SIZE);
    switch (c.at) {
    case AT_GREETING:
        result =
            pop3_open("127.0.0.1", server.port(), "alice", "secret", &POP3_PLAINTEXT, &link) != -1;
        break;
    case AT_STAT:
        result = pop3_stat(socket, &count, &total, &link);
        break;
    case AT_TOP_TEXT:
        result = pop3_top(socket, 1, 0, &link, buffer.data(), buffer.size());
        break;
    }
    const Clock::time_point returned = Clock::now();
    if (canceller.joinable())
        canceller.join();

    EXPECT_EQ(result, 0);
    if (c.cancel_from_thread)
        EXPECT_TRUE(thread_cancelled);
    else
        ASSERT_TRUE(hook.cancelled);
    const auto reaction = std::chrono::duration_cast<std::chrono::microseconds>(
        returned - (c.cancel_from_thread ? thread_cancel_time : hook.cancel_time));
    EXPECT_LT(reaction.count(), CANCEL_REACTION_MS * 1000);
    std::printf("%s: the call gave up %lld us after the cancel\n", c.name,
                static_cast<long long>(reaction.count()));
    EXPECT_GE(ms_since(started), 150); // it did wait for the cancel
    EXPECT_EQ(count, -1);              // a failed STAT leaves its outputs alone
    net_close(socket);
}

INSTANTIATE_TEST_SUITE_P(
    NeverAnswers, SilentServerTest,
    ::testing::Values(SilentCase{"greeting_cancel_in_hook", AT_GREETING, false},
                      SilentCase{"greeting_cancel_from_thread", AT_GREETING, true},
                      SilentCase{"stat_cancel_in_hook", AT_STAT, false},
                      SilentCase{"top_text_cancel_in_hook", AT_TOP_TEXT, false},
                      SilentCase{"top_text_cancel_from_thread", AT_TOP_TEXT, true}),
    [](const auto &info) { return std::string(info.param.name); });

// A line that never ends: each reader fails once its buffer is full, without a cancel.
// A server that never accepts: its listen queue is full, so the kernel drops the connection
// request and connect waits (for minutes, with no cancel). Cancel ends the connect at once, and
// no socket is left behind.
TEST(NeverAccepts, CancelEndsTheConnect)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // Fill the queue until a connection request is no longer answered.
    std::vector<int> fillers;
    bool queue_full = false;
    for (int i = 0; i < 8 && !queue_full; i++) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
        (void)connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        pollfd p = {fd, POLLOUT, 0};
        queue_full = poll(&p, 1, 200) == 0;
    }
    if (!queue_full) {
        for (int fd : fillers)
            close(fd);
        close(listener);
        GTEST_SKIP() << "this system answers connection requests beyond the listen queue";
    }
    ASSERT_EQ(net_startup(), 0); // its cancel descriptors are made once, not per call
    const int open_before = count_open_descriptors();

    CancelHook hook(200ms);
    hook.install();
    Pop3Link link = one_attempt();
    EXPECT_EQ(
        pop3_open("127.0.0.1", ntohs(address.sin_port), "alice", "secret", &POP3_PLAINTEXT, &link),
        -1);
    ASSERT_TRUE(hook.cancelled);
    EXPECT_LT(hook.ms_since_cancel(), CANCEL_REACTION_MS);
    EXPECT_EQ(link.stage, STAGE_CONNECTING);
    EXPECT_EQ(count_open_descriptors(), open_before);
    for (int fd : fillers)
        close(fd);
    close(listener);
}

TEST(EndlessLine, EveryReaderFailsWhenItsBufferIsFull)
{
    const std::string endless(1 << 20, 'A'); // far more than any buffer, and no CR LF
    ScriptServer server;
    server.send("+OK " + endless).silent(3000); // a greeting that never ends
    login(server.next_connection()).expect_line().send("+OK " + endless).silent(3000);
    login(server.next_connection()).expect_line().send("+OK\r\n" + endless).silent(3000);
    ASSERT_TRUE(server.start());
    CancelHook hook; // only the hard limit: nothing here may need a cancel
    hook.install();

    const Clock::time_point started = Clock::now();
    Pop3Link link = one_attempt();
    EXPECT_EQ(pop3_open("127.0.0.1", server.port(), "alice", "secret", &POP3_PLAINTEXT, &link), -1);

    int socket = connect_logged_in(server);
    ASSERT_NE(socket, -1);
    long count = -1, total = -1;
    EXPECT_EQ(pop3_stat(socket, &count, &total, &link), 0);
    net_close(socket);

    socket = connect_logged_in(server);
    ASSERT_NE(socket, -1);
    std::vector<char> buffer(TOP_SIZE);
    EXPECT_EQ(pop3_top(socket, 1, 0, &link, buffer.data(), buffer.size()), 0);
    net_close(socket);

    EXPECT_FALSE(hook.cancelled);
    EXPECT_LT(ms_since(started), 5000);
    EXPECT_TRUE(server.wait_finished(5000));
}

// Hang-ups in the middle of a reply: the read ends with a failure at once.
TEST(HangUp, InTheMiddleOfAReplyFailsTheCommand)
{
    struct Case
    {
        const char *name;
        std::string sent; // after the TOP command, before the hang-up
    };
    const Case cases[] = {
        {"in the status line", "+OK 12"},
        {"after the status line", "+OK\r\n"},
        {"in a header line", "+OK\r\nFrom: alice@example.com\r\nSubj"},
        {"in the terminator", "+OK\r\nFrom: a\r\n\r\nbody\r\n.\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server;
        login(server).expect_line().send(c.sent).hang_up();
        ASSERT_TRUE(server.start());
        CancelHook hook;
        hook.install();
        const int socket = connect_logged_in(server);
        ASSERT_NE(socket, -1);
        const Clock::time_point started = Clock::now();
        Pop3Link link = one_attempt();
        std::vector<char> buffer(TOP_SIZE);
        EXPECT_EQ(pop3_top(socket, 1, 0, &link, buffer.data(), buffer.size()), 0);
        EXPECT_LT(ms_since(started), 2000);
        EXPECT_FALSE(hook.cancelled);
        // The connection is gone: the next command fails too, and nothing waits.
        long count = -1, total = -1;
        EXPECT_EQ(pop3_stat(socket, &count, &total, &link), 0);
        net_close(socket);
    }
}

// NUL bytes in replies: nothing reads past them or loses step with the server. A status line
// is judged by what precedes its first NUL; a multi-line text is taken whole, NULs included,
// up to its terminator, and the next reply is read where it begins.
TEST(NulBytes, RepliesStayInStepWithTheServer)
{
    using namespace std::string_literals;
    ScriptServer server;
    server.send("+OK\0 hello\r\n"s)
        .expect_line()
        .send("+OK\0\0\r\n"s)
        .expect_line()
        .send("+OK\r\n"s)
        .expect_line()
        .send("+OK\0 9 99\r\n"s)
        .expect_line()
        .send("\0+OK 1 10\r\n"s)
        .expect_line()
        .send("+OK\r\nFrom: a\0b\r\nSubject: \0\0\r\n\r\nbody\0\r\n.\r\n"s)
        .expect_line()
        .send("+OK 2 321\r\n"s)
        .silent(3000);
    ASSERT_TRUE(server.start());
    CancelHook hook;
    hook.install();

    const int socket = connect_logged_in(server);
    ASSERT_NE(socket, -1) << "a greeting and a USER reply whose first token is +OK log in";
    Pop3Link link = one_attempt();
    long count = -1, total = -1;
    // "+OK" then NUL: the token is "+OK"; the numbers after the NUL are not seen.
    ASSERT_EQ(pop3_stat(socket, &count, &total, &link), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(total, 0);
    long size = -1;
    EXPECT_EQ(pop3_list(socket, 1, &size, &link), 0) << "a status that begins with NUL";
    EXPECT_EQ(size, -1);

    std::vector<char> buffer(TOP_SIZE);
    ASSERT_EQ(pop3_top(socket, 1, 0, &link, buffer.data(), buffer.size()), 1);
    const std::string text = "From: a\0b\r\nSubject: \0\0\r\n\r\nbody\0\r\n.\r\n"s;
    EXPECT_EQ(std::string(buffer.data(), text.size()), text);
    EXPECT_EQ(buffer[text.size()], '\0');
    ASSERT_EQ(pop3_list(socket, 2, &size, &link), 1) << "the next reply is read where it begins";
    EXPECT_EQ(size, 321);
    net_close(socket);
    EXPECT_FALSE(hook.cancelled);
}

// A TOP reply longer than the buffer fails the raw TOP without running past the buffer.
TEST(LongReply, TopTextLongerThanTheBufferFails)
{
    const std::string header = "From: a\r\nX-Long: " + std::string(30000, 'x') + "\r\n\r\n.\r\n";
    ScriptServer server;
    login(server).expect_line().send("+OK\r\n" + header).silent(3000);
    ASSERT_TRUE(server.start());
    CancelHook hook;
    hook.install();
    const int socket = connect_logged_in(server);
    ASSERT_NE(socket, -1);
    Pop3Link link = one_attempt();
    std::vector<char> buffer(TOP_SIZE);
    EXPECT_EQ(pop3_top(socket, 1, 0, &link, buffer.data(), buffer.size()), 0);
    EXPECT_FALSE(hook.cancelled);
    net_close(socket);
}

} // namespace
