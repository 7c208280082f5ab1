// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the error box of a refused log-in against a real Dovecot to a PNG file, for the
// documentation: render_error_box OUTPUT.png (run under Xvfb, platform xcb).
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "base/texts.h"
#include "jobs/mailbox_jobs.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/support/dovecot_server.h"

// Provokes a refused log-in with a wrong password and photographs the message box that the job
// opens. The job blocks while its modal box is up, so a timer started beforehand does the work
// from inside the box's event loop: it finds the box, saves its image and presses Ok, which lets
// the job return. The exit code is 0 only if the image was saved.
int main(int argc, char **argv)
{
    // Must come before the argument check, since Qt removes its own options, such as -platform,
    // from argc and argv.
    QApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: render_error_box OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    texts_unscramble();
    DovecotServer dovecot;
    dovecot.add_user("alice", "secret");
    if (!dovecot.start()) {
        fprintf(stderr, "%s\n", dovecot.error().c_str());
        return 1;
    }
    Account *account = account_create();
    strcpy(account->description, "Work mail");
    strcpy(account->host, "127.0.0.1");
    // Ports above 32767 become negative in this signed field.
    account->port = static_cast<int16_t>(dovecot.port());
    strcpy(account->user_name, "alice");
    strcpy(account->password, "not the password");
    Settings *settings = settings_create();
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);

    bool saved = false;
    int ticks = 0;
    QTimer poller;
    QObject::connect(&poller, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Ticks count only while a visible box is found, so the picture is taken at the 15th such
        // tick, roughly 300 ms at 20 ms each, leaving the box time to be painted.
        if (box == nullptr || !box->isVisible() || ++ticks < 15)
            return;
        poller.stop();
        saved = box->grab().save(output);
        box->button(QMessageBox::Ok)->click();
    });
    // Has to run before the job, which does not return until the box is dismissed.
    poller.start(20);
    (void)job_connect_and_list(account, table, settings);

    list_destroy(table);
    settings_destroy(settings);
    account_destroy(account);
    return saved ? 0 : 1;
}
