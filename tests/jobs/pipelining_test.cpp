// SPDX-License-Identifier: GPL-3.0-or-later
// Pipelined listing and deleting: what goes out and when, against the scripted server, and the
// same table as the one-at-a-time listing against Dovecot.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "base/item_list.h"
#include "base/texts.h"
#include "jobs/job_control.h"
#include "jobs/mailbox_jobs.h"
#include "net/blocking_hook.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_login.h"
#include "pop3/pop3_pipeline.h"
#include "session/error_text.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/jobs/job_test_support.h"
#include "tests/pop3/pop3_test_support.h"
#include "tests/support/child_spawn.h"
#include "tests/support/dovecot_server.h"

using Lines = std::vector<std::string>;

namespace {

// No UIDL: the listings below are LIST and TOP alone (the ids have a test of their own).
const char PIPELINING_CAPA[] = "+OK\r\nTOP\r\nUSER\r\nPIPELINING\r\n.\r\n";

std::string number(long n)
{
    return std::to_string(n);
}

std::string text_or_null(const char *text)
{
    return text ? text : "(null)";
}

Account *make_account(int port, int pipelining = 1)
{
    Account *account = account_create();
    strcpy(account->host, "127.0.0.1");
    account->port = static_cast<int16_t>(port);
    strcpy(account->user_name, "alice");
    strcpy(account->password, "secret");
    account->pipelining = static_cast<uint8_t>(pipelining);
    return account;
}

MessageEntry *entry_at(ItemList *table, int32_t index)
{
    return static_cast<MessageEntry *>(list_get(table, index));
}

std::vector<int32_t> numbers_of(ItemList *table)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < list_count(table); i++)
        numbers.push_back(entry_at(table, i)->number);
    return numbers;
}

// Greeting and CAPA with PIPELINING and USER; USER and PASS are answered together, then STAT
// with `count` messages.
ScriptServer &pipelined_login(ScriptServer &server, long count)
{
    return server.send("+OK ready\r\n")
        .expect_line()
        .send(PIPELINING_CAPA)
        .expect_line()
        .expect_line()
        .send("+OK\r\n+OK logged in\r\n")
        .expect_line()
        .send("+OK " + number(count) + " " + number(count * 100) + "\r\n");
}

std::string top_of(long n)
{
    return "+OK\r\nFrom: sender" + number(n) + "@example.test\r\nSubject: message " + number(n) +
           "\r\n\r\n.\r\n";
}

// LIST n and TOP n 0, each answered once it is read.
ScriptServer &answer_message(ScriptServer &server, long n, const std::string &top)
{
    return server.expect_line()
        .send("+OK " + number(n) + " " + number(100 + n) + "\r\n")
        .expect_line()
        .send(top);
}

Lines login_lines()
{
    return {"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n", "STAT\r\n"};
}

Lines list_and_top(long first, long last, int lines = 0)
{
    Lines out;
    for (long n = first; n <= last; n++) {
        out.push_back("LIST " + number(n) + "\r\n");
        out.push_back("TOP " + number(n) + " " + std::to_string(lines) + "\r\n");
    }
    return out;
}

