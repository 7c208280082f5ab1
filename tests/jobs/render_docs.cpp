// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the progress window in the middle of a job, the viewer with a long text and the
// certificate dialog to PNG files, for the documentation: render_docs OUTPUT_FOLDER (run under
// Xvfb, platform xcb).
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/texts.h"
#include "jobs/certificate_dialog.h"
#include "jobs/mailbox_jobs.h"
#include "jobs/view_message.h"
#include "net/tls.h"
#include "net/transport.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/jobs/job_test_support.h"

// Makes three pictures in turn, one window at a time, and gathers their success in ok, which
// decides between exit code 0 and 1; a wrong argument count returns 2. Each window is shown by a
// call that blocks until it closes, so the code that grabs and closes it is set up beforehand and
// runs from a timer inside that call.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: render_docs OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    texts_unscramble();
    bool ok = true;

    // The progress window while PASS waits for its answer.
    ScriptServer server;
    server.send("+OK ready\r\n").expect_line().send(NO_PIPELINING_CAPA);
    // USER is answered, but PASS is read and then left waiting for 8 seconds, which keeps the
    // window up for the picture.
    server.expect_line().send("+OK\r\n").expect_line().silent(8000);
    if (!server.start())
        return 1;
    Account *account = account_create();
    strcpy(account->host, "127.0.0.1");
    // A port above 32767 turns negative in the signed field, 40000 into -25536, with the same 16
    // bits.
    account->port = static_cast<int16_t>(server.port());
    strcpy(account->user_name, "alice");
    strcpy(account->password, "secret");
    Settings *settings = settings_create();
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    BoxRecorder boxes(IDYES);
    bool grabbed = false;
    int ticks = 0;
    WindowPoller poller([&](TTFPro *window) {
        // The counter stands last, so it advances only on polls that find the window visible and
        // PASS showing: 39 of these return and the 40th takes the picture.
        if (grabbed || !window->isVisible() ||
            part<QLabel>(window, "Label2")->text() != "PASS xxxx" || ++ticks < 40)
            return;
        grabbed = true;
        // The save comes before ok in the condition, so an earlier failure does not skip it.
        ok = window->grab().save(folder + "/progress-window.png") && ok;
        part<QPushButton>(window, "BCancel")->click();
    });
    const int socket = job_connect_and_list(account, table, settings);
    if (socket >= 0)
        net_close(socket);
    // Without this, a job that ended before the picture was taken would count as success.
    ok = ok && grabbed;

    // The viewer with more lines than it can show.
    std::string text;
    for (int i = 1; i <= 30; i++)
        text += "Line " + std::to_string(i) + " of the first lines of the message, kept as the " +
                "server sent them.\r\n";
    text += ".\r\n";
    TFViewMsg viewer;
    // With the viewer as context object, the shot is dropped if the viewer is destroyed first.
    QTimer::singleShot(300, &viewer, [&] {
        ok = viewer.grab().save(folder + "/viewer.png") && ok;
        viewer.close();
    });
    show_message_text(&viewer, text.c_str());

    // The certificate dialog for a self-signed certificate.
    {
        NetCertificate certificate{};
        certificate.problem = NET_CERT_UNTRUSTED;
        strcpy(certificate.reason, "self-signed certificate");
        strcpy(certificate.subject, "CN=mail.example.net,O=Example Mail");
        strcpy(certificate.issuer, "CN=mail.example.net,O=Example Mail");
        strcpy(certificate.not_before, "2026-03-01 09:30 UTC");
        strcpy(certificate.not_after, "2027-03-01 09:30 UTC");
        strcpy(certificate.fingerprint,
               "3f9a0c47d2b8e1650a7c4e93d1f2b6087c5e4a1930d8b2f6e7a1c0495b3d8e27");
        TTFCert dialog(nullptr, "mail.example.net", &certificate);
        QTimer::singleShot(300, &dialog, [&] {
            ok = dialog.grab().save(folder + "/certificate-dialog.png") && ok;
            dialog.reject();
        });
        dialog.exec();
    }

    list_destroy(table);
    settings_destroy(settings);
    account_destroy(account);
    return ok ? 0 : 1;
}
