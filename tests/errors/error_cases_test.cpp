// SPDX-License-Identifier: GPL-3.0-or-later
// What the user is told when something fails: the whole main window, offscreen, against a real
// Dovecot and, for what no real server sends, the scripted server. Every case asserts the box's
// text and detail as the message-box seam sees them, and what the window keeps.
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <netdb.h>
#include <string>
#include <vector>

#include "app/TFMain.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "jobs/view_message.h"
#include "net/peer_state.h"
#include "net/resolver.h"
#include "session/mailbox_state.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/message_list.h"
#include "tests/support/script_server.h"
#include "win/exe_path.h"
#include "win/message_box.h"

namespace {

constexpr int WAIT_MS = 15000;

struct Box
{
    uint16_t flags;
    std::string text;
    std::string detail;
};

std::vector<Box> Boxes;
std::deque<int> Answers; // to the next boxes that ask, in order; then No

int AnswerBox(uint16_t flags, const char *, const char *text, void *)
{
    Boxes.push_back({flags, text, MessageBoxDetail()});
    if ((flags & 0x0f) == MB_OK)
        return IDOK;
    if (Answers.empty())
        return IDNO;
    int answer = Answers.front();
    Answers.pop_front();
    return answer;
}

// A resolver that knows no name at all, without asking any DNS.
int resolve_nothing(const char *, const char *, const addrinfo *, addrinfo **)
{
    return EAI_NONAME;
}

std::string top_reply(int n)
{
    return "+OK\r\nFrom: sender" + std::to_string(n) + "@example.org\r\nSubject: note " +
           std::to_string(n) + "\r\nDate: Tue, 15 Nov 1994 08:12:31 GMT\r\n\r\n.\r\n";
}

// What a server without PIPELINING answers to CAPA; the second gives unique ids.
const char PLAIN_CAPA[] = "+OK\r\nUSER\r\nTOP\r\n.\r\n";
const char UIDL_CAPA[] = "+OK\r\nUSER\r\nTOP\r\nUIDL\r\n.\r\n";

ScriptServer &login(ScriptServer &server, long count, const char *capa = PLAIN_CAPA)
{
    return server.send("+OK ready\r\n")
        .expect_line()
        .send(capa)
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK logged in\r\n")
        .expect_line()
        .send("+OK " + std::to_string(count) + " " + std::to_string(count * 100) + "\r\n");
}

ScriptServer &messages(ScriptServer &server, int from, int to)
{
    for (int n = from; n <= to; n++)
        server.expect_line()
            .send("+OK " + std::to_string(n) + " 100\r\n")
            .expect_line()
            .send(top_reply(n));
    return server;
}

// After a UIDL log-in: the listing of `notes` ("note 2" and so on) as messages 1, 2, ..., each
// note's unique id "id-" and its number in the note.
ScriptServer &notes_with_ids(ScriptServer &server, const std::vector<int> &notes)
{
    std::string uidl = "+OK\r\n";
    for (size_t i = 0; i < notes.size(); i++)
        uidl += std::to_string(i + 1) + " id-" + std::to_string(notes[i]) + "\r\n";
    server.expect_line().send(uidl + ".\r\n");
    for (size_t i = 0; i < notes.size(); i++)
        server.expect_line()
            .send("+OK " + std::to_string(i + 1) + " 100\r\n")
            .expect_line()
            .send(top_reply(notes[i]));
    return server;
}

std::string account_line(const char *host, int port)
{
    return "Account \"Work\" (" + std::string(host) + ", port " + std::to_string(port) + ")\n";
}

// One failure of connecting and listing: how to make it, and what the user must be told.
struct ConnectCase
{
    const char *name;
    // Prepares the server (or none) and gives the account's host and port.
    std::function<void(ScriptServer &, DovecotServer &, std::string &host, int &port,
                       std::string &password)>
        prepare;
    const char *what;   // the lines after the account line
    const char *detail; // the detail paragraph
    int rows;           // rows kept in the list
};

const std::vector<ConnectCase> &connect_cases()
{
    static const std::vector<ConnectCase> cases = {
        {"unknown host",
         [](ScriptServer &, DovecotServer &, std::string &host, int &port, std::string &) {
             net_set_resolver(resolve_nothing);
             host = "mail.example.invalid";
             port = 110;
         },
         "The server's name was not found.", nullptr, 0},
        {"connection refused",
         [](ScriptServer &, DovecotServer &, std::string &, int &port, std::string &) {
             port = free_local_port(); // nobody listens there
         },
         "The server refused the connection: no mail server answers on this port.",
         "Cause: Connection refused", 0},
        {"wrong password (Dovecot)",
         [](ScriptServer &, DovecotServer &dovecot, std::string &, int &port,
            std::string &password) {
             port = dovecot.port();
             password = "wrong";
         },
         "The server refused the log-in.\n"
         "Check the user name and password of this account (Setup, Options).",
         "Last command: PASS xxxx\nServer reply: -ERR [AUTH] Authentication failed.", 0},
        {"-ERR greeting",
         [](ScriptServer &script, DovecotServer &, std::string &, int &port, std::string &) {
             script.send("-ERR busy, try later\r\n").silent(2000);
             port = -1;
         },
         "The server refused the session when it greeted.", "Server reply: -ERR busy, try later",
         0},
        {"hang-up during LIST 3",
         [](ScriptServer &script, DovecotServer &, std::string &, int &port, std::string &) {
             messages(login(script, 5), 1, 2).expect_line().hang_up();
             port = -1;
         },
         "Connection lost after 2 of 5 messages.\nThe server closed the connection.",
         "Last command: LIST 3\nServer reply: +OK", 2},
        {"hang-up during TOP 3",
         [](ScriptServer &script, DovecotServer &, std::string &, int &port, std::string &) {
             messages(login(script, 5), 1, 2)
                 .expect_line()
                 .send("+OK 3 100\r\n")
                 .expect_line()
                 .send("+OK\r\nFrom: half\r\nSubj")
                 .hang_up();
             port = -1;
         },
         "Connection lost after 2 of 5 messages.\nThe server closed the connection.",
         "Last command: TOP 3 0\nServer reply: +OK", 2},
        {"hang-up during a pipelined listing",
         [](ScriptServer &script, DovecotServer &, std::string &, int &port, std::string &) {
             script.send("+OK ready\r\n")
                 .expect_line()
                 .send("+OK\r\nPIPELINING\r\nUSER\r\nTOP\r\n.\r\n")
                 .expect_line()
                 .expect_line()
                 .send("+OK\r\n+OK\r\n")
                 .expect_line()
                 .send("+OK 5 500\r\n");
             for (int n = 1; n <= 2; n++)
                 script.expect_line()
                     .send("+OK " + std::to_string(n) + " 100\r\n")
                     .expect_line()
                     .send(top_reply(n));
             for (int i = 0; i < 6; i++) // LIST 3 to TOP 5, sent ahead
                 script.expect_line();
             script.hang_up();
             port = -1;
         },
         "Connection lost after 2 of 5 messages.\nThe server closed the connection.",
         "Last command: LIST 3\nServer reply: +OK", 2},
        {"table full",
         [](ScriptServer &script, DovecotServer &, std::string &, int &port, std::string &) {
             messages(login(script, LIST_MAX_ITEMS + 2), 3, LIST_MAX_ITEMS + 2).silent(WAIT_MS);
             port = -1;
         },
         "The newest 16380 of 16382 messages are listed: the 2 oldest are not shown.\n"
         "The message list is full.",
         "Last command: TOP 16382 0\nServer reply: +OK", LIST_MAX_ITEMS},
    };
    return cases;
}

} // namespace

class ErrorCasesTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void ConnectFailures_data();
    void ConnectFailures();
    void CancelShowsNoBox();
    void ListingShowsItsStateBesideTheHelp();
    void RefusedDeleNamesTheMessagesKept();
    void DroppedSessionBeforeRemove_data();
    void DroppedSessionBeforeRemove();
    void DroppedSessionConnectsAgainWithTheMarks();
    void DroppedSessionWithoutIdsCarriesNoMark();
    void DovecotEndsTheSessionBeforeClose();
    void CutHeaderIsSaidInTheViewer();
    void TimedOut();

  private:
    TFMain *Window(const std::string &host, int port, const std::string &password = "secret");
    QStringList Column(int column) const;

    DovecotServer dovecot_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<TFMain> window_;
};

void ErrorCasesTest::initTestCase()
{
    texts_unscramble();
    dovecot_.add_user("alice", "secret");
    QVERIFY2(dovecot_.start(), dovecot_.error().c_str());
}

void ErrorCasesTest::cleanupTestCase()
{
    dovecot_.stop();
}

void ErrorCasesTest::init()
{
    Boxes.clear();
    Answers.clear();
    SetMessageBoxAnswer(AnswerBox, nullptr);
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    // The settings file the window writes at the end goes to a fresh folder.
    std::string exe = folder_->path().toStdString() + "/varnok-checker";
    SetExePathOverride(exe.c_str());
}

