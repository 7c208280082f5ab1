// SPDX-License-Identifier: GPL-3.0-or-later
// The checking threads: a silent server neither blocks the program's end, nor hangs a check,
// nor holds up the checks of accounts on other servers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/mail_checker.h"
#include "settings/settings.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/script_server.h"
#include "tests/support/silent_listener.h"

namespace {

// Bounds far beyond the tests' waits: only a cancel, or a working server, ends a check.
constexpr int LONG_CONNECT_S = 60;
constexpr int LONG_SERVER_S = 60;
constexpr int WAIT_MS = 20000;

Account *account_on(int port, const char *user = "u", const char *password = "p")
{
    Account *account = account_create();
    snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
    snprintf(account->user_name, TEXT_CAPACITY, "%s", user);
    snprintf(account->password, TEXT_CAPACITY, "%s", password);
    account->port = int16_t(port);
    return account;
}

// Asks for a check of a copy of `account` and destroys it.
bool request(MailChecker *checker, const std::string &key, Account *account)
{
    const bool queued = checker->Request(key, account, LONG_CONNECT_S, LONG_SERVER_S);
    account_destroy(account);
    return queued;
}

QSet<QString> keys_checked_ok(const QSignalSpy &checked)
{
    QSet<QString> keys;
    for (const QList<QVariant> &arguments : checked) {
        const auto report = arguments[0].value<CheckReport>();
        if (report.result.status == MAIL_CHECK_OK)
            keys << QString::fromStdString(report.key);
    }
    return keys;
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
    void SilentServerHoldsUpOnlyItsOwnAccounts();
    void PoolStaysWithinItsBound();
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
    QVERIFY(checker.Request("silent", account, 60, 600));
    account_destroy(account);
    QTRY_VERIFY_WITH_TIMEOUT(line_came(server, "USER u\r\n"), 10000);
    QVERIFY(checker.Pending("silent"));
    QVERIFY(!request(&checker, "silent", account_on(server.port()))); // never twice at once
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
    QVERIFY(checker.Request("slow", account, 5, 1));
    account_destroy(account);
    QTRY_VERIFY_WITH_TIMEOUT(checked.size() == 1, 10000);
    const auto report = checked[0][0].value<CheckReport>();
    QCOMPARE(report.key, std::string("slow"));
    QCOMPARE(report.result.status, int32_t(MAIL_CHECK_FAILED));
    QCOMPARE(report.error.kind, int32_t(NET_ERROR_TIMED_OUT));
    QVERIFY(!checker.Pending("slow"));
}

// Twenty accounts, every other one on a server that never answers, the rest on Dovecot: the
// working ones are all checked long before the silent ones could time out, and Stop() ends
// the silent checks at once.
void MailCheckerTest::SilentServerHoldsUpOnlyItsOwnAccounts()
{
    const int pairs = 10;
    DovecotServer dovecot;
    for (int i = 0; i < pairs; i++)
        dovecot.add_user("user" + std::to_string(i), "pw");
    QVERIFY2(dovecot.start(), dovecot.error().c_str());
    SilentListener silent;
    QVERIFY(silent.port() != 0);
    QTemporaryDir state;
    const CheckerPool pool; // the program's own bounds
    MailChecker checker(state.path().toStdString(), pool);
    QSignalSpy checked(&checker, &MailChecker::Checked);
    QSet<QString> working;
    for (int i = 0; i < pairs; i++) {
        const std::string user = "user" + std::to_string(i);
        QVERIFY(request(&checker, "silent" + std::to_string(i), account_on(silent.port())));
        QVERIFY(request(&checker, user, account_on(dovecot.port(), user.c_str(), "pw")));
        working << QString::fromStdString(user);
    }
    QTRY_COMPARE_WITH_TIMEOUT(keys_checked_ok(checked), working, WAIT_MS);
    QCOMPARE(checked.size(), pairs); // the silent ones are still waiting
    QVERIFY(checker.Pending("silent0") && checker.Pending("silent9"));
    QVERIFY(checker.ThreadCount() <= pool.max_threads);
    QElapsedTimer clock;
    clock.start();
    checker.Stop();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCoreApplication::processEvents();
    QCOMPARE(checked.size(), pairs);
}

// With every thread of the pool held by a silent server, the next request waits in the queue
// for a free one instead of starting a thread beyond the bound.
void MailCheckerTest::PoolStaysWithinItsBound()
{
    SilentListener silent;
    QVERIFY(silent.port() != 0);
    ScriptServer server;
    script_listed_mailbox(server, 0).expect_line();
    QVERIFY(server.start());
    QTemporaryDir state;
    const CheckerPool pool{1, 2, 100};
    MailChecker checker(state.path().toStdString(), pool);
    QSignalSpy checked(&checker, &MailChecker::Checked);
    QVERIFY(request(&checker, "silent-a", account_on(silent.port())));
    QVERIFY(request(&checker, "silent-b", account_on(silent.port())));
    QTRY_COMPARE_WITH_TIMEOUT(checker.ThreadCount(), 2, WAIT_MS);
    QVERIFY(request(&checker, "working", account_on(server.port())));
    // Several times the slow mark: the pool would have grown by now.
    QTest::qWait(10 * pool.slow_after_ms);
    QCOMPARE(checker.ThreadCount(), 2);
    QCOMPARE(server.connections_accepted(), 0);
    QCOMPARE(checked.size(), 0);
    QElapsedTimer clock;
    clock.start();
    checker.Stop();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(MailCheckerTest)
#include "mail_checker_test.moc"
