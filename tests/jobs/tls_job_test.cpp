// SPDX-License-Identifier: GPL-3.0-or-later
// The listing job over TLS as the program runs it, under the progress window and its hook: a
// certificate the user trusts in the certificate dialog is stored on the account and accepted
// from then on, one the user does not trust sends nothing, and a silent server ends the job at
// the server time-out without any Cancel.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstring>

#include "base/item_list.h"
#include "base/texts.h"
#include "jobs/certificate_dialog.h"
#include "jobs/mailbox_jobs.h"
#include "net/tls.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/test_certificates.h"

namespace {

// Presses `button` of the certificate dialog as soon as it is up; counts the dialogs seen.
class CertificateAnswerer
{
  public:
    explicit CertificateAnswerer(const char *button) : button_(button)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<TTFCert *>(QApplication::activeModalWidget());
            if (!dialog || dialog == last_)
                return;
            last_ = dialog;
            shown++;
            problem = dialog->findChild<QLabel *>("LabelProblem")->text();
            dialog->findChild<QPushButton *>(button_)->click();
        });
        timer_.start(5);
    }
    int shown = 0;
    QString problem;

  private:
    const char *button_;
    QTimer timer_;
    TTFCert *last_ = nullptr;
};

} // namespace

class TlsJobTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        texts_unscramble();
        QVERIFY2(certificates_.make(), certificates_.error().c_str());
        net_tls_set_trust_file(certificates_.ca_file().c_str());
        server_.add_user("erin", "pw");
        QVERIFY(server_.add_message("erin", "From: Ann <ann@example.test>\nSubject: hi\n\nx\n"));
        // A certificate from an issuer the client does not know.
        server_.set_tls(DovecotServer::TLS_IMPLICIT, certificates_.unknown_ca_file(),
                        certificates_.key_file());
        QVERIFY2(server_.start(), server_.error().c_str());
    }

    void init()
    {
        settings_ = settings_create();
        account_ = account_create();
        strcpy(account_->host, "127.0.0.1");
        account_->port = static_cast<int16_t>(server_.port());
        account_->security = SECURITY_TLS;
        strcpy(account_->user_name, "erin");
        strcpy(account_->password, "pw");
        table_ = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    }

    void cleanup()
    {
        list_destroy(table_);
        account_destroy(account_);
        settings_destroy(settings_);
    }

    void trusting_the_certificate_stores_it_and_lists()
    {
        BoxRecorder boxes;
        int socket;
        {
            CertificateAnswerer answerer("ButtonTrust");
            socket = job_connect_and_list(account_, table_, settings_);
            QCOMPARE(answerer.shown, 1);
        }
        QVERIFY(socket >= 0);
        QCOMPARE(list_count(table_), 1);
        QCOMPARE(strlen(account_->trusted_fingerprint), size_t(64));
        job_close(socket);
        QVERIFY(boxes.boxes.empty());

        // From then on the stored fingerprint is accepted without asking.
        while (list_count(table_) > 0) {
            entry_free_hook(list_get(table_, 0));
            (void)list_remove(table_, 0);
        }
        CertificateAnswerer answerer("ButtonCancel");
        socket = job_connect_and_list(account_, table_, settings_);
        QCOMPARE(answerer.shown, 0);
        QVERIFY(socket >= 0);
        QCOMPARE(list_count(table_), 1);
        job_close(socket);
    }

    void a_certificate_not_trusted_sends_nothing()
    {
        BoxRecorder boxes;
        CertificateAnswerer answerer("ButtonCancel");
        QCOMPARE(job_connect_and_list(account_, table_, settings_), -1);
        QCOMPARE(answerer.shown, 1);
        QVERIFY2(answerer.problem.contains("not issued by an authority"),
                 qPrintable(answerer.problem));
        QCOMPARE(account_->trusted_fingerprint[0], '\0');
        QCOMPARE(list_count(table_), 0);
    }

    void a_changed_certificate_is_refused_with_its_dialog()
    {
        BoxRecorder boxes;
        memset(account_->trusted_fingerprint, 'a', 64);
        account_->trusted_fingerprint[64] = '\0';
        CertificateAnswerer answerer("ButtonCancel");
        QCOMPARE(job_connect_and_list(account_, table_, settings_), -1);
        QCOMPARE(answerer.shown, 1);
        QVERIFY2(answerer.problem.contains("has changed"), qPrintable(answerer.problem));
    }

    void a_silent_server_ends_at_the_server_time_out()
    {
        ScriptServer silent;
        silent.send("+OK ready\r\n").silent(8000);
        QVERIFY(silent.start());
        account_->port = static_cast<int16_t>(silent.port());
        account_->security = SECURITY_NONE;
        settings_->server_timeout_seconds = 1;
        BoxRecorder boxes;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(job_connect_and_list(account_, table_, settings_), -1);
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 900 && took < 4000, qPrintable(QString::number(took)));
        QCOMPARE(int(boxes.boxes.size()), 1); // the failure is told, no Cancel question
    }

  private:
    TestCertificates certificates_;
    DovecotServer server_;
    Settings *settings_ = nullptr;
    Account *account_ = nullptr;
    ItemList *table_ = nullptr;
};

QTEST_MAIN(TlsJobTest)
#include "tls_job_test.moc"