void ErrorCasesTest::cleanup()
{
    window_.reset();
    net_set_resolver(nullptr);
    SetMessageBoxAnswer(nullptr, nullptr);
    SetExePathOverride(nullptr);
    folder_.reset();
}

// The main window with one account "Work", not shown (so no start-up dialogs), ready for its
// commands to be called.
TFMain *ErrorCasesTest::Window(const std::string &host, int port, const std::string &password)
{
    window_ = std::make_unique<TFMain>();
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "Work");
    snprintf(account->host, TEXT_CAPACITY, "%s", host.c_str());
    snprintf(account->user_name, TEXT_CAPACITY, "alice");
    snprintf(account->password, TEXT_CAPACITY, "%s", password.c_str());
    account->port = int16_t(port);
    (void)list_append(window_->Settings->accounts, account);
    window_->Settings->current_account = 0;
    window_->Settings->lines_to_show = 0;
    return window_.get();
}

QStringList ErrorCasesTest::Column(int column) const
{
    QStringList texts;
    for (int i = 0; i < row_count(window_->ui.LVMsg); i++)
        texts << row_text(window_->ui.LVMsg, i, column);
    return texts;
}

void ErrorCasesTest::ConnectFailures_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < connect_cases().size(); i++)
        QTest::newRow(connect_cases()[i].name) << int(i);
}

void ErrorCasesTest::ConnectFailures()
{
    QFETCH(int, index);
    const ConnectCase &c = connect_cases()[size_t(index)];
    ScriptServer script;
    std::string host = "127.0.0.1";
    std::string password = "secret";
    int port = 0;
    c.prepare(script, dovecot_, host, port, password);
    if (port == -1) {
        QVERIFY(script.start());
        port = script.port();
    }
    TFMain *window = Window(host, port, password);
    window->Connect1Click();

    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].flags, uint16_t(WARNING_MESSAGE_FLAGS | MB_OK));
    QCOMPARE(Boxes[0].text, account_line(host.c_str(), port) + c.what);
    std::string detail = c.detail ? c.detail : "Cause: " + std::string(gai_strerror(EAI_NONAME));
    QCOMPARE(Boxes[0].detail, detail);
    QVERIFY(Boxes[0].text.find("Socket not connected") == std::string::npos);
    QVERIFY(Boxes[0].detail.find("secret") == std::string::npos);
    QCOMPARE(list_count(window->Mailbox.Table), c.rows);
    QCOMPARE(window->Mailbox.Connected, c.rows > 0);
    QCOMPARE(window->Mailbox.Socket != -1, c.rows > 0);
}

// Cancel confirmed while the server is silent after the greeting: no error box at all.
void ErrorCasesTest::CancelShowsNoBox()
{
    ScriptServer script;
    script.send("+OK ready\r\n").expect_line().silent(WAIT_MS);
    QVERIFY(script.start());
    TFMain *window = Window("127.0.0.1", script.port());
    Answers = {IDYES}; // the cancel question
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (script.lines().empty())
            return;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *cancel = w->findChild<QPushButton *>(QStringLiteral("BCancel"));
                cancel && w->isVisible()) {
                clicker.stop();
                cancel->click();
            }
    });
    clicker.start(10);
    window->Connect1Click();
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].text, std::string(text_of(TEXT_CANCEL_QUESTION)));
    QCOMPARE(window->Mailbox.Socket, -1);
}

