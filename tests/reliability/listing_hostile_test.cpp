// Hostile servers against the listing (mailbox_open_and_list), run without any window: format
// directives in From and Subject, a hang-up in the middle of a TOP, NUL bytes in a header, a
// TOP reply longer than the listing's buffer, one that never ends, and a mailbox of more
// messages than the message table holds.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "base/alloc.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "session/error_text.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/reliability/hostile_hook.h"
#include "tests/support/script_server.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

const char FORMAT_TEXT[] = "%n%s%s%x";

// What the user is told at the end of each listing: the error box's text and detail.
struct SeenBoxes
{
    std::vector<std::string> texts;
    std::vector<std::string> details;

    void note(const Account *account, int socket, const Pop3Link &link,
              const ListingOutcome &outcome)
    {
        ErrorBoxText words;
        if (!mailbox_listing_failure(account, socket, &link, &outcome, &words))
            return;
        texts.push_back(words.text);
        details.push_back(words.detail);
    }
};

std::string top_reply(const std::string &from, const std::string &subject)
{
    return "+OK\r\nFrom: " + from + "\r\nSubject: " + subject + "\r\n\r\n.\r\n";
}

// Log-in (CAPA answered without PIPELINING), then "+OK count size" for STAT.
ScriptServer &login_and_stat(ScriptServer &server, long count)
{
    return server.send("+OK ready\r\n")
        .expect_line()
        .send("+OK\r\nUSER\r\nTOP\r\n.\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK " + std::to_string(count) + " 1000\r\n");
}

// LIST n and TOP n with the given TOP reply.
ScriptServer &message(ScriptServer &server, long n, const std::string &top)
{
    return server.expect_line()
        .send("+OK " + std::to_string(n) + " 100\r\n")
        .expect_line()
        .send(top);
}

class ListingTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        texts_unscramble();
        settings_ = settings_create();
        account_ = account_create();
        strcpy(account_->host, "127.0.0.1");
        strcpy(account_->user_name, "alice");
        strcpy(account_->password, "secret");
        table_ = list_create(10, 5, entry_free_hook, nullptr, nullptr);
        hook_.install();
    }
    void TearDown() override
    {
        net_unhook_blocking_hook();
        list_destroy(table_);
        account_destroy(account_);
        settings_destroy(settings_);
    }

    // Lists the scripted server's mailbox; the socket (closed here) or -1.
    int list(ScriptServer &server)
    {
        account_->port = int16_t(server.port());
        Pop3Link link{};
        link.attempts = 1;
        ListingOutcome outcome{};
        const int socket = mailbox_open_and_list(account_, table_, settings_, &link, &outcome);
        boxes_.note(account_, socket, link, outcome);
        net_close(socket);
        return socket;
    }

    const MessageEntry *entry(int32_t i) const
    {
        return static_cast<const MessageEntry *>(list_get(table_, i));
    }

    Settings *settings_ = nullptr;
    Account *account_ = nullptr;
    ItemList *table_ = nullptr;
    CancelHook hook_;
    SeenBoxes boxes_;
};

// A server's text is stored as it came and never read as a format.
TEST_F(ListingTest, FormatDirectivesInFromAndSubjectAreKeptLiterally)
{
    ScriptServer server;
    login_and_stat(server, 2);
    message(server, 1, top_reply(FORMAT_TEXT, FORMAT_TEXT));
    message(server, 2, top_reply("%s%s%s%s%s%s%s%s%s%s", "%99999999d%n")).silent(2000);
    ASSERT_TRUE(server.start());
    ASSERT_NE(list(server), -1);
    ASSERT_EQ(list_count(table_), 2);
    EXPECT_STREQ(entry(0)->from, FORMAT_TEXT);
    EXPECT_STREQ(entry(0)->subject, FORMAT_TEXT);
    EXPECT_STREQ(entry(1)->from, "%s%s%s%s%s%s%s%s%s%s");
    EXPECT_STREQ(entry(1)->subject, "%99999999d%n");
    EXPECT_TRUE(boxes_.texts.empty());
}

