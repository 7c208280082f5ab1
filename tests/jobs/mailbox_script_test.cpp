// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox jobs against the scripted POP3 server: the commands sent, the table they leave,
// cancelling, the close box, and the progress window's texts along the way.
#include <QApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/item_list.h"
#include "base/texts.h"
#include "jobs/mailbox_jobs.h"
#include "net/blocking_hook.h"
#include "net/net_wait.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_login.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "session/top_reply.h"
#include "settings/settings.h"
#include "tests/jobs/job_test_support.h"

using Lines = std::vector<std::string>;

namespace {

// Turns a null field into "(null)", so that a missing text fails a comparison instead of building
// a std::string from a null pointer.
std::string text_or_null(const char *text)
{
    return text ? text : "(null)";
}

// The default user and password are the ones the expected USER and PASS lines spell out. The
// caller owns the account; the tests put it in account_, where cleanup destroys it.
Account *make_account(int port, const char *user = "alice", const char *password = "secret")
{
    Account *account = account_create();
    strcpy(account->host, "127.0.0.1");
    account->port = static_cast<int16_t>(port);
    strcpy(account->user_name, user);
    strcpy(account->password, password);
    // An arbitrary value that the listing test looks for in the entry, to show that the account's
    // tag reaches it.
    account->tag = 77;
    return account;
}

ItemList *make_table()
{
    return list_create(10, 5, entry_free_hook, nullptr, nullptr);
}

MessageEntry *entry_at(ItemList *table, int32_t index)
{
    return static_cast<MessageEntry *>(list_get(table, index));
}

// Reduces the table to its message numbers in table order, so one comparison checks count, order
// and identity together.
std::vector<int32_t> numbers_of(ItemList *table)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < list_count(table); i++)
        numbers.push_back(entry_at(table, i)->number);
    return numbers;
}

// LIST n and TOP n lines with their replies, for message n of the script.
void script_message(ScriptServer &server, int n, int size, const std::string &top_reply)
{
    // Adds two exchanges to the end of the script, so calls must follow the order in which the job
    // asks for the messages. The size is merely what LIST reports and need not match the length of
    // the TOP reply.
    server.expect_line()
        .send("+OK " + std::to_string(n) + " " + std::to_string(size) + "\r\n")
        .expect_line()
        .send(top_reply);
}

// The commands a listing should send for messages from to to, both included: 1, 2 with 2 body
// lines gives LIST 1, TOP 1 2, LIST 2, TOP 2 2.
Lines list_and_top_lines(int from, int to, int lines)
{
    Lines sent;
    for (int n = from; n <= to; n++) {
        sent.push_back("LIST " + std::to_string(n) + "\r\n");
        sent.push_back("TOP " + std::to_string(n) + " " + std::to_string(lines) + "\r\n");
    }
    return sent;
}

