// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces behind what the user is told, without any window: the recorded error of a failed
// exchange, the peer check of an idle connection, the box's text for each kind, and the main
// window's summary and marked numbers (the carried marks have tests of their own:
// tests/jobs/mark_carry_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "base/item_list.h"
#include "jobs/error_box.h"
#include "net/peer_state.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "session/mailbox_state.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/support/script_server.h"

namespace {

// Checks error reporting in layers, from sockets up to finished text. The exchange tests script a
// local server, run the POP3 calls against it and read what stayed in the link's error record. The
// peer test uses a bare socket pair, while the box and mailbox tests fill records by hand and
// compare exact strings, so any change of wording or rounding shows up here. The small builders at
// file level give each test its own link or table, and no state is shared between tests.
Pop3Link fresh_link()
{
    Pop3Link link{};
    link.attempts = 1;
    return link;
}

// The first failure is kept with the command as shown and the last status line; what fails
// after it (QUIT on a closed connection) does not replace it.
TEST(RecordedError, RefusedPasswordKeepsTheShownCommandAndTheReply)
{
    ScriptServer server;
    server.send("+OK hi\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("-ERR [AUTH] Authentication failed.\r\n");
    ASSERT_TRUE(server.start());
    Pop3Link link = fresh_link();
    // The password itself contains a space and the word PASS, so the masking has to hide the whole
    // argument and not just its first word.
    EXPECT_EQ(pop3_open("127.0.0.1", server.port(), "alice", "s3cret PASS", &POP3_PLAINTEXT, &link),
              -1);
    EXPECT_EQ(link.error.kind, NET_ERROR_LOGIN_REFUSED);
    EXPECT_STREQ(link.error.command, "PASS xxxx");
    EXPECT_STREQ(link.error.reply, "-ERR [AUTH] Authentication failed.");
    EXPECT_STREQ(link.error.detail, "");
}

TEST(RecordedError, KindsOfBrokenExchanges)
{
    struct Case
    {
        const char *name;
        // An empty string means the server sends nothing at all after STAT.
        std::string reply; // the server's answer to STAT, then it hangs up
        int kind;
        // A reply replaces the kept one only once its line is complete: "+OK 3" without a line end
        // is dropped, so the record still shows the answer to PASS.
        const char *reply_kept;
    };
    const Case cases[] = {
        {"refused", "-ERR no such thing\r\n", NET_ERROR_COMMAND_REFUSED, "-ERR no such thing"},
        {"garbage", "HELLO?\r\n", NET_ERROR_BAD_REPLY, "HELLO?"},
        {"half a line", "+OK 3", NET_ERROR_CLOSED, "+OK logged in"},
        {"nothing", "", NET_ERROR_CLOSED, "+OK logged in"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server;
        // The three expected lines are USER, PASS and STAT. Waiting for STAT before hanging up
        // makes the failure fall on that command and not on the log-in.
        server.send("+OK hi\r\n")
            .expect_line()
            .send("+OK\r\n")
            .expect_line()
            .send("+OK logged in\r\n")
            .expect_line();
        if (!c.reply.empty())
            server.send(c.reply);
        server.hang_up();
        ASSERT_TRUE(server.start());
        Pop3Link link = fresh_link();
        int socket =
            pop3_open("127.0.0.1", server.port(), "alice", "secret", &POP3_PLAINTEXT, &link);
        ASSERT_NE(socket, -1);
        long count = 0, size = 0;
        // Failure is 0 here, whereas pop3_open reports it with -1. The socket stays open after the
        // failure and is closed by the caller below.
        EXPECT_EQ(pop3_stat(socket, &count, &size, &link), 0);
        (void)pop3_quit(socket, &link);
        net_close(socket);
        EXPECT_EQ(link.error.kind, c.kind);
        EXPECT_STREQ(link.error.command, "STAT");
        EXPECT_STREQ(link.error.reply, c.reply_kept);
    }
}

TEST(PeerState, OpenClosedAndTalking)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Starts non-empty so that the check below proves an open, silent peer clears the buffer.
    char line[64] = "x";
    EXPECT_EQ(net_peer_state(pair[0], line, sizeof line), NET_PEER_OPEN);
    EXPECT_STREQ(line, "");
    const char words[] = "-ERR Disconnected for inactivity.\r\n";
    ASSERT_EQ(write(pair[1], words, strlen(words)), ssize_t(strlen(words)));
    EXPECT_EQ(net_peer_state(pair[0], line, sizeof line), NET_PEER_TALKING);
    EXPECT_STREQ(line, "-ERR Disconnected for inactivity.");
    // Five bytes hold four characters and the terminator, so the line is cut to "-ERR" while the
    // state stays the same.
    char small[5];
    EXPECT_EQ(net_peer_state(pair[0], small, sizeof small), NET_PEER_TALKING);
    EXPECT_STREQ(small, "-ERR");
    // Nothing was taken: the words are still there to read.
    char taken[sizeof words];
    // Reads all 35 bytes, which shows that two peeks consumed none. It also drains the socket, so
    // the next check meets the end of the stream and not leftover text.
    ASSERT_EQ(read(pair[0], taken, sizeof taken), ssize_t(strlen(words)));
    close(pair[1]);
    EXPECT_EQ(net_peer_state(pair[0], line, sizeof line), NET_PEER_CLOSED);
    close(pair[0]);
    // An invalid descriptor counts as closed, and with size 0 the null buffer must not be written.
    EXPECT_EQ(net_peer_state(-1, nullptr, 0), NET_PEER_CLOSED);
}

TEST(ErrorBoxText, NamesTheAccountAndLeavesOutWhatIsEmpty)
{
    Account *account = account_create();
    // With no description, the user name takes its place in the box's first line.
    strcpy(account->description, "");
    strcpy(account->user_name, "bob");
    strcpy(account->host, "pop.example.org");
    // 40000 is stored as -25536; the box has to read it back as unsigned to show 40000 again.
    account->port = int16_t(40000); // above the signed 16-bit range of the record
    NetError error{};
    error.kind = NET_ERROR_TIMED_OUT;
    strcpy(error.detail, "Connection timed out");
    ErrorBoxText box;
    error_box_format(account, &error, nullptr, &box);
    EXPECT_STREQ(box.text, "Account \"bob\" (pop.example.org, port 40000)\n"
                           "The server did not answer in time.");
    EXPECT_STREQ(box.detail, "Cause: Connection timed out");

    // Without an account its line is dropped, and the headline stands directly above the
    // explanation.
    error_box_format(nullptr, &error, "Listing stopped.", &box);
    EXPECT_STREQ(box.text, "Listing stopped.\nThe server did not answer in time.");

    // A long server text is cut to the box, never past it.
    error.kind = NET_ERROR_COMMAND_REFUSED;
    memset(error.reply, 'r', sizeof error.reply - 1);
    error.reply[sizeof error.reply - 1] = '\0';
    std::string long_headline(3000, 'h');
    error_box_format(account, &error, long_headline.c_str(), &box);
    EXPECT_EQ(strlen(box.text), ERROR_BOX_TEXT_SIZE - 1);
    EXPECT_LT(strlen(box.detail), ERROR_BOX_TEXT_SIZE);
    // Relies on the kinds being consecutive from the first to the last named here; a kind added
    // outside that range would not be checked for a text.
    for (int kind = NET_ERROR_NAME_NOT_FOUND; kind <= NET_ERROR_CANCELLED; kind++)
        EXPECT_STRNE(error_box_what_failed(kind), "") << kind;
    account_destroy(account);
}

// Uses calloc and strdup because the entry passes to a table that releases it through
// entry_free_hook. A null subject stays null.
MessageEntry *entry(int32_t number, int32_t size, const char *subject, uint8_t mark)
{
    auto *e = static_cast<MessageEntry *>(calloc(1, sizeof(MessageEntry)));
    e->number = number;
    e->size = size;
    e->subject = subject ? strdup(subject) : nullptr;
    e->mark = mark;
    return e;
}

ItemList *table_of(std::initializer_list<MessageEntry *> entries)
{
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    for (MessageEntry *e : entries)
        (void)list_append(table, e);
    return table;
}

TEST(MailboxState, SummaryAndMarkedNumbers)
{
    char text[MAILBOX_STATE_TEXT_SIZE];
    ItemList *empty = table_of({});
    mailbox_state_text(empty, 0, text, sizeof text);
    EXPECT_STREQ(text, "0 messages, 0.0 KB");
    // The numbers have gaps, so the later list "2, 4 and 7" proves that message numbers are
    // printed and not table positions, which would give 2, 3 and 4.
    ItemList *table = table_of({entry(1, 1100000, "a", 0), entry(2, 1100000, "b", 1),
                                entry(4, 1000, "c", 1), entry(7, 10, nullptr, 1)});
    // The sizes add up to 2201010 bytes; divided by 1024 twice that is 2.099, shown as 2.1 MB.
    // Units of 1000 would give 2.2.
    mailbox_state_text(table, 3, text, sizeof text);
    EXPECT_STREQ(text, "4 messages, 2.1 MB, 3 marked, 3 deleted");
    ItemList *one = table_of({entry(1, 512, "a", 0)});
    mailbox_state_text(one, 0, text, sizeof text);
    EXPECT_STREQ(text, "1 message, 0.5 KB");

    mailbox_marked_numbers(table, text, sizeof text);
    EXPECT_STREQ(text, "2, 4 and 7");
    // The full text would take 11 bytes with its terminator, yet 12 bytes already get the short
    // form: whole numbers followed by an ellipsis, never a number cut in half.
    char small[12];
    mailbox_marked_numbers(table, small, sizeof small);
    EXPECT_STREQ(small, "2, 4, ...");
    for (ItemList *t : {empty, table, one})
        list_destroy(t);
}

} // namespace