void ErrorCasesTest::ListingShowsItsStateBesideTheHelp()
{
    ScriptServer script;
    messages(login(script, 3), 1, 3).silent(WAIT_MS);
    QVERIFY(script.start());
    TFMain *window = Window("127.0.0.1", script.port());
    window->Connect1Click();
    QVERIFY(Boxes.empty());
    auto *state = window->findChild<QLabel *>(QStringLiteral("StateText"));
    QVERIFY(state != nullptr);
    QCOMPARE(state->text(), QStringLiteral("3 messages, 0.3 KB"));
    set_current_row(window->ui.LVMsg, 1);
    window->MarkUnmarkforDelete1Click();
    QCOMPARE(state->text(), QStringLiteral("3 messages, 0.3 KB, 1 marked"));
    auto *help = window->findChild<QLabel *>(QStringLiteral("StatusText"));
    QCOMPARE(help->text(), QStringLiteral("For Help Press F1"));
}

// DELE 2 refused, DELE 3 accepted: the box names message 2 and quotes the server; row 2 stays
// marked, and the state counts the one deleted.
void ErrorCasesTest::RefusedDeleNamesTheMessagesKept()
{
    ScriptServer script;
    messages(login(script, 3), 1, 3)
        .expect_line()
        .send("-ERR message 2 is locked\r\n")
        .expect_line()
        .send("+OK deleted\r\n")
        .silent(WAIT_MS);
    QVERIFY(script.start());
    TFMain *window = Window("127.0.0.1", script.port());
    window->Connect1Click();
    QCOMPARE(list_count(window->Mailbox.Table), 3);
    for (int row : {1, 2}) {
        set_current_row(window->ui.LVMsg, row);
        window->MarkUnmarkforDelete1Click();
    }
    Answers = {IDYES}; // delete the 2 marked?
    window->RemoveEmailClick();
    QCOMPARE(Boxes.size(), size_t(2));
    QCOMPARE(Boxes[1].flags, uint16_t(WARNING_MESSAGE_FLAGS | MB_OK));
    QCOMPARE(Boxes[1].text, account_line("127.0.0.1", script.port()) +
                                "Message 2 was not deleted: it stays marked.\n"
                                "The server refused a command.");
    QCOMPARE(Boxes[1].detail,
             std::string("Last command: DELE 2\nServer reply: -ERR message 2 is locked"));
    QCOMPARE(Column(4), (QStringList{"note 1", "note 2"}));
    QCOMPARE(Column(0), (QStringList{"No", "Yes"}));
    auto *state = window->findChild<QLabel *>(QStringLiteral("StateText"));
    QCOMPARE(state->text(), QStringLiteral("2 messages, 0.2 KB, 1 marked, 1 deleted"));
}

void ErrorCasesTest::DroppedSessionBeforeRemove_data()
{
    QTest::addColumn<std::string>("parting");
    QTest::addColumn<std::string>("detail");
    QTest::newRow("hang-up") << std::string() << std::string();
    QTest::newRow("parting words")
        << std::string("-ERR Disconnected for inactivity.\r\n")
        << std::string("Server reply: -ERR Disconnected for inactivity.");
}

// The server ends an idle session: Remove says so before it sends anything, deletes nothing,
// keeps the marks, and offers a new connection (declined here).
void ErrorCasesTest::DroppedSessionBeforeRemove()
{
    QFETCH(std::string, parting);
    QFETCH(std::string, detail);
    ScriptServer script;
    messages(login(script, 2), 1, 2);
    if (!parting.empty())
        script.send(parting);
    script.hang_up();
    QVERIFY(script.start());
    TFMain *window = Window("127.0.0.1", script.port());
    window->Connect1Click();
    set_current_row(window->ui.LVMsg, 0);
    window->MarkUnmarkforDelete1Click();
    QVERIFY(script.wait_finished(WAIT_MS));

    window->RemoveEmailClick();
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].flags, uint16_t(WARNING_MESSAGE_FLAGS | MB_YESNO));
    QCOMPARE(Boxes[0].text,
             account_line("127.0.0.1", script.port()) +
                 "The server has ended the session. Nothing was deleted: the 1 marked message "
                 "stays marked.\nThe server closed the connection.\nConnect again?");
    QCOMPARE(Boxes[0].detail, detail);
    for (const std::string &line : script.lines())
        QVERIFY2(line.rfind("DELE", 0) != 0, "no DELE may go out");
    QCOMPARE(Column(0), (QStringList{"Yes", "No"}));
    QCOMPARE(count_marked(window->Mailbox.Table), 1);
}