// A refusal whose text is full of directives: the box quotes it literally, never as a format.
TEST_F(ListingTest, RefusedLogInWithDirectivesIsQuotedLiterally)
{
    ScriptServer server;
    server.send("-ERR "s + FORMAT_TEXT + "\r\n").silent(2000);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(list(server), -1);
    ASSERT_EQ(boxes_.texts.size(), size_t(1));
    EXPECT_NE(boxes_.texts[0].find("refused the session when it greeted"), std::string::npos);
    EXPECT_EQ(boxes_.details[0], "Server reply: -ERR "s + FORMAT_TEXT);
    EXPECT_EQ(list_count(table_), 0);
}

// A STAT count that no mailbox has: the listing stops at once with a bad reply, asks for no
// message, and the user is told.
TEST_F(ListingTest, AnAbsurdStatCountIsRefused)
{
    for (const char *count : {"-9223372036854775809", "-1", "9223372036854775807"}) {
        ScriptServer server;
        server.send("+OK ready\r\n")
            .expect_line()
            .send("+OK\r\nUSER\r\nTOP\r\n.\r\n")
            .expect_line()
            .send("+OK\r\n")
            .expect_line()
            .send("+OK\r\n")
            .expect_line()
            .send("+OK "s + count + " 1000\r\n")
            .silent(2000);
        ASSERT_TRUE(server.start());
        boxes_.texts.clear();
        EXPECT_NE(list(server), -1) << count;
        EXPECT_EQ(list_count(table_), 0) << count;
        ASSERT_EQ(boxes_.texts.size(), size_t(1)) << count;
        EXPECT_NE(boxes_.texts[0].find("The server sent a reply that cannot be read."),
                  std::string::npos)
            << boxes_.texts[0];
        ASSERT_TRUE(server.wait_finished(5000));
        EXPECT_EQ(server.lines().back(), "STAT\r\n") << count;
    }
}

// Memory running out in the middle of a listing, on a thread that asked to hear of it: the
// listing ends with that error, lets its entries and its connection go, and the next listing
// works again.
TEST_F(ListingTest, RunningOutOfMemoryEndsTheListingOnly)
{
    ScriptServer server;
    login_and_stat(server, 40);
    for (long n = 1; n <= 40; n++)
        message(server, n, top_reply("a", "m" + std::to_string(n)));
    server.silent(5000);
    ASSERT_TRUE(server.start());
    alloc_throw_on_exhaustion(true);
    alloc_fail_after(60);
    const int socket = list(server);
    alloc_fail_after(-1);
    alloc_throw_on_exhaustion(false);
    EXPECT_EQ(socket, -1);
    EXPECT_EQ(list_count(table_), 0);
    ASSERT_EQ(boxes_.texts.size(), size_t(1));
    EXPECT_NE(boxes_.texts[0].find("There was not enough memory: the operation was stopped."),
              std::string::npos)
        << boxes_.texts[0];
    EXPECT_TRUE(server.wait_finished(5000)) << "the connection was not closed";

    ScriptServer again;
    login_and_stat(again, 1);
    message(again, 1, top_reply("b", "after"));
    again.silent(5000);
    ASSERT_TRUE(again.start());
    EXPECT_NE(list(again), -1);
    ASSERT_EQ(list_count(table_), 1);
    EXPECT_STREQ(entry(0)->subject, "after");
}

// A hang-up in the middle of TOP 3: messages 1 and 2 stay, and the user is told how far the
// listing came.
TEST_F(ListingTest, HangUpInTheMiddleOfATopKeepsTheMessagesBefore)
{
    ScriptServer server;
    login_and_stat(server, 5);
    message(server, 1, top_reply("a", "one"));
    message(server, 2, top_reply("b", "two"));
    message(server, 3, "+OK\r\nFrom: c\r\nSubje").hang_up();
    ASSERT_TRUE(server.start());
    const Clock::time_point started = Clock::now();
    EXPECT_NE(list(server), -1);
    EXPECT_LT(Clock::now() - started, 3s);
    ASSERT_EQ(list_count(table_), 2);
    EXPECT_STREQ(entry(1)->subject, "two");
    EXPECT_FALSE(hook_.cancelled);
    ASSERT_EQ(boxes_.texts.size(), size_t(1));
    EXPECT_NE(boxes_.texts[0].find("Connection lost after 2 of 5 messages."), std::string::npos);
}

