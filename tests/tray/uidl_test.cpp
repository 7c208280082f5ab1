// SPDX-License-Identifier: GPL-3.0-or-later
// UIDL: the line parser, and the listing against servers that send what a real one would not.
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_uidl.h"
#include "tests/support/script_server.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A row of the parser table. `number` and `uid` are compared only when `ok` is 1, so the refused
// rows just hold 0 and nullptr there.
struct LineCase
{
    const char *line;
    long max_number;
    int ok;
    long number;
    const char *uid;
};

TEST(UidlLine, Table)
{
    // Both sides of the length limit: an id of exactly POP3_UID_MAX characters is accepted, one
    // character more is refused.
    const std::string longest(POP3_UID_MAX, 'x');
    const std::string too_long = longest + "x";
    // These strings are named variables because the rows keep only their c_str() pointers, which
    // must stay valid until the loop ends.
    const std::string with_longest = "3 " + longest;
    const std::string with_too_long = "3 " + too_long;
    // A number must lie between 1 and `max_number`: with 5 as the limit, 5 passes while 6 and 0
    // fail. The huge row sets its limit to the number itself, so that limit cannot be what refuses
    // it.
    const LineCase cases[] = {
        {"1 whqtswO00WBw418f9t5JxYwZ", 5, 1, 1, "whqtswO00WBw418f9t5JxYwZ"},
        {"5 a", 5, 1, 5, "a"},
        {"2   spaced  ", 5, 1, 2, "spaced"},
        {"6 beyond", 5, 0, 0, nullptr},
        {"0 zero", 5, 0, 0, nullptr},
        {"-1 negative", 5, 0, 0, nullptr},
        {"1", 5, 0, 0, nullptr},
        {"1 ", 5, 0, 0, nullptr},
        {" 1 lead", 5, 0, 0, nullptr},
        {"1 two words", 5, 0, 0, nullptr},
        {"1 tab\there", 5, 0, 0, nullptr},
        {"1x id", 5, 0, 0, nullptr},
        {"99999999999 huge", 99999999999L, 0, 0, nullptr},
        {"1 caf\xc3\xa9", 5, 0, 0, nullptr},
        {with_longest.c_str(), 5, 1, 3, longest.c_str()},
        {with_too_long.c_str(), 5, 0, 0, nullptr},
    };
    for (const LineCase &c : cases) {
        Pop3Uid uid{};
        EXPECT_EQ(pop3_parse_uidl_line(c.line, strlen(c.line), c.max_number, &uid), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(uid.number, c.number) << c.line;
            EXPECT_STREQ(uid.uid, c.uid) << c.line;
        }
    }
    // The length given is what counts: a NUL inside the line is not its end.
    Pop3Uid uid{};
    // The 7 counts the NUL and the "cd" after it; a parser that stopped at the NUL would see "1
    // ab" and accept it.
    EXPECT_EQ(pop3_parse_uidl_line("1 ab\0cd", 7, 5, &uid), 0);
}

// One session: greeting, USER, PASS, then UIDL answered with `reply`, then whatever follows.
struct ListingCase
{
    const char *name;
    long count;
    std::string reply;
    Pop3UidlResult result;
    // How many ids the vector holds afterwards, also on failure: lines accepted before the bad one
    // stay in it. With a count of 1, "1 a" is kept and "2 b" fails the listing, which leaves 1.
    size_t ids;
};

TEST(UidlListing, HostileAndOrdinaryServers)
{
    const ListingCase cases[] = {
        {"ordinary", 2, "+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n", POP3_UIDL_OK, 2},
        {"empty mailbox", 0, "+OK\r\n.\r\n", POP3_UIDL_OK, 0},
        {"refused", 2, "-ERR unknown command\r\n", POP3_UIDL_REFUSED, 0},
        {"more lines than messages", 1, "+OK\r\n1 a\r\n2 b\r\n.\r\n", POP3_UIDL_FAILED, 1},
        {"a number twice", 3, "+OK\r\n1 a\r\n1 b\r\n.\r\n", POP3_UIDL_FAILED, 1},
        {"descending", 3, "+OK\r\n2 a\r\n1 b\r\n.\r\n", POP3_UIDL_FAILED, 1},
        {"endless line", 3, "+OK\r\n1 " + std::string(4000, 'z') + "\r\n.\r\n", POP3_UIDL_FAILED,
         0},
        {"dot-stuffed line", 3, "+OK\r\n..1 a\r\n.\r\n", POP3_UIDL_FAILED, 0},
        {"hang-up mid listing", 3, "+OK\r\n1 a\r\n2 b", POP3_UIDL_FAILED, 1},
        {"garbage status", 3, "hello\r\n", POP3_UIDL_FAILED, 0},
    };
    for (const ListingCase &c : cases) {
        ScriptServer server;
        server.send("+OK hi\r\n").expect_line().send("+OK\r\n").expect_line().send("+OK\r\n");
        server.expect_line().send(c.reply);
        // Answers the STAT sent after a refusal. It has to be scripted before the hang-up, or that
        // command would find the connection closed.
        if (c.result == POP3_UIDL_REFUSED)
            server.expect_line().send("+OK 2 20\r\n");
        server.hang_up();
        ASSERT_TRUE(server.start());
        Pop3Link link{};
        // The script serves a single connection, so one attempt is all it can answer.
        link.attempts = 1;
        int fd = pop3_open("127.0.0.1", server.port(), "u", "p", &POP3_PLAINTEXT, &link);
        ASSERT_GE(fd, 0) << c.name;
        std::vector<Pop3Uid> uids;
        EXPECT_EQ(pop3_uidl(fd, c.count, &link, &uids), c.result) << c.name;
        EXPECT_EQ(uids.size(), c.ids) << c.name;
        if (c.result == POP3_UIDL_REFUSED) {
            // Still in step: the next command gets its own answer.
            long count = 0, size = 0;
            EXPECT_EQ(pop3_stat(fd, &count, &size, &link), 1) << c.name;
            EXPECT_EQ(count, 2) << c.name;
        }
        if (c.result == POP3_UIDL_FAILED) {
            // A failed listing must also leave its reason in the link, not just return the result.
            EXPECT_NE(link.error.kind, NET_ERROR_NONE) << c.name;
        }
        net_close(fd);
        server.wait_finished(2000);
    }
}

} // namespace