Lines concat(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A listing without any window, through a hook that ends every wait within ten seconds, so a
// client that deadlocks fails instead of hanging.
struct Listing
{
    struct Told
    {
        std::string text, detail;
    };
    std::vector<Told> told; // what the user is told when a listing ends early
    Settings *settings = settings_create();
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    Account *account = nullptr;
    Pop3Link link{};
    int socket = -1;

    Listing(int port, int pipelining = 1) : account(make_account(port, pipelining))
    {
        link.attempts = 1;
    }
    ~Listing()
    {
        if (socket != -1)
            mailbox_close(socket, &link);
        list_destroy(table);
        settings_destroy(settings);
        account_destroy(account);
    }
    int run()
    {
        PollHook hook;
        hook.install();
        ListingOutcome outcome{};
        socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
        ErrorBoxText words;
        if (mailbox_listing_failure(account, socket, &link, &outcome, &words))
            told.push_back({words.text, words.detail});
        return socket;
    }
};

// A hook that gives the client's socket small kernel buffers at its first wait (the connect),
// as on a slow link, and ends any wait that lasts ten seconds: a deadlock then fails the
// listing instead of hanging the test.
struct SmallBufferHook
{
    int shrunk = -1;
    bool timed_out = false;

    SmallBufferHook()
    {
        const BlockingHook hook = {wait, this};
        (void)net_set_blocking_hook(&hook);
    }
    ~SmallBufferHook()
    {
        net_unhook_blocking_hook();
    }
    static void wait(int fd, int events, int cancel_fd, void *context)
    {
        auto *self = static_cast<SmallBufferHook *>(context);
        if (self->shrunk != fd) {
            const int bytes = 4096;
            (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
            (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
            self->shrunk = fd;
        }
        pollfd fds[2] = {{fd, 0, 0}, {cancel_fd, POLLIN, 0}};
        if (events & NET_WAIT_READ)
            fds[0].events |= POLLIN;
        if (events & NET_WAIT_WRITE)
            fds[0].events |= POLLOUT;
        if (poll(fds, 2, 10000) == 0) {
            self->timed_out = true;
            (void)net_cancel_blocking_call();
        }
    }
};

// bench/delay_relay in front of a server: every chunk reaches the other side `one_way_ms`
// later, and the relay counts the client's bursts (TURNS), the round trips a listing took.
struct DelayRelay
{
    pid_t pid = -1;
    int stdin_fd = -1;
    int stdout_fd = -1;
    std::string pending;

    DelayRelay(int target_port, int one_way_ms)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid = spawn_child(
            {VARNOK_DELAY_RELAY, std::to_string(target_port), std::to_string(one_way_ms)}, nullptr,
            in[0], out[1], -1);
        close(in[0]);
        close(out[1]);
        stdin_fd = in[1];
        stdout_fd = out[0];
    }
    ~DelayRelay()
    {
        if (stdin_fd != -1)
            close(stdin_fd); // the relay ends with its input
        if (pid > 0 && wait_program(pid, 10000) == -1)
            end_process(pid);
        if (stdout_fd != -1)
            close(stdout_fd);
    }
    // The next line the relay prints that starts with `prefix`, waiting at most `max_ms`
    // for each read; "" when none came.
    std::string line_starting(const std::string &prefix, int max_ms)
    {
        for (;;) {
            const size_t end = pending.find('\n');
            if (end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return line;
                continue;
            }
            pollfd ready = {stdout_fd, POLLIN, 0};
            char bytes[512];
            if (stdout_fd == -1 || poll(&ready, 1, max_ms) <= 0)
                return "";
            const ssize_t n = read(stdout_fd, bytes, sizeof bytes);
            if (n <= 0)
                return "";
            pending.append(bytes, size_t(n));
        }
    }
    int port()
    {
        const std::string line = line_starting("PORT ", 10000);
        return line.empty() ? -1 : std::stoi(line.substr(5));
    }
    // The TURNS of the next connection that ends, or -1.
    long turns_of_closed()
    {
        const std::string line = line_starting("CLOSED ", 20000);
        const size_t at = line.find(" TURNS ");
        return at == std::string::npos ? -1 : std::stol(line.substr(at + 7));
    }
};

struct CorpusMessage
{
    std::string name;
    std::string bytes;
};

std::vector<CorpusMessage> read_corpus()
{
    std::vector<CorpusMessage> messages;
    for (const auto &file : std::filesystem::directory_iterator(VARNOK_TEST_DATA "/corpus")) {
        if (file.path().extension() != ".eml")
            continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        messages.push_back({file.path().stem().string(), bytes.str()});
    }
    std::sort(messages.begin(), messages.end(),
              [](const CorpusMessage &a, const CorpusMessage &b) { return a.name < b.name; });
    return messages;
}

// Every field of an entry, as a text to compare (the date fallback is the listing's clock, so
// only dates read from the message are compared).
std::string describe(const MessageEntry *e)
{
    std::ostringstream out;
    out << e->number << '|' << e->size << '|' << int(e->mark) << '|' << text_or_null(e->from) << '|'
        << text_or_null(e->subject) << '|' << text_or_null(e->text) << '|';
    return out.str();
}

} // namespace

class PipeliningTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        // These cases drive the progress window itself: it is up before each worker starts.
        (void)job_set_show_delay(0);
        texts_unscramble();
    }

    // The window is bounded by bytes, not by a count of commands: while the server reads
    // without answering, every command of a 5,000-message listing (10,000 commands, some
    // 120 KB) arrives, in order, before the first reply.
    void a_whole_listing_goes_out_before_the_first_reply()
    {
        constexpr long MESSAGES = 5000;
        ScriptServer server;
        pipelined_login(server, MESSAGES).silent(1500).mark("|").hang_up();
        QVERIFY(server.start());
        Listing listing(server.port());
        QVERIFY(listing.run() != -1);
        QVERIFY(server.wait_finished());
        const Lines expected = concat(concat(login_lines(), list_and_top(1, MESSAGES)), {"|"});
        QCOMPARE(server.lines(), expected);
        QCOMPARE(list_count(listing.table), 0);
        QCOMPARE(listing.link.error.kind, int32_t(NET_ERROR_CLOSED));
        QCOMPARE(listing.told.size(), size_t(1));
        QVERIFY(listing.told[0].text.find("Connection lost after 0 of 5000 messages.") !=
                std::string::npos);
        QCOMPARE(listing.told[0].detail,
                 std::string("Last command: LIST 1\nServer reply: +OK 5000 500000"));
    }

    // 5,000 messages from Dovecot through a relay with a round trip of 300 ms: CAPA, USER
    // with PASS, STAT, the whole listing with UIDL, and QUIT are five turns of the client. A
    // window of a fixed count of commands would take a turn for each of its windows.
    void a_big_listing_costs_a_few_round_trips()
    {
        constexpr int MESSAGES = 5000;
        DovecotServer server;
        server.add_user("erin", "pw");
        for (int n = 1; n <= MESSAGES; n++)
            QVERIFY(server.add_message("erin", "From: n" + number(n) + "@example.test\nSubject: " +
                                                   number(n) + "\n\nbody " + number(n) + "\n"));
        QVERIFY2(server.start(), server.error().c_str());
        DelayRelay relay(server.port(), 150);
        const int port = relay.port();
        QVERIFY(port > 0);
        {
            Listing listing(port);
            strcpy(listing.account->user_name, "erin");
            strcpy(listing.account->password, "pw");
            QVERIFY(listing.run() != -1);
            QCOMPARE(list_count(listing.table), int32_t(MESSAGES));
            QCOMPARE(text_or_null(entry_at(listing.table, MESSAGES - 1)->subject),
                     number(MESSAGES));
            QVERIFY(entry_at(listing.table, MESSAGES - 1)->uid[0] != '\0');
        }
        const long turns = relay.turns_of_closed();
        QVERIFY2(turns > 0 && turns <= 6, ("turns: " + std::to_string(turns)).c_str());
    }

    // The server reads one command, writes its whole reply, and only then reads the next; both
    // ends have small socket buffers. The listing's commands do not fit them, so a client that
    // wrote them all before reading would wait for ever; this one lists every message. With
    // replies larger than both buffers (and than the client's receive buffer), each TOP reply
    // arrives over many reads; so few of them, as the kernel moves such a reply through
    // 4 KB buffers in a third of a second.
    void a_server_that_reads_only_after_its_reply_is_taken_data()
    {
        QTest::addColumn<long>("messages");
        QTest::addColumn<int>("padding");
        QTest::newRow("short replies") << 2000L << 100;
        QTest::newRow("replies past the buffers") << 10L << 18000;
    }

    void a_server_that_reads_only_after_its_reply_is_taken()
    {
        QFETCH(long, messages);
        QFETCH(int, padding);
        const std::string field = "X-Padding: " + std::string(size_t(padding), 'p') + "\r\n";
        ScriptServer server;
        server.set_socket_buffers(4096);
        pipelined_login(server, messages);
        for (long n = 1; n <= messages; n++)
            answer_message(server, n,
                           "+OK\r\n" + field + "Subject: s" + number(n) + "\r\n\r\n.\r\n");
        server.silent(3000);
        QVERIFY(server.start());
        Listing listing(server.port());
        {
            SmallBufferHook hook;
            listing.socket = mailbox_open_and_list(listing.account, listing.table, listing.settings,
                                                   &listing.link);
            QVERIFY(!hook.timed_out);
        }
        QVERIFY(listing.socket != -1);
        QCOMPARE(list_count(listing.table), int32_t(messages));
        QCOMPARE(text_or_null(entry_at(listing.table, int32_t(messages) - 1)->subject),
                 "s" + number(messages));
        QCOMPARE(entry_at(listing.table, 0)->size, 101);
        QCOMPARE(listing.link.error.kind, int32_t(NET_ERROR_NONE));
    }

    // A refusal in the middle of the batch ends the listing at that message; the replies of
    // the commands already sent are read, so QUIT afterwards gets its own reply.
    void refusal_in_the_middle_of_a_batch_data()
    {
        QTest::addColumn<int>("refused_step"); // 0: LIST 3, 1: TOP 3
        QTest::addColumn<std::vector<int32_t>>("kept");
        QTest::newRow("TOP 3 refused") << 1 << std::vector<int32_t>{1, 2};
        QTest::newRow("LIST 3 refused") << 0 << std::vector<int32_t>{1, 2};
    }

    void refusal_in_the_middle_of_a_batch()
    {
        QFETCH(int, refused_step);
        QFETCH(std::vector<int32_t>, kept);
        ScriptServer server;
        pipelined_login(server, 5);
        for (long n = 1; n <= 5; n++) {
            if (n != 3) {
                answer_message(server, n, top_of(n));
                continue;
            }
            server.expect_line().send(refused_step == 0 ? "-ERR no such message\r\n"
                                                        : "+OK 3 103\r\n");
            server.expect_line().send(refused_step == 1 ? "-ERR no such message\r\n" : top_of(3));
        }
        server.expect_line().send("-ERR not now\r\n").silent(3000);
        QVERIFY(server.start());
        {
            Listing listing(server.port());
            QVERIFY(listing.run() != -1);
            QCOMPARE(numbers_of(listing.table), kept);
            QCOMPARE(listing.link.error.kind, int32_t(NET_ERROR_COMMAND_REFUSED));
            QCOMPARE(std::string(listing.link.error.reply), std::string("-ERR no such message"));
            // In step: QUIT is answered by its own reply, the last one of the script.
            Pop3Link link{};
            QCOMPARE(pop3_quit(listing.socket, &link), 0);
        }
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(),
                 concat(concat(login_lines(), list_and_top(1, 5)), {"QUIT\r\n", "QUIT\r\n"}));
    }

    // The server hangs up inside a TOP reply: the messages before it stay, the socket of the
    // logged-in connection is returned, and the failure says the connection closed.
    void hang_up_in_the_middle_of_a_batch()
    {
        ScriptServer server;
        pipelined_login(server, 4);
        answer_message(server, 1, top_of(1));
        answer_message(server, 2, top_of(2));
        server.expect_line().send("+OK 3 103\r\n").expect_line().send("+OK\r\nFrom: x\r\nSub");
        server.hang_up();
        QVERIFY(server.start());
        Listing listing(server.port());
        QVERIFY(listing.run() != -1);
        QVERIFY(server.wait_finished());
        QCOMPARE(numbers_of(listing.table), (std::vector<int32_t>{1, 2}));
        QCOMPARE(listing.link.error.kind, int32_t(NET_ERROR_CLOSED));
    }

    // A table with room for two more entries: commands go out for the newest two messages of
    // the five, and the listing says the table is full.
    void a_full_table_stops_the_asking()
    {
        ScriptServer server;
        pipelined_login(server, 5);
        answer_message(server, 4, top_of(4));
        answer_message(server, 5, top_of(5));
        // Records whatever else the client sends, until it closes.
        server.silent(3000);
        QVERIFY(server.start());
        {
            Listing listing(server.port());
            for (int32_t i = 0; i < LIST_MAX_ITEMS - 2; i++)
                QVERIFY(list_append(listing.table, calloc(1, sizeof(MessageEntry))) != -1);
            QVERIFY(listing.run() != -1);
            QCOMPARE(list_count(listing.table), LIST_MAX_ITEMS);
            QCOMPARE(entry_at(listing.table, LIST_MAX_ITEMS - 2)->number, 4);
            QCOMPARE(entry_at(listing.table, LIST_MAX_ITEMS - 1)->number, 5);
            QCOMPARE(listing.link.error.kind, int32_t(NET_ERROR_TABLE_FULL));
            net_close(listing.socket);
            listing.socket = -1;
        }
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(), concat(login_lines(), list_and_top(4, 5)));
    }

    // When each command reaches the server: "|" marks where the server, having read for a
    // while, sends its next replies. One at a time without PIPELINING or with the account's
    // switch off (today's exact sequence). With it, USER and PASS together when CAPA lists
    // USER, USER alone when it does not; STAT alone after PASS's reply; then the listing.
    void commands_go_one_at_a_time_unless_pipelining_data()
    {
        QTest::addColumn<QString>("capa");
        QTest::addColumn<int>("pipelining");
        QTest::addColumn<bool>("pipelined");
        QTest::addColumn<std::vector<Lines>>("groups");
        const std::vector<Lines> one_at_a_time = {
            {"CAPA\r\n"},   {"USER alice\r\n"}, {"PASS secret\r\n"}, {"STAT\r\n"},
            {"LIST 1\r\n"}, {"TOP 1 0\r\n"},    {"LIST 2\r\n"},      {"TOP 2 0\r\n"}};
        const std::vector<Lines> user_with_pass = {
            {"CAPA\r\n"}, {"USER alice\r\n", "PASS secret\r\n"}, {"STAT\r\n"}, list_and_top(1, 2)};
        const std::vector<Lines> user_alone = {{"CAPA\r\n"},
                                               {"USER alice\r\n"},
                                               {"PASS secret\r\n"},
                                               {"STAT\r\n"},
                                               list_and_top(1, 2)};
        QTest::newRow("CAPA refused") << "-ERR unknown command\r\n" << 1 << false << one_at_a_time;
        QTest::newRow("no PIPELINING offered") << "+OK\r\nTOP\r\nUSER\r\n.\r\n"
                                               << 1 << false << one_at_a_time;
        QTest::newRow("switched off for the account")
            << PIPELINING_CAPA << 0 << false << one_at_a_time;
        QTest::newRow("PIPELINING and USER") << PIPELINING_CAPA << 1 << true << user_with_pass;
        QTest::newRow("PIPELINING without USER") << "+OK\r\nTOP\r\nPIPELINING\r\n.\r\n"
                                                 << 1 << true << user_alone;
    }

    void commands_go_one_at_a_time_unless_pipelining()
    {
        QFETCH(QString, capa);
        QFETCH(int, pipelining);
        QFETCH(bool, pipelined);
        QFETCH(std::vector<Lines>, groups);
        const std::vector<std::string> replies = {capa.toStdString(), "+OK\r\n",       "+OK\r\n",
                                                  "+OK 2 200\r\n",    "+OK 1 101\r\n", top_of(1),
                                                  "+OK 2 102\r\n",    top_of(2)};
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
            QCOMPARE(numbers_of(listing.table), (std::vector<int32_t>{1, 2}));
            QCOMPARE(pop3_pipeline_allowed(listing.socket), pipelined ? 1 : 0);
            net_close(listing.socket);
            listing.socket = -1;
        }
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(), expected);
    }

    // A server that checks the password in one process and then hands the connection to
    // another, losing whatever the first had read ahead: every message is listed all the same.
    void a_server_that_drops_its_read_ahead_after_pass()
    {
        ScriptServer server;
        server.send("+OK ready\r\n")
            .expect_line()
            .send(PIPELINING_CAPA)
            .expect_line()
            .expect_line()
            .send("+OK\r\n+OK logged in\r\n")
            .discard_read_ahead()
            .expect_line()
            .send("+OK 3 300\r\n");
        for (long n = 1; n <= 3; n++)
            answer_message(server, n, top_of(n));
        server.silent(3000);
        QVERIFY(server.start());
        {
            Listing listing(server.port());
            QVERIFY(listing.run() != -1);
            QCOMPARE(numbers_of(listing.table), (std::vector<int32_t>{1, 2, 3}));
            QCOMPARE(listing.link.error.kind, int32_t(NET_ERROR_NONE));
            QVERIFY(listing.told.empty());
            net_close(listing.socket);
            listing.socket = -1;
        }
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(), concat(login_lines(), list_and_top(1, 3)));
    }

    // A refused log-in on a pipelining server: nothing follows the refused command, so a
    // refused USER never has a PASS after it.
    void a_refused_log_in_sends_nothing_after_the_refusal_data()
    {
        QTest::addColumn<QString>("capa");
        QTest::addColumn<QString>("user_reply");
        QTest::addColumn<QString>("pass_reply"); // empty: PASS is not expected
        QTest::addColumn<Lines>("sent");
        const Lines user_only = {"CAPA\r\n", "USER alice\r\n"};
        const Lines user_and_pass = {"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n"};
        const char no_user_capa[] = "+OK\r\nTOP\r\nPIPELINING\r\n.\r\n";
        QTest::newRow("no USER in CAPA, USER refused")
            << no_user_capa << "-ERR plaintext log-in disallowed\r\n"
            << "" << user_only;
        QTest::newRow("no USER in CAPA, PASS refused") << no_user_capa << "+OK\r\n"
                                                       << "-ERR wrong password\r\n"
                                                       << user_and_pass;
        QTest::newRow("USER in CAPA, PASS refused") << PIPELINING_CAPA << "+OK\r\n"
                                                    << "-ERR wrong password\r\n"
                                                    << user_and_pass;
    }

    void a_refused_log_in_sends_nothing_after_the_refusal()
    {
        QFETCH(QString, capa);
        QFETCH(QString, user_reply);
        QFETCH(QString, pass_reply);
        QFETCH(Lines, sent);
        ScriptServer server;
        server.send("+OK ready\r\n")
            .expect_line()
            .send(capa.toStdString())
            .expect_line()
            .send(user_reply.toStdString());
        if (!pass_reply.isEmpty())
            server.expect_line().send(pass_reply.toStdString());
        // Records whatever else the client sends, until it closes.
        server.silent(3000);
        QVERIFY(server.start());
        const std::string refusal = (pass_reply.isEmpty() ? user_reply : pass_reply).toStdString();
        {
            Listing listing(server.port());
            QCOMPARE(listing.run(), -1);
            QCOMPARE(listing.link.error.kind, int32_t(NET_ERROR_LOGIN_REFUSED));
            QCOMPARE(std::string(listing.link.error.reply) + "\r\n", refusal);
        }
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(), sent);
    }

    // Three marked messages: the three DELEs go out together, each reply is judged on its own.
    void pipelined_dele_with_one_refusal()
    {
        ScriptServer server;
        script_login(server)
            .silent(300)
            .mark("|")
            .send("+OK\r\n-ERR message 3 is locked\r\n+OK\r\n")
            .expect_line()
            .send("+OK bye\r\n")
            .silent(3000);
        QVERIFY(server.start());
        Pop3Link link{};
        link.attempts = 1;
        Pop3Capabilities capabilities;
        const int socket =
            pop3_connect_probed("127.0.0.1", server.port(), &POP3_PLAINTEXT, &capabilities, &link);
        QVERIFY(socket != -1);
        QVERIFY(pop3_login(socket, "alice", "secret", &link));
        pop3_pipeline_allow(socket);
        ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
        for (int n = 1; n <= 5; n++) {
            auto *entry = static_cast<MessageEntry *>(calloc(1, sizeof(MessageEntry)));
            entry->number = n;
            entry->mark = n >= 2 && n <= 4 ? 1 : 0;
            (void)list_append(table, entry);
        }
        QCOMPARE(job_delete_marked(socket, table), 2);
        QCOMPARE(numbers_of(table), (std::vector<int32_t>{1, 3, 5}));
        QCOMPARE(entry_at(table, 1)->mark, uint8_t(1));
        QCOMPARE(count_marked(table), 1);
        job_close(socket);
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(),
                 (Lines{"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n", "DELE 2\r\n", "DELE 3\r\n",
                        "DELE 4\r\n", "|", "QUIT\r\n"}));
        list_destroy(table);
    }

    // Cancel confirmed while the batch waits after message 4 of 10: the job ends at once with
    // the four rows, which the window had been shown; the replies still owed are read before
    // the next command, so a later DELE is judged by its own reply.
    void cancel_in_the_middle_of_a_batch()
    {
        ScriptServer server;
        pipelined_login(server, 10);
        for (long n = 1; n <= 4; n++)
            answer_message(server, n, top_of(n));
        server.pause(1500);
        for (long n = 5; n <= 10; n++)
            answer_message(server, n, top_of(n));
        server.expect_line().send("-ERR refused\r\n").expect_line().send("+OK\r\n").silent(3000);
        QVERIFY(server.start());
        Account *account = make_account(server.port());
        Settings *settings = settings_create();
        ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
        struct Sink
        {
            ItemList *table;
            int calls = 0;
            int32_t rows = 0;
        } sink{table};
        job_set_rows_sink(
            [](void *context) {
                auto *s = static_cast<Sink *>(context);
                s->calls++;
                s->rows = list_count(s->table);
            },
            &sink);
        BoxRecorder boxes(IDYES);
        bool clicked = false;
        int progress = -1;
        QElapsedTimer clock;
        qint64 cancelled_at = 0;
        WindowPoller poller([&](TTFPro *window) {
            if (!clicked && part<QLabel>(window, "Label1")->text() == "Listing 4 of 10") {
                clicked = true;
                auto *bar = part<QProgressBar>(window, "ProgressBar1");
                progress = bar->value() * 100 / bar->maximum();
                QTest::mouseClick(part<QPushButton>(window, "BCancel"), Qt::LeftButton);
                cancelled_at = clock.elapsed();
            }
        });
        clock.start();
        const int socket = job_connect_and_list(account, table, settings);
        const qint64 returned_at = clock.elapsed();
        job_set_rows_sink(nullptr, nullptr);
        QVERIFY(clicked);
        QVERIFY(socket >= 0);
        QVERIFY2(returned_at - cancelled_at < 1000, "the waiting call did not fail at once");
        QCOMPARE(numbers_of(table), (std::vector<int32_t>{1, 2, 3, 4}));
        QCOMPARE(progress, 40);
        QVERIFY(sink.calls >= 1);
        QCOMPARE(sink.rows, 4);

        entry_at(table, 1)->mark = 1;
        QCOMPARE(job_delete_marked(socket, table), 0);
        QCOMPARE(count_marked(table), 1);
        job_close(socket);
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(),
                 concat(concat(login_lines(), list_and_top(1, 10)), {"DELE 2\r\n", "QUIT\r\n"}));
        list_destroy(table);
        settings_destroy(settings);
        account_destroy(account);
    }

    // The corpus (a 44 KB header block among it, so a TOP reply past the 20,000-byte buffer)
    // and messages of its own, listed pipelined and one at a time: the same table.
    void the_same_table_as_one_at_a_time_against_dovecot()
    {
        DovecotServer server;
        server.add_user("erin", "pw");
        std::vector<CorpusMessage> corpus = read_corpus();
        QVERIFY(corpus.size() > 20);
        bool long_header = false;
        for (const CorpusMessage &m : corpus) {
            QVERIFY(server.add_message("erin", m.bytes));
            long_header |= m.bytes.find("\n\n") > 40000 || m.bytes.find("\r\n\r\n") > 40000;
        }
        QVERIFY(long_header);
        for (int n = 0; n < 200; n++)
            QVERIFY(server.add_message("erin", "From: n" + number(n) +
                                                   "@example.test\nSubject: " + number(n) + "\n\n" +
                                                   std::string(n, 'b') + "\n.dot line\nlast\n"));
        QVERIFY2(server.start(), server.error().c_str());

        std::vector<std::string> tables[2];
        for (int pipelining = 0; pipelining <= 1; pipelining++) {
            Listing listing(server.port(), pipelining);
            strcpy(listing.account->user_name, "erin");
            strcpy(listing.account->password, "pw");
            listing.settings->lines_to_show = 3;
            QVERIFY(listing.run() != -1);
            QCOMPARE(pop3_pipeline_allowed(listing.socket), pipelining);
            for (int32_t i = 0; i < list_count(listing.table); i++)
                tables[pipelining].push_back(describe(entry_at(listing.table, i)));
        }
        QCOMPARE(tables[1].size(), corpus.size() + 200);
        QCOMPARE(tables[1], tables[0]);
    }
};

QTEST_MAIN(PipeliningTest)
#include "pipelining_test.moc"
