// SPDX-License-Identifier: GPL-3.0-or-later
// CAPA against the scripted server (replies no real server sends, broken ones) and Dovecot.
#include "net/transport.h"
#include "pop3/pop3_capa.h"
#include "pop3/pop3_reply.h"
#include "tests/pop3/pop3_test_support.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/script_server.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

const char LOCAL[] = "127.0.0.1";

// A comparable copy of the capabilities. The cases fill it by position, so the order of the fields
// matters: {1, 0, 1, 0, 0, 0, 0, "", ""} means answered, with pipelining as the only offer.
struct Offered
{
    int answered, stls, pipelining, uidl, top, user, resp_codes;
    std::string sasl, implementation;
    bool operator==(const Offered &) const = default;
};

// The texts become std::string here, so they are compared by content.
Offered offered(const Pop3Capabilities &c)
{
    return {c.answered, c.stls,       c.pipelining, c.uidl,          c.top,
            c.user,     c.resp_codes, c.sasl,       c.implementation};
}

struct CapaCase
{
    const char *name;
    std::string reply; // what the server answers to CAPA
    int result;
    // Compared only when `result` is 1; for a broken reply the test looks at link.error instead.
    Offered expected;
};

TEST(Pop3CapaTest, RepliesAndWhatTheyOffer)
{
    const std::string long_sasl(300, 'M');
    // TOPPER must not count as TOP, so a name has to match as a whole, and both blanks after
    // "Implementation" are dropped from its text. {} sets every number to zero, `answered`
    // included, which is what a refusal leaves. The cut SASL text keeps POP3_CAPA_TEXT_SIZE - 1
    // characters, leaving one for the terminator.
    const CapaCase cases[] = {
        {"dovecot_like",
         "+OK\r\nCAPA\r\nTOP\r\nUIDL\r\nRESP-CODES\r\nPIPELINING\r\nAUTH-RESP-CODE\r\nSTLS\r\n"
         "USER\r\nSASL PLAIN LOGIN\r\n.\r\n",
         1,
         {1, 1, 1, 1, 1, 1, 1, "PLAIN LOGIN", ""}},
        {"names_without_regard_to_case_and_unknown_lines_passed_over",
         "+OK Capability list follows\r\npipelining\r\nX-FANCY 1 2\r\nImplementation  Shlemazle "
         "Plotz v302\r\nTOPPER\r\n.\r\n",
         1,
         {1, 0, 1, 0, 0, 0, 0, "", "Shlemazle Plotz v302"}},
        {"empty_list", "+OK\r\n.\r\n", 1, {1, 0, 0, 0, 0, 0, 0, "", ""}},
        {"refused_means_no_capabilities", "-ERR unknown command\r\n", 1, {}},
        {"odd_status_line_is_a_refusal_too", "+Okay?\r\n", 1, {}},
        {"long_argument_cut_to_its_room",
         "+OK\r\nSASL " + long_sasl + "\r\n.\r\n",
         1,
         {1, 0, 0, 0, 0, 0, 0, long_sasl.substr(0, POP3_CAPA_TEXT_SIZE - 1), ""}},
        {"hang_up_inside_the_list", "+OK\r\nTOP\r\nPIPEL", 0, {}},
        {"hang_up_before_the_status", "", 0, {}},
        {"list_longer_than_its_area", "+OK\r\n" + std::string(POP3_CAPA_REPLY_SIZE, 'X'), 0, {}},
    };
    for (const CapaCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server;
        server.send("+OK ready\r\n").expect_line();
        // For an empty reply nothing is sent, so the client meets the hang-up while it waits for
        // the status line.
        if (!c.reply.empty())
            server.send(c.reply);
        server.hang_up();
        ASSERT_TRUE(server.start());

        Pop3Link link = recording_link();
        int fd = net_connect(LOCAL, server.port(), &link);
        ASSERT_GE(fd, 0);
        char greeting[64];
        // The greeting has to be taken first; otherwise pop3_capa would read it as the status of
        // its own reply.
        ASSERT_EQ(pop3_read_status(fd, greeting, sizeof greeting), 1);
        Pop3Capabilities capabilities;
        EXPECT_EQ(pop3_capa(fd, &link, &capabilities), c.result);
        if (c.result)
            EXPECT_EQ(offered(capabilities), c.expected);
        else
            EXPECT_NE(link.error.kind, NET_ERROR_NONE);
        // CAPA's sending is the last stage reported, whether the reply was good, refused or
        // broken.
        EXPECT_EQ(recorded_stages.back(), (StageReport{STAGE_SENDING, "CAPA\r\n", link.port}));
        net_close(fd);
        ASSERT_TRUE(server.wait_finished());
        EXPECT_EQ(server.lines(), (Lines{"CAPA\r\n"}));
    }
}

// The reply is read to its end and no further: the next reply is the next command's.
TEST(Pop3CapaTest, LeavesTheNextReplyUnread)
{
    ScriptServer server;
    // The list and the following status go out in one send, so both may be waiting in the socket
    // together. Taking even a few bytes past the final ".\r\n" would damage "+OK next".
    server.send("+OK ready\r\n")
        .expect_line()
        .send("+OK\r\nUSER\r\n.\r\n+OK next\r\n")
        .silent(2000);
    ASSERT_TRUE(server.start());
    Pop3Link link = recording_link();
    int fd = net_connect(LOCAL, server.port(), &link);
    ASSERT_GE(fd, 0);
    char line[64];
    ASSERT_EQ(pop3_read_status(fd, line, sizeof line), 1);
    Pop3Capabilities capabilities;
    ASSERT_EQ(pop3_capa(fd, &link, &capabilities), 1);
    EXPECT_EQ(capabilities.user, 1);
    ASSERT_EQ(pop3_read_status(fd, line, sizeof line), 1);
    EXPECT_STREQ(line, "+OK next\r\n");
    net_close(fd);
}

TEST(Pop3CapaTest, DovecotOffersPipelining)
{
    DovecotServer server;
    server.add_user("erin", "pw");
    ASSERT_TRUE(server.start()) << server.error();
    Pop3Link link = recording_link();
    int fd = net_connect(LOCAL, server.port(), &link);
    ASSERT_GE(fd, 0);
    char greeting[256];
    ASSERT_EQ(pop3_read_status(fd, greeting, sizeof greeting), 1);
    Pop3Capabilities capabilities;
    ASSERT_EQ(pop3_capa(fd, &link, &capabilities), 1);
    // `answered` must be 1 here: a refusal would also have returned 1 from pop3_capa, but with
    // every offer at zero.
    EXPECT_EQ(capabilities.answered, 1);
    EXPECT_EQ(capabilities.pipelining, 1);
    EXPECT_EQ(capabilities.top, 1);
    EXPECT_EQ(capabilities.user, 1);
    EXPECT_EQ(capabilities.uidl, 1);
    net_close(fd);
}

} // namespace
