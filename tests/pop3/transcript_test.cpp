// SPDX-License-Identifier: GPL-3.0-or-later
// Transcripts against the scripted server: what the client sends, and what it makes of replies.
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_reply.h"
#include "tests/pop3/pop3_test_support.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/script_server.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const char LOCAL[] = "127.0.0.1";

// Connects to the server and reads its greeting.
int connect_and_greet(ScriptServer &server, Pop3Link &link)
{
    // The server must already be started here, because the client connects to its port. On success
    // the caller owns the returned descriptor and closes it. A failed connect falls through with
    // its negative value.
    int fd = net_connect(LOCAL, server.port(), &link);
    char greeting[256];
    // The greeting has to be read off before the first command. Otherwise the first reply the test
    // looks at would be the greeting, and every later reply would be matched to the wrong command.
    if (fd >= 0 && !pop3_read_status(fd, greeting, sizeof greeting)) {
        net_close(fd);
        return -1;
    }
    return fd;
}

// The script mirrors the dialogue: greeting, then one line read and one reply sent for USER and
// for PASS. The closing silence keeps the server on the connection until the client closes it.
TEST(Pop3OpenTest, LogsInAndReportsEveryStage)
{
    ScriptServer server;
    server.send("+OK ready\r\n").expect_line().send("+OK\r\n").expect_line().send("+OK\r\n");
    server.silent(3000);
    ASSERT_TRUE(server.start());

    Pop3Link link = recording_link();
    int fd = pop3_open(LOCAL, server.port(), "alice", "secret", &POP3_PLAINTEXT, &link);
    ASSERT_GE(fd, 0);
    // Closing comes before wait_finished because the close is what ends the server's silence. The
    // received lines are compared only after the script has run out.
    net_close(fd);
    ASSERT_TRUE(server.wait_finished());

    EXPECT_EQ(server.lines(), (Lines{"USER alice\r\n", "PASS secret\r\n"}));
    uint32_t port = uint32_t(server.port());
    // The port is 0 in the first two reports and the real one from STAGE_CONNECTED on, so the link
    // learns its port only once the connection stands. The password never reaches the report: the
    // line sent is "PASS secret", the one shown is "PASS xxxx".
    EXPECT_EQ(recorded_stages, (std::vector<StageReport>{{STAGE_RESOLVING, LOCAL, 0},
                                                         {STAGE_CONNECTING, LOCAL, 0},
                                                         {STAGE_CONNECTED, LOCAL, port},
                                                         {STAGE_SENDING, "USER alice\r\n", port},
                                                         {STAGE_SENDING, "PASS xxxx", port}}));
    EXPECT_EQ(link.port, port);
}

// One scripted log-in. The three replies are sent only as far as the client gets, and sent lists
// the lines the server should have received by then, so an early refusal shows up as a shorter
// list.
struct OpenCase
{
    const char *name;
    const char *greeting;
    const char *user_reply;
    const char *pass_reply;
    bool logged_in;
    Lines sent;
};