// NUL bytes in a header: the value ends at the NUL, and the fields after it are still found.
TEST_F(ListingTest, NulBytesInAHeaderDoNotHideTheFieldsAfterThem)
{
    ScriptServer server;
    login_and_stat(server, 2);
    message(server, 1, "+OK\r\nFrom: a\0b\r\nSubject: after\r\n\r\nbody\0x\r\n.\r\n"s);
    message(server, 2, top_reply("c", "two")).silent(2000);
    ASSERT_TRUE(server.start());
    ASSERT_NE(list(server), -1);
    ASSERT_EQ(list_count(table_), 2);
    EXPECT_STREQ(entry(0)->from, "a");
    EXPECT_STREQ(entry(0)->subject, "after");
    EXPECT_STREQ(entry(1)->subject, "two");
}

// A TOP reply past the 20,000-byte buffer is listed from what fit, and the listing goes on in
// step with the server.
TEST_F(ListingTest, TopPastTheBufferIsListedAndTheListingGoesOn)
{
    const std::string long_top = "+OK\r\nFrom: big\r\nX-Filler: " + std::string(30000, 'x') +
                                 "\r\nSubject: lost\r\n\r\n.\r\n";
    ScriptServer server;
    login_and_stat(server, 3);
    message(server, 1, top_reply("a", "one"));
    message(server, 2, long_top);
    message(server, 3, top_reply("c", "three")).silent(2000);
    ASSERT_TRUE(server.start());
    ASSERT_NE(list(server), -1);
    ASSERT_EQ(list_count(table_), 3);
    EXPECT_EQ(entry(1)->number, 2);
    EXPECT_STREQ(entry(1)->from, "big");
    EXPECT_EQ(entry(1)->subject, nullptr); // it lay beyond what fit
    EXPECT_EQ(entry(2)->number, 3);
    EXPECT_STREQ(entry(2)->subject, "three");
    EXPECT_FALSE(hook_.cancelled);
}

// A TOP reply that never ends keeps the listing reading until Cancel, which ends it at once.
TEST(EndlessTop, CancelEndsTheListing)
{
    texts_unscramble();
    ScriptServer server;
    login_and_stat(server, 2);
    message(server, 1, top_reply("a", "one"));
    message(server, 2, "+OK\r\nFrom: b\r\n" + std::string(4 << 20, 'z')).silent(5000);
    ASSERT_TRUE(server.start());
    Settings *settings = settings_create();
    Account *account = account_create();
    strcpy(account->host, "127.0.0.1");
    account->port = int16_t(server.port());
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    CancelHook hook(700ms);
    hook.install();
    SeenBoxes boxes;
    Pop3Link link{};
    link.attempts = 1;
    ListingOutcome outcome{};
    const int socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
    const long long after_cancel = hook.ms_since_cancel();
    boxes.note(account, socket, link, outcome);
    net_unhook_blocking_hook();
    EXPECT_NE(socket, -1);
    net_close(socket);
    ASSERT_TRUE(hook.cancelled);
    EXPECT_LT(after_cancel, 100);
    EXPECT_EQ(list_count(table), 1);
    EXPECT_TRUE(boxes.texts.empty());
    list_destroy(table);
    account_destroy(account);
    settings_destroy(settings);
}

// Deleting against a server that hangs up after the first DELE: that one is deleted, the rest
// stay marked, and nothing waits.
TEST_F(ListingTest, HangUpWhileDeletingKeepsTheRestMarked)
{
    ScriptServer server;
    login_and_stat(server, 3);
    for (long n = 1; n <= 3; n++)
        message(server, n, top_reply("a", "m" + std::to_string(n)));
    server.expect_line().send("+OK deleted\r\n").expect_line().hang_up();
    ASSERT_TRUE(server.start());
    account_->port = int16_t(server.port());
    Pop3Link link{};
    link.attempts = 1;
    const int socket = mailbox_open_and_list(account_, table_, settings_, &link);
    ASSERT_NE(socket, -1);
    ASSERT_EQ(list_count(table_), 3);
    for (int32_t i = 0; i < 3; i++)
        static_cast<MessageEntry *>(list_get(table_, i))->mark = 1;
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(mailbox_delete_marked(socket, table_, &link), 1);
    EXPECT_LT(Clock::now() - started, 3s);
    ASSERT_EQ(list_count(table_), 2);
    EXPECT_EQ(entry(0)->number, 2);
    EXPECT_EQ(entry(0)->mark, 1);
    EXPECT_EQ(entry(1)->mark, 1);
    // QUIT to a server that is gone: the socket is closed all the same.
    mailbox_close(socket, &link);
    EXPECT_FALSE(hook_.cancelled);
}

