// The tray's schedule on the offscreen platform, with no keyring: an account is checked only
// once its password is at hand, and an account whose checks cannot keep their interval says
// so in the tooltip.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/TFMain.h"
#include "app/tray_controller.h"
#include "base/alloc.h"
#include "base/item_list.h"
#include "base/texts.h"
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

  private:
    void Start(const std::vector<AccountRow> &rows);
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

void TrayScheduleTest::Start(const std::vector<AccountRow> &rows)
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
    window_->Settings->server_timeout_seconds = SERVER_TIMEOUT_MIN_SECONDS;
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

QTEST_MAIN(TrayScheduleTest)
#include "tray_schedule_test.moc"