TEST(Pop3OpenTest, GreetingUserAndPasswordReplies)
{
    // A bare "+OK" is enough, but "+OKAY" is not, since the status word must stand alone. After a
    // refusal the next reply in the script is still "+OK", so a client that wrongly went on would
    // be caught by the extra line it sends.
    const OpenCase cases[] = {
        {"accepted",
         "+OK POP3 ready\r\n",
         "+OK\r\n",
         "+OK logged in\r\n",
         true,
         {"USER bob\r\n", "PASS pw\r\n"}},
        {"bare_ok_greeting_accepted",
         "+OK\r\n",
         "+OK\r\n",
         "+OK\r\n",
         true,
         {"USER bob\r\n", "PASS pw\r\n"}},
        {"greeting_refused_sends_no_user", "-ERR busy\r\n", "+OK\r\n", "+OK\r\n", false, {}},
        {"ok_glued_to_text_refused", "+OKAY\r\n", "+OK\r\n", "+OK\r\n", false, {}},
        {"user_refused_sends_no_pass",
         "+OK\r\n",
         "-ERR who\r\n",
         "+OK\r\n",
         false,
         {"USER bob\r\n"}},
        {"wrong_password",
         "+OK\r\n",
         "+OK\r\n",
         "-ERR [AUTH] Authentication failed.\r\n",
         false,
         {"USER bob\r\n", "PASS pw\r\n"}},
    };
    for (const OpenCase &c : cases) {
        ScriptServer server;
        server.send(c.greeting).expect_line().send(c.user_reply).expect_line();
        server.send(c.pass_reply).silent(3000);
        ASSERT_TRUE(server.start());
        Pop3Link link = recording_link();
        int fd = pop3_open(LOCAL, server.port(), "bob", "pw", &POP3_PLAINTEXT, &link);
        if (c.logged_in) {
            EXPECT_GE(fd, 0) << c.name;
            net_close(fd);
        } else {
            // The test holds no descriptor to close in this branch, so the close counted below can
            // only come from pop3_open itself.
            EXPECT_EQ(fd, -1) << c.name;
        }
        ASSERT_TRUE(server.wait_finished()) << c.name;
        EXPECT_EQ(server.lines(), c.sent) << c.name;
        // A failed log-in closes the socket: the server sees the close, not a time-out.
        EXPECT_EQ(server.client_closes(), 1) << c.name;
    }
}

// Covers both sides of the length limit: texts of exactly POP3_ACCOUNT_TEXT_MAX characters must
// arrive uncut, and one character more must be refused.
TEST(Pop3OpenTest, AccountTextsAreSentWholeAndLineBreaksRefused)
{
    const std::string user(POP3_ACCOUNT_TEXT_MAX, 'u');
    // Four characters of "PASS" plus the limit less four make exactly the limit. Beginning the
    // password with the command word also checks that such a value is sent unchanged.
    const std::string password = "PASS" + std::string(POP3_ACCOUNT_TEXT_MAX - 4, 'p');
    ScriptServer server;
    server.send("+OK\r\n").expect_line().send("+OK\r\n").expect_line().send("+OK\r\n");
    server.expect_line().send("+OK\r\n").silent(3000);
    ASSERT_TRUE(server.start());

    Pop3Link link = recording_link();
    int fd =
        pop3_open(LOCAL, server.port(), user.c_str(), password.c_str(), &POP3_PLAINTEXT, &link);
    ASSERT_GE(fd, 0);
    char reply[256];
    const std::string too_long(POP3_ACCOUNT_TEXT_MAX + 1, 'r');
    // Each would either be cut or smuggle a second command: nothing may be sent.
    EXPECT_EQ(pop3_user(fd, "bob\r\nDELE 1", &link, reply, sizeof reply), 0);
    EXPECT_EQ(pop3_pass(fd, "pw\n", &link, reply, sizeof reply), 0);
    EXPECT_EQ(pop3_rpop(fd, "bob\rx", &link, reply, sizeof reply), 0);
    EXPECT_EQ(pop3_rpop(fd, too_long.c_str(), &link, reply, sizeof reply), 0);
    // The script reads just one more line after the log-in. Had a refused call put anything on the
    // wire, that line would not be QUIT, and the comparison below would fail.
    EXPECT_EQ(pop3_quit(fd, &link), 1);
    net_close(fd);
    ASSERT_TRUE(server.wait_finished());
    EXPECT_EQ(server.lines(),
              (Lines{"USER " + user + "\r\n", "PASS " + password + "\r\n", "QUIT\r\n"}));
}