// A server that never answers QUIT: Cancel ends the close at once.
TEST(SilentQuit, CancelEndsTheClose)
{
    texts_unscramble();
    ScriptServer server;
    server.send("+OK ready\r\n").expect_line().send("+OK\r\n").expect_line().send("+OK\r\n");
    server.expect_line().silent(5000);
    ASSERT_TRUE(server.start());
    Pop3Link link{};
    link.attempts = 1;
    const int socket =
        pop3_open("127.0.0.1", server.port(), "alice", "secret", &POP3_PLAINTEXT, &link);
    ASSERT_NE(socket, -1);
    CancelHook hook(300ms);
    hook.install();
    mailbox_close(socket, &link);
    const long long after_cancel = hook.ms_since_cancel();
    net_unhook_blocking_hook();
    ASSERT_TRUE(hook.cancelled);
    EXPECT_LT(after_cancel, 100);
    EXPECT_TRUE(server.wait_finished(2000)) << "the socket was closed, which ends the silence";
    EXPECT_EQ(server.lines(),
              std::vector<std::string>({"USER alice\r\n", "PASS secret\r\n", "QUIT\r\n"}));
}

// More messages than the table holds: the table keeps the newest 16,380, nothing is asked of
// the server for the 20 oldest, the user is told, and time and memory stay small.
TEST_F(ListingTest, MailboxOfMoreMessagesThanTheTableHolds)
{
    constexpr long MESSAGES = 16400;
    constexpr long OLDEST_LISTED = MESSAGES - LIST_MAX_ITEMS + 1;
    ScriptServer server;
    login_and_stat(server, MESSAGES);
    for (long n = OLDEST_LISTED; n <= MESSAGES; n++)
        message(server, n,
                "+OK\r\nDate: Tue, 15 Nov 1994 08:12:31 GMT\r\nFrom: sender" + std::to_string(n) +
                    "@example.com\r\nSubject: message " + std::to_string(n) + "\r\n\r\n.\r\n");
    server.silent(5000);
    ASSERT_TRUE(server.start());

    const Clock::time_point started = Clock::now();
    ASSERT_NE(list(server), -1);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    ASSERT_EQ(list_count(table_), LIST_MAX_ITEMS);
    EXPECT_EQ(entry(0)->number, OLDEST_LISTED);
    EXPECT_STREQ(entry(0)->subject, "message 21");
    EXPECT_EQ(entry(LIST_MAX_ITEMS - 1)->number, MESSAGES);
    EXPECT_STREQ(entry(LIST_MAX_ITEMS - 1)->subject, "message 16400");
    ASSERT_TRUE(server.wait_finished(10000));
    const std::vector<std::string> lines = server.lines();
    ASSERT_EQ(lines.size(), size_t(4 + 2 * LIST_MAX_ITEMS));
    EXPECT_EQ(lines[4], "LIST 21\r\n");
    EXPECT_EQ(lines.back(), "TOP 16400 0\r\n");
    ASSERT_EQ(boxes_.texts.size(), size_t(1));
    EXPECT_NE(boxes_.texts[0].find(
                  "The newest 16380 of 16400 messages are listed: the 20 oldest are not shown."),
              std::string::npos)
        << boxes_.texts[0];
    EXPECT_FALSE(hook_.cancelled);
    EXPECT_LT(seconds, 60.0);

    // What the full table holds: the heap it gives back when destroyed. (Under AddressSanitizer
    // mallinfo does not see the heap, and the figure shows 0.)
    const size_t heap_full = mallinfo2().uordblks;
    list_destroy(table_);
    table_ = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    const double table_bytes = double(heap_full) - double(mallinfo2().uordblks);
    std::printf("16400 messages listed in %.2f s; the full table holds %.0f KB (%.0f bytes per "
                "entry); peak RSS of the test %ld KB\n",
                seconds, table_bytes / 1024.0, table_bytes / LIST_MAX_ITEMS, usage.ru_maxrss);
}

} // namespace