// The same, and Yes: a new session lists the mailbox again, the mark is carried over by the
// message's unique id, the window says so, and Remove goes on with it there.
void ErrorCasesTest::DroppedSessionConnectsAgainWithTheMarks()
{
    // Meanwhile another client deleted note 1 and note 3 arrived: the marked note 2 is
    // message 1 of the new listing, and message 2 (note 3) looks just like it.
    ScriptServer script;
    notes_with_ids(login(script, 2, UIDL_CAPA), {1, 2}).hang_up().next_connection();
    notes_with_ids(login(script, 2, UIDL_CAPA), {2, 3})
        .expect_line()
        .send("+OK deleted\r\n")
        .expect_line()
        .send("+OK bye\r\n");
    QVERIFY(script.start());
    TFMain *window = Window("127.0.0.1", script.port());
    window->Connect1Click();
    set_current_row(window->ui.LVMsg, 1);
    window->MarkUnmarkforDelete1Click();
    // The server's hang-up has reached the window's socket.
    QTRY_VERIFY_WITH_TIMEOUT(net_peer_state(window->Mailbox.Socket, nullptr, 0) != NET_PEER_OPEN,
                             WAIT_MS);

    Answers = {IDYES, IDYES}; // connect again; delete the 1 marked
    window->RemoveEmailClick();
    QCOMPARE(Boxes.size(), size_t(3));
    QVERIFY(Boxes[0].text.find("Connect again?") != std::string::npos);
    QCOMPARE(Boxes[1].text, std::string("1 mark was carried over to the new listing."));
    char question[200];
    snprintf(question, sizeof question, text_of(TEXT_DELETE_QUESTION), 1);
    QCOMPARE(Boxes[2].text, std::string(question));
    QCOMPARE(script.lines().back(), std::string("DELE 1\r\n"));
    QCOMPARE(Column(4), (QStringList{"note 3"}));
    window->CloseConnection1Click();
    QVERIFY(script.wait_finished(WAIT_MS));
    QCOMPARE(script.lines().back(), std::string("QUIT\r\n"));
}

// Without unique ids no mark can be told to be on its message: none is carried, the window
// says why, and Remove finds nothing marked.
void ErrorCasesTest::DroppedSessionWithoutIdsCarriesNoMark()
{
    ScriptServer script;
    messages(login(script, 2), 1, 2).hang_up().next_connection();
    messages(login(script, 2), 1, 2).expect_line().send("+OK bye\r\n");
    QVERIFY(script.start());
    TFMain *window = Window("127.0.0.1", script.port());
    window->Connect1Click();
    set_current_row(window->ui.LVMsg, 1);
    window->MarkUnmarkforDelete1Click();
    QTRY_VERIFY_WITH_TIMEOUT(net_peer_state(window->Mailbox.Socket, nullptr, 0) != NET_PEER_OPEN,
                             WAIT_MS);

    Answers = {IDYES}; // connect again
    window->RemoveEmailClick();
    QCOMPARE(Boxes.size(), size_t(3));
    QVERIFY(Boxes[0].text.find("Connect again?") != std::string::npos);
    QCOMPARE(Boxes[1].text, std::string("The server gives no unique message ids, so the mark "
                                        "could not be carried over."));
    QCOMPARE(Boxes[2].text, std::string(text_of(TEXT_NOTHING_MARKED)));
    QCOMPARE(count_marked(window->Mailbox.Table), 0);
    QCOMPARE(Column(4), (QStringList{"note 1", "note 2"}));
    window->CloseConnection1Click();
    QVERIFY(script.wait_finished(WAIT_MS));
    QCOMPARE(script.lines().back(), std::string("QUIT\r\n"));
}

