// SPDX-License-Identifier: GPL-3.0-or-later
// The browser sign-in as the progress window shows it: the window comes up at once (not after
// its usual delay) asking the user to sign in with the provider in the browser, and its Cancel,
// confirmed, ends the wait for the browser at once before the mail server is reached. The
// provider is the local OpenID provider; the browser, an opener that never answers.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "base/item_list.h"
#include "base/texts.h"
#include "jobs/mailbox_jobs.h"
#include "jobs/progress_window.h"
#include "net/pop3_link.h"
#include "session/account_oauth.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/oidc_provider.h"
#include "tests/support/silent_listener.h"

class OAuthJobTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        // Far longer than the case runs: only the sign-in itself can bring the window up.
        (void)job_set_show_delay(600000);
        texts_unscramble();
    }

    void cancel_in_the_sign_in_step_ends_the_wait()
    {
        if (!OidcProvider::installed(VARNOK_OAUTH_NODE_DIR) && !getenv("VARNOK_REQUIRE_NODE"))
            QSKIP("the test provider is not installed (scripts/test installs it)");
        OidcProvider provider;
        QVERIFY2(provider.start(VARNOK_OAUTH_NODE_DIR, 60), provider.error().c_str());
        setenv("VARNOK_BROWSER", VARNOK_OAUTH_BROWSER, 1);
        setenv("VARNOK_TEST_BROWSER_MODE", "ignore", 1);
        SilentListener server; // the mail server: not reached before there is a token
        QVERIFY(server.port() != 0);

        Account *account = account_create();
        strcpy(account->host, "127.0.0.1");
        account->port = static_cast<int16_t>(server.port());
        strcpy(account->user_name, "bob");
        account->auth_method = AUTH_XOAUTH2;
        snprintf(account->oauth_provider, OAUTH_FIELD_SIZE, "%s", provider.issuer().c_str());
        snprintf(account->oauth_client_id, OAUTH_FIELD_SIZE, "varnok-desktop");
        Settings *settings = settings_create();
        ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);

        const QString asked = QString("Sign in with %1 in your browser")
                                  .arg(QString::fromStdString(provider.issuer()));
        BoxRecorder boxes(IDYES);
        QString shown;
        QElapsedTimer clock;
        qint64 cancelled_at = -1;
        WindowPoller poller([&](TTFPro *window) {
            if (cancelled_at >= 0 || !window->isVisible())
                return;
            shown = part<QLabel>(window, "Label1")->text();
            if (shown == asked) {
                cancelled_at = clock.elapsed();
                QTest::mouseClick(part<QPushButton>(window, "BCancel"), Qt::LeftButton);
            }
        });
        clock.start();
        NetError error{};
        const int socket = job_connect_and_list(account, table, settings, &error);
        const qint64 returned_at = clock.elapsed();

        QCOMPARE(socket, -1);
        QVERIFY2(cancelled_at >= 0, qPrintable("the window showed: " + shown));
        QVERIFY2(returned_at - cancelled_at < 5000, "the wait for the browser went on");
        QCOMPARE(int(error.kind), int(NET_ERROR_CANCELLED));
        QCOMPARE(boxes.boxes.size(), size_t(1)); // the question whether to cancel, nothing else
        list_destroy(table);
        settings_destroy(settings);
        account_destroy(account);
        account_oauth_forget_all();
        unsetenv("VARNOK_BROWSER");
    }
};

QTEST_MAIN(OAuthJobTest)
#include "oauth_job_test.moc"
