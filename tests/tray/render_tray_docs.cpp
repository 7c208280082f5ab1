// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the tray for the documentation: the tray menu opened on the icon, with the tooltip's
// text beside it, and dunst showing a new-mail notification. render_tray_docs OUTPUT_FOLDER
// (starts its own Xvfb, bus, dunst, trayer and Dovecot).
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <string>

#include "app/TFMain.h"
#include "app/desktop_notifier.h"
#include "app/tray_controller.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "settings/record_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/tray_desktop.h"
#include "win/exe_path.h"

namespace {

// Saves settings for two accounts on a local Dovecot, runs the program's own window and tray
// controller on them and takes two screenshots. The order of steps carries the result: the
// desktop's environment is exported before QApplication starts, the settings are saved before the
// window is made, and the first checks finish before the new mail is delivered, so that it counts
// as new. Between steps wait_until polls the controller while Qt's events keep running. The exit
// code is 2 for wrong usage, 1 for a failed step or picture, otherwise 0.
std::string message(const std::string &from, const std::string &subject)
{
    return "From: " + from + "\nSubject: " + subject +
           "\nDate: Mon, 21 Dec 2026 08:00:00 +0000\n\nHello.\n";
}

bool wait_until(const std::function<bool()> &done, int max_ms = 10000)
{
    // qWait runs the event loop, which the tray in this same thread needs to get on; a plain sleep
    // would stall what is being waited for. By default there are 500 rounds of 20 ms, and the last
    // call below catches a change during the final pause.
    for (int waited = 0; waited < max_ms; waited += 20) {
        if (done())
            return true;
        QTest::qWait(20);
    }
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: render_tray_docs OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    // Declared first and so destroyed last: the display outlives the application and the tray that
    // draw on it.
    TrayDesktop session;
    if (!session.start_display() || !session.start_bus() || !session.start_notification_server() ||
        !session.start_tray()) {
        fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    session.export_environment();
    // QApplication reads this when it is constructed. The pictures and the click are made with X11
    // tools, so Qt must not choose another platform.
    qputenv("QT_QPA_PLATFORM", "xcb");
    display_init();
    QApplication application(argc, argv);
    texts_unscramble();

    DovecotServer server;
    server.add_user("ann", "pw");
    server.add_user("home", "pw");
    server.add_message("ann", message("Old <old@example.test>", "an old one"));
    if (!server.start()) {
        fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    SetExePathOverride((root + "/varnok-checker").c_str());
    // Keeps the seen records of this run in the temporary folder and out of the user's own state
    // folder.
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    Settings *settings = settings_create();
    for (const char *name : {"Work", "Home"}) {
        Account *account = account_create();
        snprintf(account->description, TEXT_CAPACITY, "%s", name);
        snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
        // "Work" logs in as ann, who gets the mail; "Home" has an empty mailbox.
        snprintf(account->user_name, TEXT_CAPACITY, "%s", name[0] == 'W' ? "ann" : "home");
        snprintf(account->password, TEXT_CAPACITY, "pw");
        account->port = int16_t(server.port());
        account->check_minutes = 5;
        (void)list_append(settings->accounts, account);
    }
    settings->show_about_at_start = 0;
    const RecordContext context{PASSWORD_KEY};
    const std::string path = root + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
    if (settings_save(path.c_str(), settings, &context) != 1)
        return 1;
    settings_destroy(settings);

    TFMain window;
    window.FormActivate();
    TrayController tray(&window);
    tray.Start();
    // One check per account. They record "an old one" as seen, so it stays out of the
    // notification.
    if (!wait_until([&] { return tray.ChecksDone >= 2; }))
        return 1;
    server.add_message("ann", message("=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.test>",
                                      "=?UTF-8?Q?Quartalszahlen_f=C3=BCr_M=C3=A4rz?="));
    server.add_message("ann", message("Cleo <cleo@example.test>", "Lunch on Friday?"));
    server.add_message("ann", message("Build bot <ci@example.test>", "Nightly build passed"));
    tray.CheckAllNow();
    // The counter runs on, so two more checks make four. Just one of the accounts has new mail,
    // hence one notification.
    if (!wait_until([&] { return tray.ChecksDone >= 4 && tray.Notifier()->SentThroughBus == 1; }))
        return 1;
    // A fixed pause, because the drawing happens in another process and leaves nothing here to
    // poll.
    QTest::qWait(800); // dunst draws
    // dunst's window stands at the top right; the rest of the screen is empty (black).
    bool ok = session.run({"/usr/bin/import", "-window", "root", "-crop", "480x300+544+0",
                           "+repage", "-trim", "+repage", out + "/tray-notification.png"}) == 0;

    // The menu, opened as a right click on the icon opens it, and the tooltip's text.
    (void)session.run({"/usr/bin/dunstctl", "close-all"});
    // An icon not yet placed in the tray reports the screen's corner, and the click would miss it.
    wait_until([&] { return tray.Icon()->geometry().topLeft() != QPoint(0, 0); });
    const QRect icon = tray.Icon()->geometry();
    (void)session.run({"/usr/bin/xdotool", "mousemove", std::to_string(icon.center().x()),
                       std::to_string(icon.center().y()), "click", "3"});
    wait_until([&] { return tray.Menu()->isVisible(); });
    QTest::qWait(300);
    // The crop spans menu and icon together, with 60 pixels more on either side and 8 below.
    const QRect menu = tray.Menu()->geometry().united(icon).adjusted(-60, 0, 60, 8);
    // The command stands before "&& ok" so that it runs even if the first picture failed, while
    // that failure still reaches the exit code.
    ok = session.run({"/usr/bin/import", "-window", "root", "-crop",
                      std::to_string(menu.width()) + "x" + std::to_string(menu.height()) + "+" +
                          std::to_string(menu.x()) + "+" + std::to_string(menu.y()),
                      out + "/tray-menu.png"}) == 0 &&
         ok;
    printf("%s\n", tray.ToolTipText().toUtf8().constData());
    tray.Menu()->hide();
    SetExePathOverride(nullptr);
    return ok ? 0 : 1;
}
