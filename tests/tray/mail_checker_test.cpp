// The checking thread: a silent server neither blocks the program's end nor hangs a check.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/mail_checker.h"
#include "settings/settings.h"
#include "tests/support/script_server.h"

namespace {

Account *account_on(int port)
{
    Account *account = account_create();
    snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
    snprintf(account->user_name, TEXT_CAPACITY, "u");
    snprintf(account->password, TEXT_CAPACITY, "p");
    account->port = int16_t(port);
    return account;
}

bool line_came(const ScriptServer &server, const std::string &wanted)
{
    for (const std::string &line : server.lines()) {
        if (line == wanted)
            return true;
    }
    return false;
}

} // namespace

class MailCheckerTest : public QObject
{
    Q_OBJECT

  private slots:
    void StopCancelsACheckWaitingOnASilentServer();
    void ServerTimeOutEndsTheCheck();
};

void MailCheckerTest::StopCancelsACheckWaitingOnASilentServer()
{
    ScriptServer server;
    server.send("+OK hi\r\n").expect_line().send("-ERR no CAPA\r\n").expect_line().silent(20000);
    QVERIFY(server.start());
    QTemporaryDir state;
    MailChecker checker(state.path().toStdString());
    QSignalSpy checked(&checker, &MailChecker::Checked);
    Account *account = account_on(server.port());
    // Time-outs far beyond the test: only the cancel can end the wait.
    checker.Request("silent", account, 60, 600);
    account_destroy(account);
    QTRY_VERIFY_WITH_TIMEOUT(line_came(server, "USER u\r\n"), 10000);
    QVERIFY(checker.Pending("silent"));
    QElapsedTimer clock;
    clock.start();
    checker.Stop();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCoreApplication::processEvents();
    QCOMPARE(checked.size(), 0); // a cancelled check tells nothing
    checker.Stop();              // a second stop does nothing
}

void MailCheckerTest::ServerTimeOutEndsTheCheck()
{
    ScriptServer server;
    server.send("+OK hi\r\n").expect_line().send("-ERR no CAPA\r\n").expect_line().silent(20000);
    QVERIFY(server.start());
    QTemporaryDir state;
    MailChecker checker(state.path().toStdString());
    QSignalSpy checked(&checker, &MailChecker::Checked);
    Account *account = account_on(server.port());
    checker.Request("slow", account, 5, 1);
    account_destroy(account);
    QTRY_VERIFY_WITH_TIMEOUT(checked.size() == 1, 10000);
    const auto report = checked[0][0].value<CheckReport>();
    QCOMPARE(report.key, std::string("slow"));
    QCOMPARE(report.result.status, int32_t(MAIL_CHECK_FAILED));
    QCOMPARE(report.error.kind, int32_t(NET_ERROR_TIMED_OUT));
    QVERIFY(!checker.Pending("slow"));
}

QTEST_GUILESS_MAIN(MailCheckerTest)
#include "mail_checker_test.moc"
