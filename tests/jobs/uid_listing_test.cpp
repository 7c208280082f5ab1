// SPDX-License-Identifier: GPL-3.0-or-later
// The unique ids a listing gives its entries: what goes out and when against the scripted
// server, on both paths, and the marks that stay on their message against a real Dovecot
// while another client deletes and delivers mail.
#include <QApplication>
#include <QTest>
#include <cstring>
#include <string>
#include <vector>

#include "base/item_list.h"
#include "base/texts.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3_pipeline.h"
#include "pop3/pop3_uidl.h"
#include "session/mailbox.h"
#include "session/mailbox_state.h"
#include "session/mailbox_uids.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/dovecot_server.h"

using Lines = std::vector<std::string>;

namespace {

constexpr int WAIT_MS = 15000;

std::string number(long n)
{
    return std::to_string(n);
}

MessageEntry *entry_at(ItemList *table, int32_t index)
{
    return static_cast<MessageEntry *>(list_get(table, index));
}

std::vector<std::string> uids_of(ItemList *table)
{
    std::vector<std::string> uids;
    for (int32_t i = 0; i < list_count(table); i++)
        uids.push_back(entry_at(table, i)->uid);
    return uids;
}

std::string top_of(long n)
{
    return "+OK\r\nFrom: cron@example.test\r\nSubject: report " + number(n) + "\r\n\r\n.\r\n";
}

// One listing of `user` without any window; the error boxes are recorded, not shown.
struct Listing
{
    BoxRecorder boxes;
    Settings *settings = settings_create();
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    Account *account = account_create();
    Pop3Link link{};
    int socket = -1;

    Listing(int port, int pipelining, const char *user = "alice", const char *password = "secret")
    {
        strcpy(account->host, "127.0.0.1");
        account->port = static_cast<int16_t>(port);
        strcpy(account->user_name, user);
        strcpy(account->password, password);
        account->pipelining = static_cast<uint8_t>(pipelining);
        settings->lines_to_show = 0;
        link.attempts = 1;
    }
    ~Listing()
    {
        close();
        list_destroy(table);
        settings_destroy(settings);
        account_destroy(account);
    }
    int run()
    {
        socket = mailbox_open_and_list(account, table, settings, &link);
        return socket;
    }
    // QUIT: the deletions of the session take effect.
    void close()
    {
        if (socket != -1)
            (void)mailbox_close(socket, &link);
        socket = -1;
    }
    // The session drops: the socket is closed without QUIT.
    void drop()
    {
        pop3_pipeline_forget(socket);
        net_close(socket);
        socket = -1;
    }
};

} // namespace

class UidListingTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        texts_unscramble();
    }

    // With UIDL offered the ids cost no round trip of their own: one at a time UIDL follows
    // STAT; pipelined it goes out in one write with the first LIST and TOP commands. The
    // groups show what had arrived before the server answered.
    void ids_are_asked_after_stat_data()
    {
        QTest::addColumn<int>("pipelining");
        QTest::addColumn<std::vector<Lines>>("groups");
        QTest::newRow("one at a time")
            << 0 << std::vector<Lines>{{"CAPA\r\n"},    {"USER alice\r\n"}, {"PASS secret\r\n"},
                                       {"STAT\r\n"},    {"UIDL\r\n"},       {"LIST 1\r\n"},
                                       {"TOP 1 0\r\n"}, {"LIST 2\r\n"},     {"TOP 2 0\r\n"}};
        QTest::newRow("pipelined") << 1
                                   << std::vector<Lines>{{"CAPA\r\n"},
                                                         {"USER alice\r\n", "PASS secret\r\n"},
                                                         {"STAT\r\n"},
                                                         {"UIDL\r\n", "LIST 1\r\n", "TOP 1 0\r\n",
                                                          "LIST 2\r\n", "TOP 2 0\r\n"}};
    }

    void ids_are_asked_after_stat()
    {
        QFETCH(int, pipelining);
        QFETCH(std::vector<Lines>, groups);
        const std::vector<std::string> replies = {
            "+OK\r\nTOP\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n",
            "+OK\r\n",
            "+OK\r\n",
            "+OK 2 200\r\n",
            "+OK\r\n1 tue-0001\r\n2 wed-0002\r\n.\r\n",
            "+OK 1 101\r\n",
            top_of(1),
            "+OK 2 101\r\n",
            top_of(2)};
        ScriptServer server;
        server.send("+OK ready\r\n");
        size_t reply = 0;
        Lines expected;
        for (const Lines &group : groups) {
            std::string answer;
            for (size_t i = 0; i < group.size(); i++)
                answer += replies[reply++];
            server.silent(150).mark("|").send(answer);
            expected.insert(expected.end(), group.begin(), group.end());
            expected.push_back("|");
        }
        server.silent(3000);
        QVERIFY(server.start());
        {
            Listing listing(server.port(), pipelining);
            QVERIFY(listing.run() != -1);
            QCOMPARE(pop3_pipeline_allowed(listing.socket), pipelining);
            QCOMPARE(uids_of(listing.table), (std::vector<std::string>{"tue-0001", "wed-0002"}));
            QCOMPARE(listing.link.error.kind, int32_t(NET_ERROR_NONE));
            listing.drop();
        }
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(), expected);
    }

    // A UIDL the server refuses or garbles leaves the ids empty; the listing goes on in step
    // and nobody is told of it.
    void a_failed_uidl_leaves_the_ids_empty_data()
    {
        QTest::addColumn<int>("pipelining");
        QTest::addColumn<QString>("uidl_reply");
        QTest::newRow("refused, one at a time") << 0 << "-ERR no UIDL today\r\n";
        QTest::newRow("refused, pipelined") << 1 << "-ERR no UIDL today\r\n";
        QTest::newRow("malformed, one at a time") << 0 << "+OK\r\n1 a\r\nnonsense\r\n.\r\n";
        QTest::newRow("malformed, pipelined") << 1 << "+OK\r\n1 a\r\nnonsense\r\n.\r\n";
        QTest::newRow("one message not named") << 1 << "+OK\r\n2 b\r\n.\r\n";
    }

    void a_failed_uidl_leaves_the_ids_empty()
    {
        QFETCH(int, pipelining);
        QFETCH(QString, uidl_reply);
        ScriptServer server;
        // Each command is answered once it is read: both paths follow the same script.
        server.send("+OK ready\r\n")
            .expect_line()
            .send("+OK\r\nTOP\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n")
            .expect_line()
            .send("+OK\r\n")
            .expect_line()
            .send("+OK\r\n")
            .expect_line()
            .send("+OK 2 200\r\n")
            .expect_line()
            .send(uidl_reply.toStdString());
        for (long n = 1; n <= 2; n++)
            server.expect_line()
                .send("+OK " + number(n) + " 101\r\n")
                .expect_line()
                .send(top_of(n));
        server.expect_line().send("+OK bye\r\n");
        QVERIFY(server.start());
        Listing listing(server.port(), pipelining);
        QVERIFY(listing.run() != -1);
        QCOMPARE(list_count(listing.table), 2);
        QCOMPARE(uids_of(listing.table), (std::vector<std::string>{"", ""}));
        QCOMPARE(listing.link.error.kind, int32_t(NET_ERROR_NONE));
        QVERIFY(listing.boxes.boxes.empty());
        listing.close();
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines().back(), std::string("QUIT\r\n"));
    }

    // 400 ids of 70 characters are some 30 KB, more than a TOP reply may keep: pipelined, the
    // UIDL reply has room of its own and every entry gets its id.
    void a_uidl_reply_longer_than_a_top_reply()
    {
        constexpr long MESSAGES = 400;
        std::string uidl = "+OK\r\n";
        std::vector<std::string> ids;
        for (long n = 1; n <= MESSAGES; n++) {
            std::string id = number(n) + "-";
            id += std::string(POP3_UID_MAX - id.size(), 'x');
            uidl += number(n) + " " + id + "\r\n";
            ids.push_back(id);
        }
        uidl += ".\r\n";
        QVERIFY(uidl.size() > size_t(TOP_BUFFER_SIZE));
        std::string listing_replies = uidl;
        for (long n = 1; n <= MESSAGES; n++)
            listing_replies += "+OK " + number(n) + " 101\r\n" + top_of(n);
        ScriptServer server;
        server.send("+OK ready\r\n")
            .expect_line()
            .send("+OK\r\nTOP\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n")
            .expect_line()
            .expect_line()
            .send("+OK\r\n+OK\r\n")
            .expect_line()
            .send("+OK " + number(MESSAGES) + " 40400\r\n")
            .expect_line()
            .send(listing_replies)
            .silent(3000);
        QVERIFY(server.start());
        Listing listing(server.port(), 1);
        QVERIFY(listing.run() != -1);
        QCOMPARE(list_count(listing.table), int32_t(MESSAGES));
        QCOMPARE(uids_of(listing.table), ids);
        listing.drop();
    }

    // A mailbox of more messages than the table holds, with ids of the longest length: the
    // UIDL reply (some 1.3 MB) is longer than the table's worth of lines, and the newest
    // messages, the ones listed, are its last lines. Both paths give them their ids.
    void the_newest_of_a_mailbox_past_the_table_get_their_ids_data()
    {
        QTest::addColumn<int>("pipelining");
        QTest::newRow("one at a time") << 0;
        QTest::newRow("pipelined") << 1;
    }

    void the_newest_of_a_mailbox_past_the_table_get_their_ids()
    {
        QFETCH(int, pipelining);
        constexpr long MESSAGES = LIST_MAX_ITEMS + 1000;
        constexpr long FIRST_LISTED = MESSAGES - LIST_MAX_ITEMS + 1;
        auto id_of = [](long n) {
            std::string id = number(n) + "-";
            return id + std::string(POP3_UID_MAX - id.size(), 'u');
        };
        std::string uidl = "+OK\r\n";
        for (long n = 1; n <= MESSAGES; n++)
            uidl += number(n) + " " + id_of(n) + "\r\n";
        uidl += ".\r\n";
        QVERIFY(uidl.size() > size_t(LIST_MAX_ITEMS) * UIDL_LINE_BOUND);
        ScriptServer server;
        // Each command is answered once it is read: both paths follow the same script.
        server.send("+OK ready\r\n")
            .expect_line()
            .send("+OK\r\nTOP\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n")
            .expect_line()
            .send("+OK\r\n")
            .expect_line()
            .send("+OK\r\n")
            .expect_line()
            .send("+OK " + number(MESSAGES) + " " + number(MESSAGES * 101) + "\r\n")
            .expect_line()
            .send(uidl);
        for (long n = FIRST_LISTED; n <= MESSAGES; n++)
            server.expect_line()
                .send("+OK " + number(n) + " 101\r\n")
                .expect_line()
                .send(top_of(n));
        server.silent(3000);
        QVERIFY(server.start());
        Listing listing(server.port(), pipelining);
        QVERIFY(listing.run() != -1);
        QCOMPARE(list_count(listing.table), LIST_MAX_ITEMS);
        QCOMPARE(entry_at(listing.table, 0)->number, int32_t(FIRST_LISTED));
        QCOMPARE(std::string(entry_at(listing.table, 0)->uid), id_of(FIRST_LISTED));
        QCOMPARE(std::string(entry_at(listing.table, LIST_MAX_ITEMS - 1)->uid), id_of(MESSAGES));
        QCOMPARE(listing.link.error.kind, int32_t(NET_ERROR_TABLE_FULL));
        listing.drop();
    }

    // Four messages, two of them cron reports alike in sender, subject and size. The Tuesday
    // report is marked; another client (on the other path, which must give the same ids)
    // deletes message 1 and a new message arrives; the session drops and the mailbox is
    // listed again: the mark is on the Tuesday report, now message 1, though message 2 now
    // has the number, size, From and Subject the Tuesday report had. Remove deletes it.
    void the_mark_stays_on_its_message_against_dovecot_data()
    {
        QTest::addColumn<int>("pipelining");
        QTest::newRow("pipelined") << 1;
        QTest::newRow("one at a time") << 0;
    }

    void the_mark_stays_on_its_message_against_dovecot()
    {
        QFETCH(int, pipelining);
        DovecotServer dovecot;
        dovecot.add_user("alice", "secret");
        const std::string report = "From: cron@example.test\nSubject: Nightly report\n\n";
        QVERIFY(dovecot.add_message("alice", "From: a@example.test\nSubject: first\n\nhi\n"));
        QVERIFY(dovecot.add_message("alice", report + "Tue run: ok\n"));
        QVERIFY(dovecot.add_message("alice", report + "Wed run: ok\n"));
        QVERIFY(dovecot.add_message("alice", "From: b@example.test\nSubject: last\n\nbye\n"));
        QVERIFY2(dovecot.start(), dovecot.error().c_str());

        Listing first(dovecot.port(), pipelining);
        first.settings->lines_to_show = 1;
        QVERIFY(first.run() != -1);
        QCOMPARE(pop3_pipeline_allowed(first.socket), pipelining);
        QCOMPARE(list_count(first.table), 4);
        const std::vector<std::string> ids = uids_of(first.table);
        for (const std::string &id : ids)
            QVERIFY(!id.empty());
        QVERIFY(ids[1] != ids[2]);
        QCOMPARE(entry_at(first.table, 1)->size, entry_at(first.table, 2)->size);
        entry_at(first.table, 1)->mark = 1;

        {
            Listing other(dovecot.port(), 1 - pipelining);
            QVERIFY(other.run() != -1);
            QCOMPARE(uids_of(other.table), ids);
            entry_at(other.table, 0)->mark = 1;
            QCOMPARE(mailbox_delete_marked(other.socket, other.table, &other.link), 1);
        }
        QVERIFY(dovecot.add_message("alice", "From: c@example.test\nSubject: new\n\nnew\n"));
        first.drop();

        Listing again(dovecot.port(), pipelining);
        again.settings->lines_to_show = 1;
        QVERIFY(again.run() != -1);
        QCOMPARE(list_count(again.table), 4);
        const MessageEntry *lookalike = entry_at(again.table, 1);
        QCOMPARE(lookalike->number, 2);
        QCOMPARE(lookalike->size, entry_at(first.table, 1)->size);
        QCOMPARE(std::string(lookalike->subject), std::string(entry_at(first.table, 1)->subject));
        const CarriedMarks marks = mailbox_carry_marks(first.table, again.table);
        QCOMPARE(marks.carried, 1);
        QCOMPARE(marks.left, 0);
        QVERIFY(!marks.no_ids);
        QCOMPARE(entry_at(again.table, 0)->mark, uint8_t(1));
        QCOMPARE(std::string(entry_at(again.table, 0)->uid), ids[1]);
        QCOMPARE(count_marked(again.table), 1);
        QCOMPARE(mailbox_delete_marked(again.socket, again.table, &again.link), 1);
        again.close();

        Listing last(dovecot.port(), pipelining);
        last.settings->lines_to_show = 1;
        QVERIFY(last.run() != -1);
        QCOMPARE(list_count(last.table), 3);
        QCOMPARE(std::string(entry_at(last.table, 0)->text), std::string("Wed run: ok\r\n.\r\n"));
        QCOMPARE(uids_of(last.table)[0], ids[2]);
        QVERIFY(first.boxes.boxes.empty() && again.boxes.boxes.empty());
    }
};

QTEST_MAIN(UidListingTest)
#include "uid_listing_test.moc"