TEST(Pop3CommandTest, ExactCommandLinesAndTheirShownForms)
{
    ScriptServer server;
    server.send("+OK\r\n");
    // The replies are consumed strictly in order, one for each command below, so adding, dropping
    // or moving a call means changing this array in the same way.
    const char *replies[] = {"+OK\r\n",      "+OK\r\n",         "+OK\r\n",
                             "+OK 1 10\r\n", "+OK 3 10\r\n",    "+OK\r\nA: b\r\n.\r\n",
                             "+OK\r\n.\r\n", "+OK deleted\r\n", "+OK bye\r\n"};
    for (const char *reply : replies)
        server.expect_line().send(reply);
    server.silent(3000);
    ASSERT_TRUE(server.start());

    Pop3Link link = recording_link();
    int fd = connect_and_greet(server, link);
    ASSERT_GE(fd, 0);
    // Connecting has already recorded its own stages. They are dropped so that the loop at the end
    // meets only STAGE_SENDING reports, one for each command.
    recorded_stages.clear();
    char buffer[512];
    EXPECT_EQ(pop3_user(fd, "myPASSword", &link, buffer, sizeof buffer), 1);
    EXPECT_EQ(pop3_pass(fd, "secret", &link, buffer, sizeof buffer), 1);
    EXPECT_EQ(pop3_rpop(fd, "bob", &link, buffer, sizeof buffer), 1);
    EXPECT_EQ(pop3_stat_raw(fd, &link, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "+OK 1 10\r\n");
    EXPECT_EQ(pop3_list_raw(fd, 3, &link, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "+OK 3 10\r\n");
    EXPECT_EQ(pop3_retr(fd, 4, &link, buffer, sizeof buffer), 1);
    // For a multi-line reply the buffer gets the text without the "+OK" line but with the closing
    // dot line. An empty text therefore comes back as just ".\r\n", as with TOP below.
    EXPECT_STREQ(buffer, "A: b\r\n.\r\n");
    EXPECT_EQ(pop3_top(fd, 5, 10, &link, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, ".\r\n");
    EXPECT_EQ(pop3_dele_raw(fd, 6, &link, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "+OK deleted\r\n");
    EXPECT_EQ(pop3_quit_raw(fd, &link, buffer, sizeof buffer), 1);
    net_close(fd);
    ASSERT_TRUE(server.wait_finished());

    const Lines sent = {
        "USER myPASSword\r\n", "PASS secret\r\n", "RPOP bob\r\n", "STAT\r\n", "LIST 3\r\n",
        "RETR 4\r\n",          "TOP 5 10\r\n",    "DELE 6\r\n",   "QUIT\r\n"};
    EXPECT_EQ(server.lines(), sent);
    Lines shown;
    for (const StageReport &r : recorded_stages) {
        EXPECT_EQ(r.stage, STAGE_SENDING);
        shown.push_back(r.text);
    }
    Lines expected_shown = sent;
    // The USER line is masked too, because the name "myPASSword" contains "PASS": the masking goes
    // by that word anywhere in the line, not by the command. "RPOP bob" lacks it and is shown as
    // sent.
    expected_shown[0] = "PASS xxxx";
    expected_shown[1] = "PASS xxxx";
    EXPECT_EQ(shown, expected_shown);
}

// Several replies are parsed over one connection, so the order of the script lines must match the
// order of the calls.
TEST(Pop3CommandTest, StatAndListParsing)
{
    ScriptServer server;
    server.send("+OK\r\n");
    server.expect_line().send("+OK 3 1234\r\n");
    server.expect_line().send("+OK 3  1234\r\n");
    server.expect_line().send("+OK 3 octets\r\n");
    server.expect_line().send("+OK 7 2048\r\n");
    server.expect_line().send("+OK 9 512\r\n"); // the echoed number is not compared
    server.expect_line().send("-ERR no such message\r\n");
    server.expect_line().send("-ERR\r\n");
    server.silent(3000);
    ASSERT_TRUE(server.start());

    Pop3Link link = recording_link();
    int fd = connect_and_greet(server, link);
    ASSERT_GE(fd, 0);
    long count = -1, total = -1, size = -1;
    EXPECT_EQ(pop3_stat(fd, &count, &total, &link), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(total, 1234);
    EXPECT_EQ(pop3_stat(fd, &count, &total, &link), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(total, 1234);
    // "octets" is not a number, yet the call succeeds and the total becomes 0. A result of 1 thus
    // means the status was good, not that both numbers were present.
    EXPECT_EQ(pop3_stat(fd, &count, &total, &link), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(pop3_list(fd, 7, &size, &link), 1);
    EXPECT_EQ(size, 2048);
    EXPECT_EQ(pop3_list(fd, 8, &size, &link), 1);
    EXPECT_EQ(size, 512);
    // The outputs are preset to values no reply contains, so that a refused LIST or STAT can be
    // seen to leave them untouched.
    size = 77;
    EXPECT_EQ(pop3_list(fd, 99, &size, &link), 0);
    EXPECT_EQ(size, 77);
    count = total = 55;
    EXPECT_EQ(pop3_stat(fd, &count, &total, &link), 0);
    EXPECT_EQ(count, 55);
    EXPECT_EQ(total, 55);
    net_close(fd);
    ASSERT_TRUE(server.wait_finished());
    EXPECT_EQ(server.lines(), (Lines{"STAT\r\n", "STAT\r\n", "STAT\r\n", "LIST 7\r\n", "LIST 8\r\n",
                                     "LIST 99\r\n", "STAT\r\n"}));
}

// Arriving one byte at a time, a reply never comes whole from a single read, so the client has to
// recognise line ends and the closing dot line across reads.
TEST(Pop3ReplyTest, RepliesSplitByteByByteAreAssembled)
{
    const std::string text = "Subject: split\r\n\r\nline\r\n..dot stuffed\r\n..\r\n.\r\n";
    ScriptServer server;
    server.send_chunked("+OK hi\r\n", 1, 1);
    server.expect_line().send_chunked("+OK 2 320\r\n", 1, 1);
    server.expect_line().send_chunked("+OK top follows\r\n" + text, 1, 1);
    server.silent(3000);
    ASSERT_TRUE(server.start());

    Pop3Link link = recording_link();
    int fd = connect_and_greet(server, link);
    ASSERT_GE(fd, 0);
    long count = 0, total = 0;
    EXPECT_EQ(pop3_stat(fd, &count, &total, &link), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(total, 320);
    char buffer[1024];
    EXPECT_EQ(pop3_top(fd, 1, 5, &link, buffer, sizeof buffer), 1);
    // A line of two dots is not the end; the text is kept as received.
    EXPECT_EQ(std::string(buffer), text);
    net_close(fd);
}

// A reader that took more than its own reply would swallow the start of the next one, and the
// following command would then wait for a reply already lost.
TEST(Pop3ReplyTest, ASecondReplyWaitingBehindTheFirstIsLeftInTheSocket)
{
    ScriptServer server;
    server.send("+OK\r\n");
    // Both replies go out after STAT. The LIST line is then read but not answered, because "+OK 1
    // 120" is already waiting in the client's socket.
    server.expect_line().send("+OK 2 300\r\n+OK 1 120\r\n").expect_line();
    // Here three replies go out on the first TOP: a text, an empty text and a refusal. The second
    // TOP and the DELE are only read, and each must find its own reply next in the socket.
    server.expect_line().send("+OK\r\nA: b\r\n\r\n.\r\n+OK\r\n.\r\n-ERR gone\r\n").expect_line();
    server.expect_line().silent(3000);
    ASSERT_TRUE(server.start());

    Pop3Link link = recording_link();
    int fd = connect_and_greet(server, link);
    ASSERT_GE(fd, 0);
    long count = 0, total = 0, size = 0;
    EXPECT_EQ(pop3_stat(fd, &count, &total, &link), 1);
    EXPECT_EQ(total, 300);
    EXPECT_EQ(pop3_list(fd, 1, &size, &link), 1);
    EXPECT_EQ(size, 120);
    char buffer[256];
    EXPECT_EQ(pop3_top(fd, 1, 0, &link, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "A: b\r\n\r\n.\r\n");
    EXPECT_EQ(pop3_top(fd, 2, 0, &link, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, ".\r\n");
    EXPECT_EQ(pop3_dele(fd, 3, &link), 0);
    net_close(fd);
    ASSERT_TRUE(server.wait_finished());
    EXPECT_EQ(server.lines(),
              (Lines{"STAT\r\n", "LIST 1\r\n", "TOP 1 0\r\n", "TOP 2 0\r\n", "DELE 3\r\n"}));
}

TEST(Pop3ReplyTest, ParsedStatusLinesHoldAtMost118Bytes)
{
    // "+OK " and the line break take 6 bytes, so length 118 gives 112 filler characters. The
    // length must be at least 6, or the unsigned subtraction wraps round.
    auto status_of_length = [](size_t length) {
        return "+OK " + std::string(length - 6, 'x') + "\r\n";
    };
    ScriptServer server;
    server.send("+OK\r\n");
    server.expect_line().send(status_of_length(118));
    server.expect_line().send(status_of_length(119));
    server.silent(3000);
    ASSERT_TRUE(server.start());
    Pop3Link link = recording_link();
    int fd = connect_and_greet(server, link);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pop3_dele(fd, 1, &link), 1);
    // The reply does begin with "+OK", but at 119 bytes it is one over the limit, so the command
    // counts as failed.
    EXPECT_EQ(pop3_dele(fd, 2, &link), 0);
    net_close(fd);
}

TEST(Pop3ReplyTest, TopTextMustFitTheBuffer)
{
    const size_t BUFFER_SIZE = 20000; // what the mailbox listing passes
    // The line break and the closing dot line take 5 bytes, so the length counts everything the
    // client stores, terminator included.
    auto text_of_length = [](size_t length) { return std::string(length - 5, 'a') + "\r\n.\r\n"; };
    ScriptServer server;
    server.send("+OK\r\n");
    server.expect_line().send("+OK\r\n" + text_of_length(BUFFER_SIZE - 1));
    server.expect_line().send("+OK\r\n" + text_of_length(BUFFER_SIZE));
    server.silent(3000);
    ASSERT_TRUE(server.start());
    Pop3Link link = recording_link();
    int fd = connect_and_greet(server, link);
    ASSERT_GE(fd, 0);
    std::vector<char> buffer(BUFFER_SIZE);
    // A text of 19,999 bytes and its ending NUL fill the 20,000 bytes exactly. The next text is
    // one byte longer, leaves no room for the NUL, and must fail.
    EXPECT_EQ(pop3_top(fd, 1, 0, &link, buffer.data(), buffer.size()), 1);
    EXPECT_EQ(strlen(buffer.data()), BUFFER_SIZE - 1);
    EXPECT_EQ(pop3_top(fd, 2, 0, &link, buffer.data(), buffer.size()), 0);
    net_close(fd);
}

// A reply cut off by a hang-up. The flag multi_line chooses the call that reads it: TOP, which
// needs the closing dot line, or STAT, which needs one status line.
struct HangUpCase
{
    const char *name;
    const char *partial_reply;
    bool multi_line;
};

TEST(Pop3ReplyTest, APeerThatHangsUpMidReplyEndsTheReadAtOnce)
{
    // "+OK 2 3" would pass as a STAT reply if a missing line end were tolerated, and a lone dot
    // without its line break must not count as the end of a text.
    const HangUpCase cases[] = {
        {"mid_status_line", "+OK 2 3", false},
        {"before_any_byte", "", false},
        {"mid_text", "+OK\r\nSubject: cut\r\n", true},
        {"mid_terminator", "+OK\r\nSubject: cut\r\n.", true},
    };
    for (const HangUpCase &c : cases) {
        ScriptServer server;
        server.send("+OK\r\n").expect_line().send(c.partial_reply).hang_up();
        ASSERT_TRUE(server.start());
        Pop3Link link = recording_link();
        int fd = connect_and_greet(server, link);
        ASSERT_GE(fd, 0);
        auto begin = Clock::now();
        char buffer[512];
        long count, total;
        int result = c.multi_line ? pop3_top(fd, 1, 0, &link, buffer, sizeof buffer)
                                  : pop3_stat(fd, &count, &total, &link);
        EXPECT_EQ(result, 0) << c.name;
        // The time limit separates noticing the closed connection from merely running into a
        // time-out, since both would give a result of 0.
        EXPECT_LT(ms_since(begin), 2000) << c.name;
        net_close(fd);
    }
}

// The rule these cases pin down: leading blanks are skipped, then "+OK" in capitals must be
// followed by a blank or the line end. A tab does not count as a blank.
TEST(Pop3ReplyTest, StatusJudgement)
{
    struct StatusCase
    {
        const char *name;
        const char *line;
        int ok;
    };
    const StatusCase cases[] = {
        {"ok_with_text", "+OK fine\r\n", 1},    {"bare_ok", "+OK\r\n", 1},
        {"leading_blank", "  +OK fine\r\n", 1}, {"ok_then_tab", "+OK\tfine\r\n", 0},
        {"ok_glued", "+OKfine\r\n", 0},         {"error", "-ERR no\r\n", 0},
        {"lower_case", "+ok\r\n", 0},           {"empty_line", "\r\n", 0},
    };
    for (const StatusCase &c : cases) {
        // A socket pair stands in for the server. The whole line is written before the read
        // starts, so no second thread is needed.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_EQ(write(pair[1], c.line, strlen(c.line)), ssize_t(strlen(c.line)));
        char buffer[64];
        EXPECT_EQ(pop3_read_status(pair[0], buffer, sizeof buffer), c.ok) << c.name;
        // The line is handed back as received, with its leading blanks and line break, whether or
        // not it was judged good.
        EXPECT_STREQ(buffer, c.line) << c.name;
        close(pair[0]);
        close(pair[1]);
    }
}

TEST(TransportTest, EveryAttemptAgainstAClosedPortReportsResolvingAndConnecting)
{
    int port = free_local_port();
    ASSERT_GT(port, 0);
    // Three attempts give three pairs of reports: the host is resolved afresh each time, not once
    // for all attempts.
    Pop3Link link = recording_link(3);
    EXPECT_EQ(net_connect(LOCAL, port, &link), -1);
    EXPECT_EQ(recorded_stage_codes(),
              (std::vector<int>{STAGE_RESOLVING, STAGE_CONNECTING, STAGE_RESOLVING,
                                STAGE_CONNECTING, STAGE_RESOLVING, STAGE_CONNECTING}));

    // With no attempts allowed the connect fails without reporting a stage. The empty record also
    // relies on recording_link clearing what the run before left behind.
    Pop3Link none = recording_link(0);
    EXPECT_EQ(net_connect(LOCAL, port, &none), -1);
    EXPECT_TRUE(recorded_stages.empty());
}

TEST(TransportTest, InvalidNumericHostsFailBeforeAnySocket)
{
    for (const char *host : {"127.0.0.1a", "", "300.1.2.3", "1.2.3.4.5"}) {
        Pop3Link link = recording_link();
        EXPECT_EQ(net_connect_once(host, 110, &link), -1) << host;
        // The missing STAGE_CONNECTING is the proof that the host text was rejected before any
        // connection was tried.
        EXPECT_EQ(recorded_stage_codes(), std::vector<int>{STAGE_RESOLVING}) << host;
    }
}

TEST(TransportTest, SendingToAPeerThatHasGoneFailsWithoutSigpipe)
{
    ScriptServer server;
    server.hang_up();
    ASSERT_TRUE(server.start());
    Pop3Link link = recording_link();
    int fd = net_connect(LOCAL, server.port(), &link);
    ASSERT_GE(fd, 0);
    // The peer must be gone before the first send, or the early sends would succeed simply because
    // it was still there.
    ASSERT_TRUE(server.wait_finished());
    const std::string chunk(4096, 'x');
    long result = 0;
    // The first send may still be taken; the reset then makes a later one fail.
    for (int i = 0; i < 200 && result >= 0; i++) {
        result = net_send_all(fd, chunk.data(), chunk.size());
        if (result >= 0)
            usleep(5000);
    }
    EXPECT_EQ(result, -1);
    net_close(fd);
}

} // namespace
