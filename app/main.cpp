// SPDX-License-Identifier: GPL-3.0-or-later
// The program entry: the command line, the application object, the main window, the tray, the
// event loop.
#include <QApplication>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

#include "app/TFMain.h"
#include "app/app_icon.h"
#include "app/checker_application.h"
#include "app/command_line.h"
#include "app/settings_location.h"
#include "app/single_instance.h"
#include "app/termination.h"
#include "app/tray_controller.h"
#include "base/alloc.h"
#include "base/secure_memory.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "jobs/job_control.h"
#include "jobs/progress_window.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "win/translation.h"

namespace {

// Whether the settings file asks to start in the tray; read ahead of the window's own load,
// which comes with its first showing.
bool settings_ask_hidden_start(const TFMain &window)
{
    Settings *peek = settings_create();
    const bool hidden =
        settings_load(window.SettingsPath.c_str(), peek, &window.FileContext) != 0 &&
        peek->start_hidden != 0;
    settings_destroy(peek);
    return hidden;
}

// Ends the program for a signal: a running job is stopped first (its window's loop must return
// before the session can be closed), then the session gets its QUIT and the settings are
// written, and the event loop ends.
void end_for_signal(TFMain *window)
{
    if (job_active()) {
        job_abort();
        QTimer::singleShot(50, window, [window] { end_for_signal(window); });
        return;
    }
    window->EndForSystem();
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    // The passwords live in this process's memory: a crash must not write them to a core file.
    (void)disable_core_dumps();
    // The application's name only: a display name would be added to every window's caption.
    QApplication::setApplicationName(QStringLiteral("Varnok Email Checker"));
    QApplication::setApplicationVersion(QStringLiteral(VARNOK_VERSION));
    int status = AnswerInformationOptions(argc, argv);
    if (status >= 0)
        return status;

    display_init(); // before any other thread starts
    CheckerApplication application(argc, argv);
    // Before the first window: forms take their texts as they are set up.
    (void)InstallTranslations(&application);
    // Memory running out on this thread ends the program through its quitting (see above).
    alloc_throw_on_exhaustion(true);
    status = CheckRemainingOptions(QApplication::arguments());
    if (status >= 0)
        return status;
    QApplication::setWindowIcon(ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(VARNOK_APP_ID));
    // One program per settings file: a second start hands its request to the first and ends.
    texts_unscramble();
    SingleInstance instance(
        QString::fromStdString(SettingsFilePath(text_of(TEXT_SETTINGS_FILE_NAME))));
    switch (instance.claim(QApplication::arguments().mid(1), INSTANCE_REACH_MS)) {
    case InstanceClaim::First:
        break;
    case InstanceClaim::HandedOn:
        return 0;
    case InstanceClaim::NoAnswer:
    case InstanceClaim::Failed:
        fprintf(stderr, "varnok-checker: %s\n", qPrintable(instance.error()));
        return 1;
    }
    TFMain window;
    (void)WatchTermination(&window, [&window] { end_for_signal(&window); });
    // Log-out: the session manager asks for the data first; nothing may be asked then.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager &) { window.EndForSystem(); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &window, &TFMain::EndSession);
    TrayController tray(&window);
    QObject::connect(&instance, &SingleInstance::requested, &tray, &TrayController::ShowWindow);
    if (settings_ask_hidden_start(window) && QSystemTrayIcon::isSystemTrayAvailable())
        window.FormActivate(); // loads the settings without showing the window
    else
        window.show();
    // Start once the settings are in: the window loads them from the event loop.
    QMetaObject::invokeMethod(&tray, &TrayController::Start, Qt::QueuedConnection);
    const int ended = application.exec();
    return application.OutOfMemory ? 1 : ended;
}