// A real server ends an open session (an administrator's kick, as an idle time-out would):
// Close says so with the server's parting words, deletes nothing, and with No the window is
// closed on its side.
void ErrorCasesTest::DovecotEndsTheSessionBeforeClose()
{
    DovecotServer dovecot;
    dovecot.add_user("alice", "secret");
    for (int i = 1; i <= 2; i++)
        QVERIFY(dovecot.add_message("alice", "From: a@example.org\nSubject: s" + std::to_string(i) +
                                                 "\n\nHi.\n"));
    QVERIFY2(dovecot.start(), dovecot.error().c_str());
    TFMain *window = Window("127.0.0.1", dovecot.port());
    window->Connect1Click();
    QCOMPARE(list_count(window->Mailbox.Table), 2);
    set_current_row(window->ui.LVMsg, 0);
    window->MarkUnmarkforDelete1Click();
    QProcess kick;
    kick.start(QStringLiteral("/usr/bin/doveadm"),
               {QStringLiteral("-c"), QString::fromStdString(dovecot.directory() + "/dovecot.conf"),
                QStringLiteral("kick"), QStringLiteral("alice")});
    QVERIFY(kick.waitForFinished(WAIT_MS));
    QVERIFY2(kick.exitCode() == 0, kick.readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(net_peer_state(window->Mailbox.Socket, nullptr, 0) != NET_PEER_OPEN,
                             WAIT_MS);

    window->CloseConnection1Click();
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].text,
             account_line("127.0.0.1", dovecot.port()) +
                 "The server has ended the session. Nothing was deleted: the 1 marked message "
                 "stays marked.\nThe server closed the connection.\nConnect again?");
    QCOMPARE(Boxes[0].detail, std::string("Server reply: -ERR [SYS/TEMP] Server shutting down."));
    QCOMPARE(window->Mailbox.Socket, -1);
    QVERIFY(!window->Mailbox.Connected);
    QCOMPARE(row_count(window->ui.LVMsg), 0);
    QCOMPARE(dovecot.message_count("alice"), 2);
}

// A header longer than the listing's buffer: the row is listed, and the viewer's text begins
// with a note that says it was cut.
void ErrorCasesTest::CutHeaderIsSaidInTheViewer()
{
    ScriptServer script;
    std::string long_header = "+OK\r\nFrom: big@example.org\r\nSubject: big\r\n";
    while (long_header.size() < 25000)
        long_header += "X-Filler: " + std::string(70, 'f') + "\r\n";
    long_header += "\r\nBody.\r\n.\r\n";
    login(script, 2)
        .expect_line()
        .send("+OK 1 30000\r\n")
        .expect_line()
        .send(long_header)
        .expect_line()
        .send("+OK 2 100\r\n")
        .expect_line()
        .send(top_reply(2))
        .silent(WAIT_MS);
    QVERIFY(script.start());
    TFMain *window = Window("127.0.0.1", script.port());
    window->Connect1Click();
    QCOMPARE(list_count(window->Mailbox.Table), 2);
    auto *cut = static_cast<const MessageEntry *>(list_get(window->Mailbox.Table, 0));
    auto *whole = static_cast<const MessageEntry *>(list_get(window->Mailbox.Table, 1));
    QVERIFY(cut->header_cut);
    QVERIFY(!whole->header_cut);
    QString readable, raw;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<TFViewMsg *>(QApplication::activeModalWidget()) != nullptr);
        auto *viewer = qobject_cast<TFViewMsg *>(QApplication::activeModalWidget());
        readable = viewer->ReadableText;
        raw = viewer->RawText;
        viewer->close();
    });
    set_current_row(window->ui.LVMsg, 0);
    window->ViewEmail1Click();
    const QString note = QString::fromLatin1(HEADER_CUT_NOTE);
    QVERIFY(note.startsWith(QStringLiteral("[The header of this message is longer than 20,000")));
    QVERIFY2(readable.startsWith(note), qPrintable(readable));
    QVERIFY2(raw.startsWith(note), qPrintable(raw));
    QVERIFY(Boxes.empty());
}

// A server that greets and then says nothing more: the server time-out of the settings ends
// the wait, and the box says the server did not answer in time.
void ErrorCasesTest::TimedOut()
{
    ScriptServer script;
    script.send("+OK ready\r\n").expect_line().send(PLAIN_CAPA).expect_line().silent(WAIT_MS);
    QVERIFY(script.start());
    TFMain *window = Window("127.0.0.1", script.port());
    window->Settings->server_timeout_seconds = 1;
    window->Connect1Click();
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].text,
             account_line("127.0.0.1", script.port()) + "The server did not answer in time.");
    QCOMPARE(Boxes[0].detail, std::string("Last command: USER alice\nServer reply: +OK "
                                          "ready\nCause: the server stopped answering"));
    QCOMPARE(window->Mailbox.Socket, -1);
}

QTEST_MAIN(ErrorCasesTest)
#include "error_cases_test.moc"
