// SPDX-License-Identifier: GPL-3.0-or-later
// The tray's schedule on the offscreen platform, with no keyring: an account is checked only
// once its password is at hand, and an account whose checks cannot keep their interval says
// so in the tooltip.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/TFMain.h"
#include "app/tray_controller.h"
#include "base/alloc.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "jobs/job_control.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/script_server.h"
#include "tests/support/silent_listener.h"
#include "win/exe_path.h"
#include "win/message_box.h"

namespace {

constexpr int WAIT_MS = 20000;
const char MINUTE_MS[] = "200"; // a check "minute" in this test
const char PASSWORD[] = "pw";

struct AccountRow
{
    const char *description;
    const char *user;
    const char *password;
    bool in_keyring;
    int port;
    int check_minutes;
};

int AnswerBox(uint16_t, const char *, const char *, void *)
{
    return IDOK;
}

} // namespace

class TrayScheduleTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void AccountWithoutPasswordWaitsForIt_data();
    void AccountWithoutPasswordWaitsForIt();
    void LateChecksSaySoInTheTooltip();
    void NoCheckBesideTheWindowsListing();
    void QuitDuringAJobAsksFirst();
    void ConnectWaitsForTheRunningCheck();

  private:
    // Writes the accounts, starts the window and the tray with the server time-out given.
    void Start(const std::vector<AccountRow> &rows,
               int server_timeout_seconds = SERVER_TIMEOUT_MIN_SECONDS);
    Account *AccountAt(int index) const;
    // The tooltip's line that starts with `description` and a colon, or "".
    QString LineOf(const QString &description) const;

    DovecotServer dovecot_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<TFMain> window_;
    std::unique_ptr<TrayController> tray_;
};

void TrayScheduleTest::initTestCase()
{
    texts_unscramble();
    qputenv("VARNOK_CHECK_MINUTE_MS", MINUTE_MS);
    dovecot_.add_user("work", PASSWORD);
    QVERIFY2(dovecot_.start(), dovecot_.error().c_str());
}

