// SPDX-License-Identifier: GPL-3.0-or-later
// The POP3 client against a real Dovecot started by the fixture.
#include "net/transport.h"
#include "pop3/pop3.h"
#include "tests/pop3/pop3_test_support.h"
#include "tests/support/dovecot_server.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Plays whole POP3 sessions against a real Dovecot whose mailbox for "erin" holds two messages.
// The fixture adds the user and messages first and then starts the server, so message 1 is FIRST
// and message 2 is SECOND. Each test opens a session through open(), issues commands on the
// returned descriptor and closes it; a new session shows which deletions lasted. Deletions take
// effect only through QUIT, so the order of DELE, QUIT and close decides what is left.
const char LOCAL[] = "127.0.0.1";
const size_t TOP_BUFFER_SIZE = 20000; // what the mailbox listing passes

// Ten lines, seven of them body, so that TOP with five lines has something to leave out; the line
// with a leading dot brings dot-stuffing into play.
const char FIRST[] = "From: Ann <ann@example.test>\n"
                     "Subject: first\n"
                     "\n"
                     "one\n"
                     ".starts with a dot\n"
                     "three\n"
                     "four\n"
                     "five\n"
                     "six\n"
                     "seven\n";
const char SECOND[] = "From: Ben <ben@example.test>\n"
                      "Subject: second\n"
                      "\n"
                      "short body\n";

class DovecotTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        server_.add_user("erin", "s3cret pw");
        ASSERT_TRUE(server_.add_message("erin", FIRST));
        ASSERT_TRUE(server_.add_message("erin", SECOND));
        ASSERT_TRUE(server_.start()) << server_.error();
    }

    // Makes a fresh link each time, which also empties recorded_stages, so the stages seen
    // afterwards belong to the latest open alone. Returns the descriptor, which the caller closes,
    // or -1.
    int open(const char *password)
    {
        link_ = recording_link();
        return pop3_open(LOCAL, server_.port(), "erin", password, &POP3_PLAINTEXT, &link_);
    }

    DovecotServer server_;
    Pop3Link link_{};
};

TEST_F(DovecotTest, StatListAndTop)
{
    int fd = open("s3cret pw");
    ASSERT_GE(fd, 0) << server_.log_text();
    long count = 0, total = 0;
    ASSERT_EQ(pop3_stat(fd, &count, &total, &link_), 1);
    EXPECT_EQ(count, 2);
    // Dovecot counts sizes with CR LF line ends, as the files hold them.
    const long first_size = long(std::string(FIRST).size()) + 10;
    const long second_size = long(std::string(SECOND).size()) + 4;
    EXPECT_EQ(total, first_size + second_size);
    long size = 0;
    ASSERT_EQ(pop3_list(fd, 1, &size, &link_), 1);
    EXPECT_EQ(size, first_size);
    ASSERT_EQ(pop3_list(fd, 2, &size, &link_), 1);
    EXPECT_EQ(size, second_size);
    // There are only two messages, so the server refuses number 3 and the result is 0.
    EXPECT_EQ(pop3_list(fd, 3, &size, &link_), 0);

    std::vector<char> buffer(TOP_BUFFER_SIZE);
    // Zero body lines gives the headers, the blank line after them and the closing ".\r\n", which
    // stays in the buffer.
    ASSERT_EQ(pop3_top(fd, 1, 0, &link_, buffer.data(), buffer.size()), 1);
    EXPECT_STREQ(buffer.data(), "From: Ann <ann@example.test>\r\nSubject: first\r\n\r\n.\r\n");
    ASSERT_EQ(pop3_top(fd, 1, 5, &link_, buffer.data(), buffer.size()), 1);
    // Dovecot dot-stuffs the body line that starts with a dot; it is kept as received.
    EXPECT_STREQ(buffer.data(), "From: Ann <ann@example.test>\r\nSubject: first\r\n\r\n"
                                "one\r\n..starts with a dot\r\nthree\r\nfour\r\nfive\r\n.\r\n");
    ASSERT_EQ(pop3_retr(fd, 2, &link_, buffer.data(), buffer.size()), 1);
    EXPECT_STREQ(buffer.data(),
                 "From: Ben <ben@example.test>\r\nSubject: second\r\n\r\nshort body\r\n.\r\n");
    EXPECT_EQ(pop3_quit(fd, &link_), 1);
    net_close(fd);
    // No message was marked with DELE, so QUIT removed nothing.
    EXPECT_EQ(server_.message_count("erin"), 2);
}

TEST_F(DovecotTest, DeleThenQuitRemovesTheMessage)
{
    int fd = open("s3cret pw");
    ASSERT_GE(fd, 0) << server_.log_text();
    EXPECT_EQ(pop3_dele(fd, 1, &link_), 1);
    EXPECT_EQ(pop3_dele(fd, 1, &link_), 0); // already marked
    EXPECT_EQ(pop3_quit(fd, &link_), 1);
    net_close(fd);

    // Message numbers are given out anew for each session, so the former message 2 is number 1
    // here.
    fd = open("s3cret pw");
    ASSERT_GE(fd, 0);
    long count = 0, total = 0;
    ASSERT_EQ(pop3_stat(fd, &count, &total, &link_), 1);
    EXPECT_EQ(count, 1);
    std::vector<char> buffer(TOP_BUFFER_SIZE);
    ASSERT_EQ(pop3_top(fd, 1, 0, &link_, buffer.data(), buffer.size()), 1);
    EXPECT_NE(std::string(buffer.data()).find("Subject: second"), std::string::npos);
    EXPECT_EQ(pop3_quit(fd, &link_), 1);
    net_close(fd);
    EXPECT_EQ(server_.message_count("erin"), 1);
}

TEST_F(DovecotTest, DeleWithoutQuitKeepsTheMessage)
{
    int fd = open("s3cret pw");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pop3_dele(fd, 2, &link_), 1);
    net_close(fd); // no QUIT: no update state, nothing removed
    fd = open("s3cret pw");
    ASSERT_GE(fd, 0);
    long count = 0, total = 0;
    ASSERT_EQ(pop3_stat(fd, &count, &total, &link_), 1);
    EXPECT_EQ(count, 2);
    net_close(fd);
}

TEST_F(DovecotTest, WrongPasswordFailsAndShowsNoPassword)
{
    EXPECT_EQ(open("wrong"), -1);
    ASSERT_FALSE(recorded_stages.empty());
    // The recorded text has the password masked. It is also the last stage, as the refused PASS
    // ended the open.
    EXPECT_EQ(recorded_stages.back(), (StageReport{STAGE_SENDING, "PASS xxxx", link_.port}));
    // The first word of the real password alone is refused, so the part after the blank counts as
    // well.
    EXPECT_EQ(open("s3cret"), -1);
}

} // namespace
