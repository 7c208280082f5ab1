// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox operations with no window and no Qt application object, as a benchmark or a
// command-line tool runs them, and the entries they make from a TOP reply.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "jobs/job_control.h"
#include "net/transport.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/support/script_server.h"

namespace {

using Lines = std::vector<std::string>;

// Comparing two char pointers with EXPECT_EQ compares addresses, and a std::string must not be
// built from null. This gives comparable strings in which a missing text differs from an empty
// one.
std::string text_or_null(const char *text)
{
    return text ? text : "(null)";
}

} // namespace

TEST(MailboxWithoutWindow, ListsDeletesAndCloses)
{
    ScriptServer server;
    // Each expect_line takes one command: CAPA, which is refused without ending the log-in, then
    // USER, PASS and STAT, which announces two messages.
    server.send("+OK ready\r\n")
        .expect_line()
        .send("-ERR unknown command\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK 2 200\r\n");
    // Each message is asked for with LIST and then TOP. The sizes come out as 101 and 102, so a
    // mix-up of entries would show.
    for (int n = 1; n <= 2; n++)
        server.expect_line()
            .send("+OK " + std::to_string(n) + " 10" + std::to_string(n) + "\r\n")
            .expect_line()
            .send("+OK\r\nSubject: s" + std::to_string(n) + "\r\n\r\nbody\r\n.\r\n");
    server.expect_line().send("+OK\r\n").expect_line().send("+OK bye\r\n").silent(3000);
    ASSERT_TRUE(server.start());

    // The mailbox operations need no job started first: with none, the program still counts as
    // running.
    ASSERT_TRUE(job_running());
    Account *account = account_create();
    strcpy(account->host, "127.0.0.1");
    // The field is signed, so a port above 32767 is stored as a negative number with the same 16
    // bits: 40000 becomes -25536.
    account->port = static_cast<int16_t>(server.port());
    strcpy(account->user_name, "alice");
    strcpy(account->password, "secret");
    Settings *settings = settings_create();
    // This becomes the second number of the TOP commands, as in "TOP 1 1".
    settings->lines_to_show = 1;
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    Pop3Link link{};
    link.attempts = 1;

    const int socket = mailbox_open_and_list(account, table, settings, &link);
    ASSERT_GE(socket, 0);
    ASSERT_EQ(list_count(table), 2);
    // The table counts from 0 and the server from 1, so index 1 holds message 2.
    const auto *second = static_cast<MessageEntry *>(list_get(table, 1));
    EXPECT_EQ(second->number, 2);
    EXPECT_EQ(second->size, 102);
    EXPECT_EQ(text_or_null(second->subject), "s2");
    // The kept text starts after the blank line and includes the closing dot line.
    EXPECT_EQ(text_or_null(second->text), "body\r\n.\r\n");

    static_cast<MessageEntry *>(list_get(table, 0))->mark = 1;
    // The result is the number of messages deleted. The marked entry also leaves the table, and
    // the other one stays.
    EXPECT_EQ(mailbox_delete_marked(socket, table, &link), 1);
    EXPECT_EQ(list_count(table), 1);
    mailbox_close(socket, &link);
    EXPECT_TRUE(server.wait_finished());
    // The whole conversation in order: only the marked message gets a DELE, and mailbox_close
    // sends the QUIT.
    EXPECT_EQ(server.lines(),
              (Lines{"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n", "STAT\r\n", "LIST 1\r\n",
                     "TOP 1 1\r\n", "LIST 2\r\n", "TOP 2 1\r\n", "DELE 1\r\n", "QUIT\r\n"}));
    EXPECT_EQ(server.client_closes(), 1);

    list_destroy(table);
    settings_destroy(settings);
    account_destroy(account);
}