void TrayScheduleTest::init()
{
    SetMessageBoxAnswer(AnswerBox, nullptr);
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    const std::string root = folder_->path().toStdString();
    SetExePathOverride((root + "/varnok-checker").c_str());
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(root + "/state"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
}

void TrayScheduleTest::cleanup()
{
    tray_.reset();
    window_.reset();
    SetMessageBoxAnswer(nullptr, nullptr);
    SetExePathOverride(nullptr);
    folder_.reset();
}

void TrayScheduleTest::Start(const std::vector<AccountRow> &rows, int server_timeout_seconds)
{
    Settings *settings = settings_create();
    for (const AccountRow &row : rows) {
        Account *account = account_create();
        snprintf(account->description, TEXT_CAPACITY, "%s", row.description);
        snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
        snprintf(account->user_name, TEXT_CAPACITY, "%s", row.user);
        snprintf(account->password, TEXT_CAPACITY, "%s", row.password);
        account->password_in_keyring = row.in_keyring ? 1 : 0;
        account->port = int16_t(row.port);
        account->check_minutes = row.check_minutes;
        QVERIFY(list_append(settings->accounts, account) >= 0);
    }
    settings->show_about_at_start = 0;
    const std::string path = folder_->path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
    const RecordContext context{PASSWORD_KEY};
    QVERIFY(settings_save(path.c_str(), settings, &context) == 1);
    settings_destroy(settings);

    window_ = std::make_unique<TFMain>();
    window_->FormActivate(); // loads the settings; no keyring answers on this test's bus
    QCOMPARE(list_count(window_->Settings->accounts), int32_t(rows.size()));
    window_->Settings->server_timeout_seconds = server_timeout_seconds;
    tray_ = std::make_unique<TrayController>(window_.get(), folder_->path().toStdString());
    tray_->Start();
}

Account *TrayScheduleTest::AccountAt(int index) const
{
    return static_cast<Account *>(list_get(window_->Settings->accounts, index));
}

QString TrayScheduleTest::LineOf(const QString &description) const
{
    for (const QString &line : tray_->ToolTipText().split(QLatin1Char('\n'))) {
        if (line.startsWith(description + QLatin1Char(':')))
            return line;
    }
    return QString();
}

void TrayScheduleTest::AccountWithoutPasswordWaitsForIt_data()
{
    QTest::addColumn<bool>("in_keyring");
    QTest::addColumn<QString>("waiting_line");
    QTest::newRow("no password saved") << false << "Waiting: not checked: no password saved";
    QTest::newRow("keyring without it")
        << true << "Waiting: not checked: the keyring did not give the password";
}

// The account is due at every tick while a working one is checked again and again; it is not
// checked, no empty password reaches its server, and it is checked as soon as it has one.
void TrayScheduleTest::AccountWithoutPasswordWaitsForIt()
{
    QFETCH(bool, in_keyring);
    QFETCH(QString, waiting_line);
    ScriptServer server;
    server.send("+OK hi\r\n").expect_line().send("-ERR no CAPA\r\n");
    server.expect_line().send("+OK\r\n").expect_line().send("+OK in\r\n");
    server.expect_line().send("+OK 0 0\r\n").expect_line().send("+OK\r\n.\r\n");
    server.expect_line().send("+OK bye\r\n").hang_up();
    QVERIFY(server.start());
    Start({{"Work", "work", PASSWORD, false, dovecot_.port(), 1},
           {"Waiting", "u", "", in_keyring, server.port(), 1}});
    QSignalSpy handled(tray_.get(), &TrayController::CheckHandled);
    QTRY_VERIFY_WITH_TIMEOUT(tray_->ChecksDone >= 3, WAIT_MS); // Work, over several intervals
    QCOMPARE(server.connections_accepted(), 0);
    QCOMPARE(LineOf("Waiting"), waiting_line);

    Account *waiting = AccountAt(1);
    free(waiting->password);
    waiting->password = copy_text_or_exit("p", 1);
    waiting->password_in_keyring = 0; // typed in the Options dialog
    const QString key = TrayController::KeyOf(waiting);
    QTRY_VERIFY_WITH_TIMEOUT(handled.contains(QList<QVariant>{key}), WAIT_MS);
    QVERIFY(server.wait_finished(WAIT_MS));
    const std::vector<std::string> lines = server.lines();
    QCOMPARE(lines, (std::vector<std::string>{"CAPA\r\n", "USER u\r\n", "PASS p\r\n", "STAT\r\n",
                                              "UIDL\r\n", "QUIT\r\n"}));
    QVERIFY2(LineOf("Waiting").startsWith("Waiting: 0 messages"), qPrintable(LineOf("Waiting")));
}

// A check on a silent server lasts the server time-out (a second here), five intervals: its
// line says that its checks are late, and the working account's does not. Given an interval
// longer than the time-out, the checks keep it again and the note goes.
void TrayScheduleTest::LateChecksSaySoInTheTooltip()
{
    SilentListener silent;
    QVERIFY(silent.port() != 0);
    Start({{"Work", "work", PASSWORD, false, dovecot_.port(), 1},
           {"Slow", "u", "p", false, silent.port(), 1}});
    const QString late = QStringLiteral("; checks are late: the server is slow");
    QTRY_VERIFY_WITH_TIMEOUT(LineOf("Slow").endsWith(late), WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(LineOf("Slow").contains("failed at"), WAIT_MS);
    QVERIFY2(LineOf("Slow").contains("the server did not answer in time"),
             qPrintable(LineOf("Slow")));
    QVERIFY2(LineOf("Work").startsWith("Work: 0 messages ("), qPrintable(LineOf("Work")));
    QVERIFY(!LineOf("Work").contains("late"));

    AccountAt(1)->check_minutes = 10; // two seconds
    QTRY_VERIFY_WITH_TIMEOUT(!LineOf("Slow").contains("late"), WAIT_MS);
    QVERIFY2(LineOf("Slow").contains("failed at"), qPrintable(LineOf("Slow")));
}

// The window lists an account whose server answers each TOP slowly, while its checks fall due
// every "minute": no check logs in beside the listing, which counts for the account from its
// start, not only once it has returned.
void TrayScheduleTest::NoCheckBesideTheWindowsListing()
{
    ScriptServer server;
    // The first check, at the start.
    server.send("+OK hi\r\n").expect_line().send("-ERR no CAPA\r\n");
    server.expect_line().send("+OK\r\n").expect_line().send("+OK in\r\n");
    server.expect_line().send("+OK 0 0\r\n").expect_line().send("+OK\r\n.\r\n");
    server.expect_line().send("+OK bye\r\n").hang_up();
    // The window's listing, a TOP every 0.25 s (well within the time-out of a second).
    server.next_connection().send("+OK hi\r\n").expect_line().send("-ERR no CAPA\r\n");
    server.expect_line().send("+OK\r\n").expect_line().send("+OK in\r\n");
    server.expect_line().send("+OK 3 300\r\n");
    for (int n = 1; n <= 3; n++) {
        server.expect_line().send("+OK " + std::to_string(n) + " 100\r\n");
        server.expect_line().pause(250).send("+OK\r\nFrom: a@b\r\nSubject: s\r\n\r\n.\r\n");
    }
    server.expect_line(WAIT_MS).send("+OK bye\r\n").hang_up();
    QVERIFY(server.start());
    Start({{"Slow", "u", "p", false, server.port(), 1}});
    const QString key = TrayController::KeyOf(AccountAt(0));
    QSignalSpy handled(tray_.get(), &TrayController::CheckHandled);
    QTRY_VERIFY_WITH_TIMEOUT(tray_->ChecksDone >= 1, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(server.connections_accepted(), 1, WAIT_MS);

    const int checks_before = tray_->ChecksDone;
    window_->Connect1Click(); // about 0.75 s, nearly four check intervals
    QVERIFY(window_->Mailbox.Connected);
    QCOMPARE(list_count(window_->Mailbox.Table), 3);
    QCOMPARE(server.connections_accepted(), 2);
    // A check begun beside the listing would wait in the server's queue and end after the
    // server time-out (a second): wait past that, with the mailbox open.
    QTest::qWait(SERVER_TIMEOUT_MIN_SECONDS * 1000 + 1000);
    QCOMPARE(tray_->ChecksDone, checks_before);
    QVERIFY2(!LineOf("Slow").contains("failed"), qPrintable(LineOf("Slow")));
    window_->CloseConnection1Click();
    QVERIFY(server.wait_finished(WAIT_MS));
    QCOMPARE(server.lines().back(), std::string("QUIT\r\n"));
}

// Quit from the tray while a job runs: the user is asked first, as Cancel asks. No keeps the
// job going and the program; Yes stops the job and the program quits once it has ended.
void TrayScheduleTest::QuitDuringAJobAsksFirst()
{
    SilentListener silent;
    QVERIFY(silent.port() != 0);
    Start({{"Silent", "u", "p", false, silent.port(), 0}});
    window_->Settings->server_timeout_seconds = 60;
    struct Asked
    {
        TrayController *tray;
        int questions = 0;
        int answer = IDNO;
    } asked{tray_.get()};
    SetMessageBoxAnswer(
        [](uint16_t flags, const char *, const char *text, void *context) {
            auto *a = static_cast<Asked *>(context);
            if ((flags & 0x0f) == MB_YESNO && strstr(text, "Abort") != nullptr)
                a->questions++;
            return (flags & 0x0f) == MB_OK ? IDOK : a->answer;
        },
        &asked);
    bool quit_asked = false;
    QTimer::singleShot(300, [&] {
        tray_->Quit(); // answered No: the job goes on
        QVERIFY(job_active());
        asked.answer = IDYES;
        tray_->Quit();
        quit_asked = true;
    });
    QElapsedTimer clock;
    clock.start();
    window_->Connect1Click();
    QVERIFY(quit_asked);
    QVERIFY2(clock.elapsed() < 10000, "the job did not stop when Quit was confirmed");
    QCOMPARE(asked.questions, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible() || !job_active(), WAIT_MS);
}

// Connect while the background check of the same account runs: the window says it waits, and
// its listing logs in only once the check has ended, never beside it.
void TrayScheduleTest::ConnectWaitsForTheRunningCheck()
{
    ScriptServer server;
    // The check: its STAT is answered only after a while (well within the time-out).
    server.send("+OK hi\r\n").expect_line().send("-ERR no CAPA\r\n");
    server.expect_line().send("+OK\r\n").expect_line().send("+OK in\r\n");
    server.expect_line().pause(700).send("+OK 0 0\r\n").expect_line().send("+OK\r\n.\r\n");
    server.expect_line().send("+OK bye\r\n").hang_up();
    // The window's listing: an empty mailbox, closed again.
    server.next_connection().send("+OK hi\r\n").expect_line().send("-ERR no CAPA\r\n");
    server.expect_line().send("+OK\r\n").expect_line().send("+OK in\r\n");
    server.expect_line().send("+OK 0 0\r\n");
    server.expect_line(WAIT_MS).send("+OK bye\r\n").hang_up();
    QVERIFY(server.start());
    Start({{"Busy", "u", "p", false, server.port(), 10}}, 30);
    const QString key = TrayController::KeyOf(AccountAt(0));
    QSignalSpy handled(tray_.get(), &TrayController::CheckHandled);
    QTRY_VERIFY_WITH_TIMEOUT(server.lines().size() >= 4, WAIT_MS); // the check waits for STAT
    window_->Connect1Click();
    QVERIFY(!job_active());
    QCOMPARE(window_->ui.StatusBar1->currentMessage(),
             QString("Waiting for the background check of this account to end."));
    QCOMPARE(server.connections_accepted(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(handled.contains(QList<QVariant>{key}), WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(server.connections_accepted(), 2, WAIT_MS); // the listing, after it
    QVERIFY(server.wait_finished(WAIT_MS));
    QCOMPARE(server.client_closes(), 0);
}

QTEST_MAIN(TrayScheduleTest)
#include "tray_schedule_test.moc"
