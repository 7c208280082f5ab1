// SPDX-License-Identifier: GPL-3.0-or-later
// The shared test servers themselves: what other tests rely on them to do.
#include "tests/support/dovecot_server.h"
#include "tests/support/script_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Talks to the shared test servers over plain sockets, without the POP3 client, so that a fault in
// the client cannot hide one in the servers. The helpers connect, send text and collect replies,
// with a bounded number of polls. The ScriptServer tests check the recorded lines, the counted
// closes and a prompt shutdown; the Dovecot test checks message order, counts and login. Replies
// are read before the next command wherever the order matters.
int connect_local(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Returns void because a gtest ASSERT can only be used in such a function; a failure ends this
// helper, not the calling test. MSG_NOSIGNAL turns a send to a closed peer into an error instead
// of a SIGPIPE that would kill the test program.
void send_text(int fd, const std::string &text)
{
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
}

// Reads until `end` has arrived, the peer closes, or 5 s pass.
std::string read_until(int fd, const std::string &end)
{
    std::string got;
    for (int i = 0; i < 500 && got.find(end) == std::string::npos; i++) {
        pollfd p = {fd, POLLIN, 0};
        // Waits at most 10 ms per round, so 500 silent rounds add up to the five seconds.
        if (poll(&p, 1, 10) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        // Keeps whatever else came in the same chunk, so the result may go on past `end`.
        got.append(chunk, size_t(n));
    }
    return got;
}

// Reads the greeting and the USER reply first, so the text returned is the answer to PASS: "+OK"
// or "-ERR" at its start.
std::string login(int fd, const std::string &user, const std::string &password)
{
    read_until(fd, "\r\n");
    send_text(fd, "USER " + user + "\r\n");
    read_until(fd, "\r\n");
    send_text(fd, "PASS " + password + "\r\n");
    return read_until(fd, "\r\n");
}

TEST(ScriptServerTest, RecordsLinesAcrossConnectionsAndSeesTheClientClose)
{
    ScriptServer server;
    // No step expects the second line of this connection; NOOP arrives during the silence and must
    // still be recorded.
    server.send("+OK hi\r\n").expect_line().send_chunked("+OK split\r\n", 1, 1).silent(3000);
    server.next_connection().send("+OK again\r\n").expect_line();
    ASSERT_TRUE(server.start());

    int fd = connect_local(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_until(fd, "\r\n"), "+OK hi\r\n");
    send_text(fd, "USER a\r\n");
    EXPECT_EQ(read_until(fd, "\r\n"), "+OK split\r\n");
    send_text(fd, "NOOP\r\n");
    close(fd);

    fd = connect_local(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_until(fd, "\r\n"), "+OK again\r\n");
    send_text(fd, "QUIT\r\n");
    ASSERT_TRUE(server.wait_finished(5000));
    close(fd);

    EXPECT_EQ(server.lines(), (std::vector<std::string>{"USER a\r\n", "NOOP\r\n", "QUIT\r\n"}));
    // Only the first close is counted. The second connection's script ends with QUIT, and the test
    // waits for that before it closes its own end.
    EXPECT_EQ(server.client_closes(), 1);
    EXPECT_EQ(server.connections_accepted(), 2);
}

// Lines that came in one write with the last one taken are lost; a line sent after the
// server's reply still arrives.
TEST(ScriptServerTest, DiscardReadAheadDropsOnlyWhatWasReadAlready)
{
    ScriptServer server;
    server.expect_line().expect_line().send("+OK\r\n").discard_read_ahead().expect_line();
    ASSERT_TRUE(server.start());
    int fd = connect_local(server.port());
    ASSERT_GE(fd, 0);
    // All three lines go out in one write. The script takes USER and PASS, and STAT, already read
    // along with them, is what gets discarded.
    send_text(fd, "USER a\r\nPASS b\r\nSTAT\r\n");
    EXPECT_EQ(read_until(fd, "\r\n"), "+OK\r\n");
    send_text(fd, "NOOP\r\n");
    ASSERT_TRUE(server.wait_finished(5000));
    close(fd);
    EXPECT_EQ(server.lines(), (std::vector<std::string>{"USER a\r\n", "PASS b\r\n", "NOOP\r\n"}));
}

TEST(ScriptServerTest, DestructorStopsASilentServerAtOnce)
{
    auto begin = std::chrono::steady_clock::now();
    {
        ScriptServer server;
        // A silence of 60000 ms, so the limit of two seconds below can only be met if the
        // destructor breaks it off.
        server.send("+OK\r\n").silent(60000);
        ASSERT_TRUE(server.start());
        int fd = connect_local(server.port());
        ASSERT_GE(fd, 0);
        read_until(fd, "\r\n");
        close(fd);
    }
    {
        // Nobody connects to this one, so its destructor has to end a server that is still waiting
        // for a client.
        ScriptServer never_contacted;
        never_contacted.send("+OK\r\n");
        ASSERT_TRUE(never_contacted.start());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

TEST(DovecotServerTest, NumbersMessagesInTheOrderAddedAndCountsWhatIsLeft)
{
    DovecotServer server;
    server.add_user("carol", "pw1");
    server.add_user("dave", "pw2");
    // More than nine, so that an order by name text rather than by time would show.
    for (int i = 1; i <= 12; i++)
        ASSERT_TRUE(server.add_message("carol", "Subject: m" + std::to_string(i) + "\n\nx\n"));
    ASSERT_TRUE(server.add_message("dave", "Subject: only\n\nbody\n"));
    ASSERT_TRUE(server.start()) << server.error();
    EXPECT_EQ(server.message_count("carol"), 12);
    // An unknown user gives -1, which keeps it apart from an empty mailbox.
    EXPECT_EQ(server.message_count("nobody"), -1);

    int fd = connect_local(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(login(fd, "carol", "pw1").substr(0, 3), "+OK");
    for (int i = 1; i <= 12; i++) {
        send_text(fd, "TOP " + std::to_string(i) + " 0\r\n");
        // TOP has a reply of several lines, so the read goes on to the line holding a single dot
        // and not just to the first line end.
        std::string reply = read_until(fd, "\r\n.\r\n");
        // The line end belongs to the searched text; without it "Subject: m1" would also be found
        // in messages 10 to 12.
        EXPECT_NE(reply.find("Subject: m" + std::to_string(i) + "\r\n"), std::string::npos)
            << "message " << i << ": " << reply;
    }
    send_text(fd, "DELE 3\r\n");
    read_until(fd, "\r\n");
    send_text(fd, "QUIT\r\n");
    // Waits for the answer to QUIT before counting, since that is when the deletion takes effect:
    // 12 messages less one leaves 11.
    read_until(fd, "\r\n");
    close(fd);
    EXPECT_EQ(server.message_count("carol"), 11);

    fd = connect_local(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(login(fd, "dave", "wrong").substr(0, 4), "-ERR");
    close(fd);
}

} // namespace
