// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window with the demo mailbox listed (decoded, sorted by date, newest first)
// and the viewer's Readable and Raw views of one message, for the documentation:
//     render_text_docs DEMO_FOLDER OUTPUT_FOLDER
// DEMO_FOLDER is tests/data/demo; it writes main-window-decoded.png, viewer-readable.png and
// viewer-raw.png. Run with QT_QPA_PLATFORM=offscreen or under Xvfb.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <string>

#include "app/TFMain.h"
#include "app/message_table_model.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "jobs/view_message.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/message_list.h"
#include "win/exe_path.h"

// Drives the real main window and viewer through their own handlers against a local Dovecot, and
// grabs each one to a PNG. The order of the setup matters: the server is started before its port
// goes into the account, and the settings file is saved before the window that lists that account
// is created. Exit code 2 means wrong arguments, 1 a failed step or an image that was not saved,
// and 0 that all three images were written.
int main(int argc, char **argv)
{
    display_init();
    QApplication app(argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: render_text_docs DEMO_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir demo(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    texts_unscramble();

    DovecotServer server;
    server.add_user("demo", "demo-password");
    // Sorting by name fixes the order in which the messages enter the mailbox, so repeated runs
    // give the same server order. One unreadable file ends the run.
    for (const QString &name : demo.entryList({"*.eml"}, QDir::Files, QDir::Name)) {
        QFile file(demo.filePath(name));
        if (!file.open(QIODevice::ReadOnly) ||
            !server.add_message("demo", file.readAll().toStdString()))
            return 1;
    }
    if (!server.start()) {
        fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }

    QTemporaryDir folder;
    const std::string exe = folder.path().toStdString() + "/varnok-checker";
    // The program's folder becomes the temporary one, where the settings file is saved below under
    // its usual name.
    SetExePathOverride(exe.c_str());
    qputenv("XDG_STATE_HOME", (folder.path() + "/state").toLocal8Bit()); // a fresh window
    Settings *settings = settings_create();
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "Demo mailbox");
    snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
    snprintf(account->user_name, TEXT_CAPACITY, "demo");
    snprintf(account->password, TEXT_CAPACITY, "demo-password");
    account->port = int16_t(server.port());
    if (list_append(settings->accounts, account) < 0)
        return 1;
    settings->show_about_at_start = 0;
    settings->lines_to_show = 20;
    const std::string settings_path =
        folder.path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
    const RecordContext context{PASSWORD_KEY};
    if (settings_save(settings_path.c_str(), settings, &context) != 1)
        return 1;
    settings_destroy(settings);

    TFMain window;
    window.resize(860, window.height()); // room for the Subject column
    window.show();
    if (!QTest::qWaitFor([&] { return window.ui.CBAcc->count() == 1; }, 15000))
        return 1;
    window.Connect1Click();
    if (!window.Mailbox.Connected)
        return 1;
    // The first click on a column sorts ascending and the second reverses it, so both are needed.
    window.LVMsgColumnClick(COLUMN_DATE);
    window.LVMsgColumnClick(COLUMN_DATE); // newest first
    QTreeView *list = window.ui.LVMsg;
    // Rows count from 0 in the sorted list, so the marks go to the second and fifth newest
    // messages. The selection then returns to row 1, the message the viewer opens.
    set_current_row(list, 1);
    window.MarkUnmarkforDelete1Click();
    set_current_row(list, 4);
    window.MarkUnmarkforDelete1Click();
    set_current_row(list, 1);
    QTest::qWait(300);
    bool ok = window.grab().save(out.filePath("main-window-decoded.png"));

    TFViewMsg viewer(&window);
    // Set before show_message, because the grabs run while that call shows the viewer, and ok is
    // read after it.
    QTimer::singleShot(300, &viewer, [&] {
        // With ok on the right of &&, the image is saved even after an earlier failure, and that
        // failure still counts.
        ok = viewer.grab().save(out.filePath("viewer-readable.png")) && ok;
        viewer.findChild<QRadioButton *>(QStringLiteral("RBRaw"))->click();
        // Gives the Raw view time to be painted before its grab.
        QTimer::singleShot(200, &viewer, [&] {
            ok = viewer.grab().save(out.filePath("viewer-raw.png")) && ok;
            viewer.close();
        });
    });
    show_message(&viewer, EntryOfListRow(list, 1));
    SetExePathOverride(nullptr);
    return ok ? 0 : 1;
}