// The first list is taken by value, so it can be extended and returned without touching the
// caller's copy.
Lines concat(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A logged-in socket on the scripted server (its script must begin with script_login).
int open_scripted(ScriptServer &server)
{
    Pop3Link link{};
    link.attempts = 1;
    Pop3Capabilities capabilities;
    // The probe sends CAPA ahead of the log-in, which is why the expected command lists begin with
    // it.
    int socket =
        pop3_connect_probed("127.0.0.1", server.port(), &POP3_PLAINTEXT, &capabilities, &link);
    // A refused log-in closes the socket here, so a caller has something to close only when the
    // result is not -1.
    if (socket != -1 && !pop3_login(socket, "alice", "secret", &link)) {
        net_close(socket);
        socket = -1;
    }
    return socket;
}

// A table of `count` entries numbered from 1, with the given entries marked.
ItemList *table_of(int count, std::initializer_list<int> marked)
{
    ItemList *table = make_table();
    for (int n = 1; n <= count; n++) {
        // calloc leaves mark at 0 and the texts not set here null. Entry and subject come from
        // calloc and strdup, so whatever releases them must use free.
        auto *entry = static_cast<MessageEntry *>(calloc(1, sizeof(MessageEntry)));
        entry->number = n;
        entry->subject = strdup(("message " + std::to_string(n)).c_str());
        (void)list_append(table, entry);
    }
    // The list holds message numbers, which start at 1, hence the step down to an index.
    for (int n : marked)
        entry_at(table, n - 1)->mark = 1;
    return table;
}

// User plus system time of the whole process, all threads included, so a busy wait shows up
// whether it runs in the worker or in the window's thread. The fields are whole seconds and
// microseconds: 1 s and 500000 us make 1.5.
double processor_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

// Each case writes the server's script, starts it, runs a job against it and then compares the
// commands received with the table left behind. Where the window matters, a poller looks at it, or
// clicks in it, while the job call is still running. The script must be complete before start, and
// wait_finished comes before the received lines are read.
class MailboxScriptTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        // These cases drive the progress window itself: it is up before each worker starts.
        (void)job_set_show_delay(0);
        texts_unscramble();
    }

    // The account is not made here because its port is known only once the test has started its
    // server.
    void init()
    {
        settings_ = settings_create();
        table_ = make_table();
    }

    // Some cases make no account, so account_destroy is then handed a null pointer. Resetting
    // account_ afterwards keeps the next cleanup from destroying the same account twice.
    void cleanup()
    {
        list_destroy(table_);
        settings_destroy(settings_);
        account_destroy(account_);
        account_ = nullptr;
        // Checked after every case: no job may leave its progress window behind.
        QVERIFY(job_window_handle() == nullptr);
    }

    // A whole listing: the commands, the entries, and what the window showed on the way.
    void listing_shows_each_stage_and_fills_the_table()
    {
        // The window takes the texts on its own thread: each stage stands long enough for it
        // to show them, also on a loaded machine.
        constexpr int STAGE_PAUSE_MS = 400;
        ScriptServer server;
        // The script answers greeting, CAPA, USER, PASS and STAT in turn. STAT announces 2
        // messages and 300 bytes, the sum of the sizes 120 and 180 reported by LIST below.
        server.pause(STAGE_PAUSE_MS)
            .send("+OK ready\r\n")
            .expect_line()
            .send(NO_PIPELINING_CAPA)
            .expect_line()
            .pause(STAGE_PAUSE_MS)
            .send("+OK user\r\n")
            .expect_line()
            .pause(STAGE_PAUSE_MS)
            .send("+OK logged in\r\n")
            .expect_line()
            .send("+OK 2 300\r\n")
            .pause(STAGE_PAUSE_MS);
        script_message(server, 1, 120, top_reply_of("Ann <a@x>", "first", "line 1\r\nline 2\r\n"));
        // This message has no From line and no body, so its sender must stay null and its text
        // must be just the "." line.
        script_message(server, 2, 180, "+OK\r\nSubject: no sender\r\n\r\n.\r\n");
        QVERIFY(server.start());
        // A user name full of printf directives: if it were used as a format anywhere on its way
        // to the server or the window, it would come out changed.
        account_ = make_account(server.port(), "u%s%n%d");
        settings_->lines_to_show = 2;

        // What the window showed at one moment; the four values belong together and are read in
        // one go.
        struct Seen
        {
            QString title, status, detail;
            int progress;
        };
        std::vector<Seen> seen;
        // Keeps a snapshot only when the status or detail differs from the last one. A change of
        // progress alone adds nothing, so the stored progress is the value seen when that pair of
        // texts first appeared.
        WindowPoller poller([&](TTFPro *window) {
            Seen now{window->windowTitle(), part<QLabel>(window, "Label1")->text(),
                     part<QLabel>(window, "Label2")->text(),
                     part<QProgressBar>(window, "ProgressBar1")->value()};
            if (seen.empty() || seen.back().status != now.status ||
                seen.back().detail != now.detail)
                seen.push_back(now);
        });
        BoxRecorder boxes;
        const int socket = job_connect_and_list(account_, table_, settings_);
        QVERIFY(socket >= 0);
        net_close(socket);
        QVERIFY(server.wait_finished());

        // The whole list is compared, so an extra, missing or reordered command fails as well.
        QCOMPARE(server.lines(),
                 concat(Lines{"CAPA\r\n", "USER u%s%n%d\r\n", "PASS secret\r\n", "STAT\r\n"},
                        list_and_top_lines(1, 2, 2)));
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(numbers_of(table_), (std::vector<int32_t>{1, 2}));
        const MessageEntry *first = entry_at(table_, 0);
        QCOMPARE(first->tag, uint16_t(77));
        QCOMPARE(first->size, 120);
        QCOMPARE(first->mark, uint8_t(0));
        QCOMPARE(text_or_null(first->from), std::string("Ann <a@x>"));
        QCOMPARE(text_or_null(first->subject), std::string("first"));
        QCOMPARE(text_or_null(first->text), std::string("line 1\r\nline 2\r\n.\r\n"));
        QCOMPARE(first->date.day, uint8_t(15));
        QCOMPARE(first->date.month, uint8_t(11));
        QCOMPARE(first->date.year, int16_t(1994));
        const MessageEntry *second = entry_at(table_, 1);
        QCOMPARE(second->size, 180);
        QVERIFY(second->from == nullptr);
        QCOMPARE(text_or_null(second->text), std::string(".\r\n"));

        // Both texts must come from the same snapshot; a status and a detail shown at different
        // times do not count.
        auto saw = [&](const QString &status, const QString &detail) {
            for (const Seen &s : seen)
                if (s.status == status && s.detail == detail)
                    return true;
            return false;
        };
        const QString connected = QString("Connected to '127.0.0.1' port %1").arg(server.port());
        QVERIFY2(saw(connected, ""), "the connected stage was not shown");
        QVERIFY2(saw("Sending resquest", "USER u%s%n%d\r\n"), "USER was not shown unchanged");
        QVERIFY2(saw("Sending resquest", "PASS xxxx"), "PASS was not shown hidden");
        // From STAT on, the count stands as the stage text while the commands go by.
        QVERIFY2(saw("Listing 0 of 2", "LIST 1\r\n"), "the count was not shown");
        // Progress may stand still between snapshots but must not go back.
        int progress = 0;
        for (const Seen &s : seen) {
            // The window may be looked at before the worker's first texts have reached it.
            if (s.status.isEmpty() && s.detail.isEmpty())
                continue;
            QCOMPARE(s.title, QString("Connecting to mail server"));
            QVERIFY(s.progress >= progress);
            progress = s.progress;
            QVERIFY2(!s.detail.contains("secret"), "the password was shown");
        }
    }

    // The progress window's own texts: formats go through vsnprintf within 255 characters,
    // a detail text is never a format.
    void text_setters_format_titles_and_keep_details()
    {
        struct Texts
        {
            QString title, status, detail;
        } texts;
        const std::string long_text(400, 'w');
        // The lambda captures nothing because run_job takes it together with a separate data
        // pointer. Everything it needs, the result struct and the long text, travels through that
        // pointer.
        auto worker = [](void *data) -> int32_t {
            auto *out = static_cast<std::pair<Texts *, const std::string *> *>(data);
            job_set_title("%s %d", "job", 7);
            job_set_status("%s", out->second->c_str());
            job_set_detail("100% %s %n done");
            // Widgets may be read only on the window's own thread. The reading is started from
            // inside the worker because the window is still up then.
            on_window_thread([out] {
                auto *window = static_cast<TTFPro *>(job_window_handle());
                out->first->title = window->windowTitle();
                out->first->status = part<QLabel>(window, "Label1")->text();
                out->first->detail = part<QLabel>(window, "Label2")->text();
            });
            // An arbitrary result; run_job must hand it back unchanged.
            return 5;
        };
        std::pair<Texts *, const std::string *> data{&texts, &long_text};
        QCOMPARE(run_job(worker, nullptr, &data), 5);
        QCOMPARE(texts.title, QString("job 7"));
        // Of the 400 characters the first 255 remain.
        QCOMPARE(texts.status, QString(255, 'w'));
        // Used as a format, this text would make %s and %n take arguments that were not passed.
        QCOMPARE(texts.detail, QString("100% %s %n done"));
        QVERIFY(job_running());
    }

    // A TOP reply longer than the buffer yields an entry made from what fit; the rest of the
    // reply is dropped and the listing goes on.
    void oversized_top_reply_is_cut_and_the_listing_goes_on()
    {
        // Sender and subject stand at the front, inside the part that fits. Each filler line adds
        // 82 bytes (10 + 70 + CR LF) until 45000 is reached, which pushes the blank line and the
        // body past the cut.
        std::string big = "+OK\r\nFrom: big@x\r\nSubject: huge header\r\n";
        while (big.size() < 45000)
            big += "X-Filler: " + std::string(70, 'f') + "\r\n";
        big += "\r\nbody\r\n.\r\n";
        ScriptServer server;
        script_login(server).expect_line().send("+OK 3 9\r\n");
        script_message(server, 1, 100, top_reply_of("one@x", "one"));
        script_message(server, 2, 45000, big);
        script_message(server, 3, 100, top_reply_of("three@x", "three"));
        QVERIFY(server.start());
        account_ = make_account(server.port());
        BoxRecorder boxes;
        const int socket = job_connect_and_list(account_, table_, settings_);
        QVERIFY(socket >= 0);
        net_close(socket);
        QVERIFY(server.wait_finished());
        QCOMPARE(numbers_of(table_), (std::vector<int32_t>{1, 2, 3}));
        QCOMPARE(text_or_null(entry_at(table_, 1)->from), std::string("big@x"));
        QCOMPARE(text_or_null(entry_at(table_, 1)->subject), std::string("huge header"));
        // The blank line was cut off along with the rest, so there is no body text at all, not
        // even the "." line.
        QVERIFY(entry_at(table_, 1)->text == nullptr);
        // The size is the one LIST reported, not the number of bytes kept.
        QCOMPARE(entry_at(table_, 1)->size, 45000);
        // Shows that the rest of the long reply was read and dropped: leftover bytes would have
        // been taken for the answer to LIST 3.
        QCOMPARE(text_or_null(entry_at(table_, 2)->subject), std::string("three"));
    }

    // mailbox_top at the edge of its buffer: replies just shorter and just longer than the
    // room, their terminator split across reads and across the cut; the next command must get
    // its own reply.
    void top_reply_at_the_edge_of_the_buffer_data()
    {
        QTest::addColumn<int>("length");
        // With a buffer of 64, 63 bytes of text fit. Lengths 52 to 63 must therefore arrive
        // complete, and 64 to 76 move the cut back through the terminator and the dot line before
        // it.
        for (int length = 52; length <= 76; length++)
            QTest::addRow("text of %d bytes", length) << length;
    }

    void top_reply_at_the_edge_of_the_buffer()
    {
        QFETCH(int, length);
        constexpr int32_t size = 64;
        // "A: aaa..\r\n" then a stuffed dot line "..\r\n" and the terminator, `length` in all.
        const std::string tail = "\r\n..\r\n.\r\n";
        // The fixed parts take 3 + 9 bytes and the rest is filled up: length 52 gives 40 letters.
        // The line ".." must not be mistaken for the "." that ends the reply.
        std::string text =
            "A: " + std::string(static_cast<size_t>(length) - 3 - tail.size(), 'a') + tail;
        QCOMPARE(int(text.size()), length);
        ScriptServer server;
        script_login(server)
            .expect_line()
            .send("+OK\r\n")
            .send_chunked(text, 7, 2)
            .expect_line()
            .send("+OK deleted\r\n");
        QVERIFY(server.start());
        const int socket = open_scripted(server);
        QVERIFY(socket >= 0);
        Pop3Link link{};
        link.attempts = 1;
        char buffer[size];
        const TopResult result = mailbox_top(socket, 3, 0, &link, buffer, size);
        // One byte is kept for the closing NUL, so length 70 leaves the first 63 bytes.
        const int kept = std::min(length, size - 1);
        QCOMPARE(result, length <= size - 1 ? TOP_COMPLETE : TOP_CUT);
        // Building the string stops at the first NUL, so this also checks that the buffer is
        // terminated right after the kept bytes.
        QCOMPARE(std::string(buffer), text.substr(0, static_cast<size_t>(kept)));
        // If any of the TOP text were still unread, it would be taken for the reply to DELE and
        // this would not give 1.
        QCOMPARE(pop3_dele(socket, 3, &link), 1);
        net_close(socket);
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(), (Lines{"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n",
                                        "TOP 3 0\r\n", "DELE 3\r\n"}));
    }

    // While the server is silent the job sleeps: the wait burns no processor time. The silence
    // is long enough that the window's own start-up cost, slow under the sanitizer on a loaded
    // machine, stays well below the limit; a busy wait would use the whole of it.
    void a_silent_server_costs_no_processor_time()
    {
        ScriptServer server;
        // The three seconds of silence fall after STAT. The mailbox is reported as empty, so no
        // LIST or TOP follows and the wait makes up nearly all of the measured time.
        script_login(server).expect_line().pause(3000).send("+OK 0 0\r\n").silent(3000);
        QVERIFY(server.start());
        account_ = make_account(server.port());
        BoxRecorder boxes;
        QElapsedTimer clock;
        clock.start();
        const double cpu_before = processor_seconds();
        const int socket = job_connect_and_list(account_, table_, settings_);
        const double cpu_used = processor_seconds() - cpu_before;
        const double wall = double(clock.elapsed()) / 1000;
        QVERIFY(socket >= 0);
        net_close(socket);
        QVERIFY(server.wait_finished());
        // Confirms that the silence really lay inside the measured span, with a tenth of a second
        // allowed for timer accuracy.
        QVERIFY(wall >= 2.9);
        // For a run of 3 s the limit is 0.75 s of processor time.
        QVERIFY2(cpu_used < 0.25 * wall,
                 qPrintable(QString("%1 s of processor time in %2 s").arg(cpu_used).arg(wall)));
    }

    // The server's reply comes while the cancel question is open. The question's own event
    // loop runs (as a real box's would) for two seconds: the waiting call must stay asleep
    // meanwhile, and once the question is answered No the reply is read and the job ends.
    void a_reply_during_the_cancel_question_costs_no_processor_time()
    {
        ScriptServer server;
        // The reply arrives half a second after STAT and the question stays open for two seconds,
        // so it lies waiting for most of that time.
        script_login(server).expect_line().pause(500).send("+OK 0 0\r\n").silent(5000);
        QVERIFY(server.start());
        account_ = make_account(server.port());
        // Filled in by the message box handler through its context pointer and read after the job
        // has returned.
        struct Question
        {
            int asked = 0;
            double cpu = 0, wall = 0;
        } question;
        // Stands in for the message box and measures just the time it is open. The nested event
        // loop keeps the window's events running meanwhile, and IDNO lets the job continue.
        auto ask = [](uint16_t, const char *, const char *, void *context) -> int {
            auto *q = static_cast<Question *>(context);
            q->asked++;
            QElapsedTimer clock;
            clock.start();
            const double cpu_before = processor_seconds();
            QEventLoop loop;
            QTimer::singleShot(2000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec();
            q->cpu = processor_seconds() - cpu_before;
            q->wall = double(clock.elapsed()) / 1000;
            return IDNO;
        };
        SetMessageBoxAnswer(ask, &question);
        bool clicked = false;
        WindowPoller poller([&](TTFPro *window) {
            // The detail text STAT means the job is waiting for that reply. The flag is set before
            // the click so that later polls do not press the button again.
            if (!clicked && part<QLabel>(window, "Label2")->text() == "STAT\r\n") {
                clicked = true;
                // Queued, so the poller's callback returns before the question opens; a direct
                // click would hold it up for the full two seconds.
                QMetaObject::invokeMethod(part<QPushButton>(window, "BCancel"), &QPushButton::click,
                                          Qt::QueuedConnection);
            }
        });
        const int socket = job_connect_and_list(account_, table_, settings_);
        // The handler points at a local variable, so it is removed before the first check that
        // could leave the function.
        SetMessageBoxAnswer(nullptr, nullptr);
        QVERIFY(socket >= 0);
        net_close(socket);
        QVERIFY(server.wait_finished());
        QCOMPARE(question.asked, 1);
        QCOMPARE(list_count(table_), 0);
        QCOMPARE(server.lines(),
                 (Lines{"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n", "STAT\r\n"}));
        QVERIFY2(question.wall >= 1.9, qPrintable(QString::number(question.wall)));
        // With the question open for 2 s this allows 0.8 s, while a busy wait would use about the
        // whole time.
        QVERIFY2(question.cpu < 0.4 * question.wall,
                 qPrintable(QString("%1 s of processor time in %2 s with the question open")
                                .arg(question.cpu)
                                .arg(question.wall)));
    }

    void stat_refused_returns_the_socket_with_an_empty_table()
    {
        ScriptServer server;
        script_login(server).expect_line().send("-ERR mailbox locked\r\n").silent(2000);
        QVERIFY(server.start());
        account_ = make_account(server.port());
        BoxRecorder boxes;
        const int socket = job_connect_and_list(account_, table_, settings_);
        // The log-in itself succeeded, so the connection is still handed over and the caller has
        // to close it.
        QVERIFY(socket >= 0);
        net_close(socket);
        QVERIFY(server.wait_finished());
        QCOMPARE(list_count(table_), 0);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QVERIFY(boxes.boxes[0].text.find("The mailbox could not be listed.") != std::string::npos);
        // The box quotes the last command and the reply without their line ends.
        QCOMPARE(boxes.boxes[0].detail,
                 std::string("Last command: STAT\nServer reply: -ERR mailbox locked"));
        QCOMPARE(server.lines(),
                 (Lines{"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n", "STAT\r\n"}));
    }

    void refused_password_says_the_log_in_was_refused()
    {
        ScriptServer server;
        server.send("+OK ready\r\n")
            .expect_line()
            .send(NO_PIPELINING_CAPA)
            .expect_line()
            .send("+OK\r\n")
            .expect_line()
            .send("-ERR wrong\r\n");
        QVERIFY(server.start());
        account_ = make_account(server.port());
        BoxRecorder boxes;
        QCOMPARE(job_connect_and_list(account_, table_, settings_), -1);
        QVERIFY(server.wait_finished());
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QVERIFY(boxes.boxes[0].text.find("The server refused the log-in.") != std::string::npos);
        // The password is hidden here just as in the progress window.
        QCOMPARE(boxes.boxes[0].detail,
                 std::string("Last command: PASS xxxx\nServer reply: -ERR wrong"));
        QCOMPARE(boxes.boxes[0].caption, std::string(ProgramTitle));
        QCOMPARE(boxes.boxes[0].flags, uint16_t(WARNING_MESSAGE_FLAGS | MB_OK));
        // The box comes once the progress window is gone: nothing covers it.
        QVERIFY(!boxes.boxes[0].progress_window_up);
        QVERIFY(job_window_handle() == nullptr);
        QCOMPARE(list_count(table_), 0);
    }

    // Cancel confirmed while the TOP of message 5 of 10 waits: that call fails at once, the
    // table keeps messages 1 to 4, the connection is returned.
    void cancel_during_top_keeps_the_messages_before()
    {
        ScriptServer server;
        script_login(server).expect_line().send("+OK 10 1000\r\n");
        // Messages 1 to 4 are answered in full. For message 5 the LIST is answered but the TOP is
        // not, so the job is sure to be waiting when Cancel is pressed.
        for (int n = 1; n <= 4; n++)
            script_message(server, n, 100 + n, top_reply_of("x@y", "s" + std::to_string(n)));
        server.expect_line().send("+OK 5 105\r\n").expect_line().silent(10000);
        QVERIFY(server.start());
        account_ = make_account(server.port());
        BoxRecorder boxes(IDYES);
        bool clicked = false;
        QElapsedTimer clock;
        qint64 cancelled_at = 0;
        WindowPoller poller([&](TTFPro *window) {
            if (!clicked && part<QLabel>(window, "Label2")->text() == "TOP 5 0\r\n") {
                clicked = true;
                QTest::mouseClick(part<QPushButton>(window, "BCancel"), Qt::LeftButton);
                // Taken after the click has returned. Both times come from the same clock, so
                // their difference is what the job needed to give up.
                cancelled_at = clock.elapsed();
            }
        });
        clock.start();
        const int socket = job_connect_and_list(account_, table_, settings_);
        const qint64 returned_at = clock.elapsed();
        QVERIFY(clicked);
        QVERIFY(socket >= 0);
        // The limit lies far below the server's ten seconds of silence, so a return within it
        // cannot come from the server ending the wait.
        QVERIFY2(returned_at - cancelled_at < 2000, "the waiting call did not fail at once");
        net_close(socket);
        // The limit must exceed the ten seconds the script may spend in its silent step.
        QVERIFY(server.wait_finished(12000));
        QCOMPARE(numbers_of(table_), (std::vector<int32_t>{1, 2, 3, 4}));
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].flags, uint16_t(0x24));
        QCOMPARE(boxes.boxes[0].caption, std::string(ProgramTitle));
        QCOMPARE(boxes.boxes[0].text, std::string(text_of(TEXT_CANCEL_QUESTION)));
        // No further command may follow the cancelled one.
        QCOMPARE(server.lines().back(), std::string("TOP 5 0\r\n"));
    }

    // Cancel confirmed while the log-in waits for the greeting: no box (the user chose it),
    // then -1.
    void cancel_during_connection_gives_minus_one()
    {
        ScriptServer server;
        // The connection is accepted but no greeting comes, which holds the job at the stage the
        // poller waits for.
        server.silent(10000);
        QVERIFY(server.start());
        account_ = make_account(server.port());
        BoxRecorder boxes(IDYES);
        bool clicked = false;
        WindowPoller poller([&](TTFPro *window) {
            if (!clicked && part<QLabel>(window, "Label1")->text().startsWith("Connected to")) {
                clicked = true;
                QTest::mouseClick(part<QPushButton>(window, "BCancel"), Qt::LeftButton);
            }
        });
        QCOMPARE(job_connect_and_list(account_, table_, settings_), -1);
        QVERIFY(clicked);
        QVERIFY(server.wait_finished(12000));
        // The one box is the cancel question itself; a second would be an error report.
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].flags, uint16_t(0x24));
        QCOMPARE(list_count(table_), 0);
        // A POP3 client waits for the greeting before its first command, so nothing may have been
        // sent.
        QVERIFY(server.lines().empty());
    }

    // Cancel answered No, by the button or by Escape, and the close box: the job goes on and
    // ends as it would have without them, the window staying up until then.
    void interruptions_that_do_not_stop_the_job_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel answered No") << "button";
        QTest::newRow("Escape answered No") << "escape";
        QTest::newRow("close box") << "close";
    }

    void interruptions_that_do_not_stop_the_job()
    {
        QFETCH(QString, how);
        ScriptServer server;
        script_login(server).expect_line().send("+OK 3 300\r\n");
        script_message(server, 1, 101, top_reply_of("x@y", "s1"));
        // The TOP reply for message 2 is held back for 300 ms to give the poller time to see the
        // command and interrupt while it is outstanding.
        server.expect_line()
            .send("+OK 2 102\r\n")
            .expect_line()
            .pause(300)
            .send(top_reply_of("x@y", "s2"));
        script_message(server, 3, 103, top_reply_of("x@y", "s3"));
        QVERIFY(server.start());
        account_ = make_account(server.port());
        BoxRecorder boxes(IDNO);
        bool done = false;
        bool stayed_up = false;
        WindowPoller poller([&](TTFPro *window) {
            if (!done && part<QLabel>(window, "Label2")->text() == "TOP 2 0\r\n") {
                // Set first, so that each run makes exactly one interruption.
                done = true;
                if (how == "button")
                    QTest::mouseClick(part<QPushButton>(window, "BCancel"), Qt::LeftButton);
                else if (how == "escape")
                    QTest::keyClick(window, Qt::Key_Escape);
                else
                    window->close();
                // Read directly after the interruption has been dealt with: the window must still
                // be visible and the job still running.
                stayed_up = window->isVisible() && job_running();
            }
        });
        const int socket = job_connect_and_list(account_, table_, settings_);
        QVERIFY(done);
        QVERIFY(stayed_up);
        QVERIFY(socket >= 0);
        net_close(socket);
        QVERIFY(server.wait_finished());
        // All three messages and the full command list must be there, as in an undisturbed run.
        QCOMPARE(numbers_of(table_), (std::vector<int32_t>{1, 2, 3}));
        QCOMPARE(server.lines(),
                 concat(Lines{"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n", "STAT\r\n"},
                        list_and_top_lines(1, 3, 0)));
        // Button and Escape each ask the cancel question once; the close box asks nothing.
        QCOMPARE(boxes.boxes.size(), size_t(how == "close" ? 0 : 1));
    }

    // Entries 2 and 4 of 5 marked: DELE in table order; a refused DELE keeps its entry marked
    // and the next one is still tried.
    void delete_marked_data()
    {
        QTest::addColumn<QString>("reply_to_2");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<std::vector<int32_t>>("left");
        QTest::newRow("both accepted") << "+OK\r\n" << 2 << std::vector<int32_t>{1, 3, 5};
        // With DELE 2 refused just message 4 goes, so one deletion is reported and 2 stays in its
        // place in the table.
        QTest::newRow("DELE 2 refused") << "-ERR no\r\n" << 1 << std::vector<int32_t>{1, 2, 3, 5};
    }

    void delete_marked()
    {
        QFETCH(QString, reply_to_2);
        QFETCH(int, deleted);
        QFETCH(std::vector<int32_t>, left);
        ScriptServer server;
        script_login(server)
            .expect_line()
            .send(reply_to_2.toStdString())
            .expect_line()
            .send("+OK\r\n")
            .silent(2000);
        QVERIFY(server.start());
        const int socket = open_scripted(server);
        QVERIFY(socket >= 0);
        // The entries are made by hand, so the script needs no STAT, LIST or TOP; their numbers
        // alone decide which DELE lines are sent.
        ItemList *table = table_of(5, {2, 4});
        QCOMPARE(job_delete_marked(socket, table), deleted);
        net_close(socket);
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(), (Lines{"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n",
                                        "DELE 2\r\n", "DELE 4\r\n"}));
        QCOMPARE(numbers_of(table), left);
        // What was not deleted stays marked: none of the two in the first row, one in the second.
        QCOMPARE(count_marked(table), 2 - deleted);
        // The mark may survive on entry 2 alone, so a refused deletion can be tried again without
        // marking it anew.
        for (int32_t i = 0; i < list_count(table); i++)
            QCOMPARE(entry_at(table, i)->mark, uint8_t(entry_at(table, i)->number == 2 ? 1 : 0));
        list_destroy(table);
    }

    // QUIT is sent and the socket closed, whatever the server answers.
    void close_sends_quit_and_closes_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("QUIT accepted") << "+OK bye\r\n";
        QTest::newRow("QUIT refused") << "-ERR no\r\n";
    }

    void close_sends_quit_and_closes()
    {
        QFETCH(QString, reply);
        ScriptServer server;
        script_login(server).expect_line().send(reply.toStdString()).silent(5000);
        QVERIFY(server.start());
        const int socket = open_scripted(server);
        QVERIFY(socket >= 0);
        // job_close takes over the socket, so no net_close follows here as it does in the other
        // cases.
        job_close(socket);
        QVERIFY(server.wait_finished());
        QCOMPARE(server.lines(),
                 (Lines{"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n", "QUIT\r\n"}));
        // Exactly one close by the client, also when QUIT was refused.
        QCOMPARE(server.client_closes(), 1);
    }

  private:
    // Settings and table are renewed by init for every case; account_ stays null until a test has
    // a port to put in it.
    Settings *settings_ = nullptr;
    ItemList *table_ = nullptr;
    Account *account_ = nullptr;
};

// Supplies the application object that the progress window needs and runs every slot with its data
// rows.
QTEST_MAIN(MailboxScriptTest)
#include "mailbox_script_test.moc"