// A full table: nothing more is asked of the server (no LIST, no TOP) and the failure is
// recorded.
TEST(MailboxWithoutWindow, AFullTableAsksTheServerForNothingMore)
{
    ScriptServer server;
    server.send("+OK\r\n").expect_line().send("-ERR\r\n");
    server.expect_line().send("+OK\r\n").expect_line().send("+OK\r\n");
    server.expect_line().send("+OK 2 20\r\n");
    // Answers to LIST and TOP are scripted although none should be requested, so a client that did
    // ask would show up in the recorded lines.
    for (int n = 1; n <= 2; n++)
        server.expect_line()
            .send("+OK " + std::to_string(n) + " 10\r\n")
            .expect_line()
            .send("+OK\r\nFrom: someone\r\n\r\n.\r\n");
    ASSERT_TRUE(server.start());
    Account *account = account_create();
    strcpy(account->host, "127.0.0.1");
    account->port = static_cast<int16_t>(server.port());
    Settings *settings = settings_create();
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    // Zeroed entries fill the table up to its limit, so the next append has no room.
    for (int32_t i = 0; i < LIST_MAX_ITEMS; i++)
        ASSERT_NE(list_append(table, calloc(1, sizeof(MessageEntry))), -1);
    Pop3Link link{};
    link.attempts = 1;
    const int socket = mailbox_open_and_list(account, table, settings, &link);
    // A full table does not make the call fail: the socket is still returned open, and the failure
    // is found in link.error.
    ASSERT_GE(socket, 0);
    // Closed directly, without mailbox_close, so no QUIT is added to the four commands CAPA, USER,
    // PASS and STAT.
    net_close(socket);
    EXPECT_TRUE(server.wait_finished());
    EXPECT_EQ(list_count(table), LIST_MAX_ITEMS);
    EXPECT_EQ(server.lines().size(), size_t(4));
    EXPECT_EQ(server.lines().back(), "STAT\r\n");
    EXPECT_EQ(link.error.kind, NET_ERROR_TABLE_FULL);
    list_destroy(table);
    settings_destroy(settings);
    account_destroy(account);
}

struct FillCase
{
    const char *name;
    const char *reply;
    const char *from;    // null: no From
    const char *subject; // null: no Subject
    const char *text;    // null: no body kept
    int day;             // 0: the local date of listing
};

class EntryFill : public testing::TestWithParam<FillCase>
{
};

TEST_P(EntryFill, TakesFieldsAndBody)
{
    const FillCase &c = GetParam();
    MessageEntry entry{};
    // Taken before the call, as the expected date when the reply has no readable one.
    const time_t before = time(nullptr);
    entry_fill_from_headers(&entry, c.reply, static_cast<int32_t>(strlen(c.reply)));
    EXPECT_EQ(text_or_null(entry.from), text_or_null(c.from)) << c.reply;
    EXPECT_EQ(text_or_null(entry.subject), text_or_null(c.subject)) << c.reply;
    EXPECT_EQ(text_or_null(entry.text), text_or_null(c.text)) << c.reply;
    if (c.day) {
        EXPECT_EQ(entry.date.day, c.day) << c.reply;
    } else {
        struct tm now;
        localtime_r(&before, &now);
        // struct tm counts years from 1900 and months from 0, while the entry holds the calendar's
        // own numbers.
        EXPECT_EQ(entry.date.year, now.tm_year + 1900) << c.reply;
        EXPECT_EQ(entry.date.month, now.tm_mon + 1) << c.reply;
        EXPECT_EQ(entry.date.day, now.tm_mday) << c.reply;
    }
    // Releasing must also reset the pointers, so that none is left pointing at freed text.
    entry_release_texts(&entry);
    EXPECT_EQ(entry.from, nullptr);
    EXPECT_EQ(entry.subject, nullptr);
    EXPECT_EQ(entry.text, nullptr);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores. In the last case the doubled dot is kept as received.
INSTANTIATE_TEST_SUITE_P(
    Replies, EntryFill,
    testing::Values(
        FillCase{
            "all_fields_any_order",
            "Subject: hi %s\r\nDate: 5 Mar 1999 09:05:07 +0100\r\nFrom: a@b\r\n\r\nl1\r\n.\r\n",
            "a@b", "hi %s", "l1\r\n.\r\n", 5},
        FillCase{"no_date_gives_now", "From: a@b\r\n\r\n.\r\n", "a@b", nullptr, ".\r\n", 0},
        FillCase{"unreadable_date_gives_now", "Date: someday\r\n\r\n.\r\n", nullptr, nullptr,
                 ".\r\n", 0},
        FillCase{"no_blank_line_keeps_no_body", "From: a@b\r\nSubject: cut", "a@b", nullptr,
                 nullptr, 0},
        FillCase{"eight_bit_bytes_kept", "Subject: caf\xe9\r\n\r\n..dot\r\n.\r\n", nullptr,
                 "caf\xe9", "..dot\r\n.\r\n", 0}),
    [](const testing::TestParamInfo<FillCase> &info) { return std::string(info.param.name); });
