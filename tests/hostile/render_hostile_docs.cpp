// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window with the hostile mailbox listed (tests/hostile/hostile_mail.h), and
// the tooltip of its first subject cut short, for the documentation:
//     render_hostile_docs OUTPUT_FOLDER
// It writes main-window-hostile.png and tooltip-hostile.png. Run with QT_QPA_PLATFORM=offscreen
// or under Xvfb.
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <cstdio>
#include <string>

#include "app/TFMain.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/hostile/hostile_mail.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/message_list.h"
#include "win/exe_path.h"

namespace {

// Upper limit in milliseconds for each of the two waits on a condition in main. A wait ends as
// soon as its condition holds, so the full 15 seconds pass only when something has failed.
constexpr int WAIT_MS = 15000;
// Serves both as the header section to narrow and as the model column to hover, so it has to
// follow the subject if the list's columns are rearranged.
constexpr int COLUMN_SUBJECT = 4;

// The tooltip's label while one is shown, or null.
QWidget *shown_tooltip()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Qt offers no public access to the label behind QToolTip, so it is found by the object
        // name Qt gives it. The visibility test passes over a label that still exists but is
        // already hidden.
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    display_init();
    QApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: render_hostile_docs OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    texts_unscramble();

    DovecotServer server;
    server.add_user("hostile", "hostile-password");
    for (const HostileMail &mail : hostile_mails()) {
        // The messages are in place before the server starts, so the single listing made below
        // finds them all.
        if (!server.add_message("hostile", hostile_message(mail)))
            return 1;
    }
    if (!server.start()) {
        fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }

    QTemporaryDir folder;
    const std::string exe = folder.path().toStdString() + "/varnok-checker";
    // Set before the window exists, and in the same temporary folder the settings file is saved to
    // below.
    SetExePathOverride(exe.c_str());
    qputenv("XDG_STATE_HOME", (folder.path() + "/state").toLocal8Bit()); // a fresh window
    Settings *settings = settings_create();
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "Hostile senders");
    snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
    snprintf(account->user_name, TEXT_CAPACITY, "hostile");
    snprintf(account->password, TEXT_CAPACITY, "hostile-password");
    // The field is a signed 16-bit number, so a port above 32767 is kept as a negative one: 40000
    // becomes -25536, and a cast to uint16_t gives 40000 back.
    account->port = int16_t(server.port());
    if (list_append(settings->accounts, account) < 0)
        return 1;
    settings->show_about_at_start = 0;
    const std::string settings_path =
        folder.path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
    const RecordContext context{PASSWORD_KEY};
    if (settings_save(settings_path.c_str(), settings, &context) != 1)
        return 1;
    settings_destroy(settings);

    TFMain window;
    window.resize(1000, 420); // every row, and room for the subjects
    window.show();
    // qWaitFor keeps the event loop running, so the window can go on starting up while the account
    // box is watched.
    if (!QTest::qWaitFor([&] { return window.ui.CBAcc->count() == 1; }, WAIT_MS))
        return 1;
    window.Connect1Click();
    // Tested with no wait in between, so the connection must be made by the time Connect1Click
    // returns.
    if (!window.Mailbox.Connected)
        return 1;
    // Lets pending layout and paint events run before the picture is taken.
    QTest::qWait(300);
    bool ok = window.grab().save(out.filePath("main-window-hostile.png"));

    // The first subject, cut by a narrow column, shown whole as its tooltip.
    QTreeView *list = window.ui.LVMsg;
    // A stretched last section is sized by the header and would not keep a width set by hand.
    list->header()->setStretchLastSection(false);
    list->header()->resizeSection(COLUMN_SUBJECT, 120);
    const QRect cell = list->visualRect(list->model()->index(0, COLUMN_SUBJECT));
    // Qt wants the position twice, in the viewport's coordinates and on the screen. Sending the
    // event directly needs no real mouse, which the offscreen platform lacks.
    QHelpEvent tip(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list->viewport(), &tip);
    if (!QTest::qWaitFor([] { return shown_tooltip() != nullptr; }, WAIT_MS))
        return 1;
    QTest::qWait(200);
    // The save stands before "&& ok" so that the second picture is written even when the first
    // failed; the exit code still reports either failure.
    ok = shown_tooltip()->grab().save(out.filePath("tooltip-hostile.png")) && ok;
    SetExePathOverride(nullptr);
    return ok ? 0 : 1;
}
