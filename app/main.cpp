// The program entry: the application object, the main window, the tray, the event loop.
#include <QApplication>
#include <QSystemTrayIcon>

#include "app/TFMain.h"
#include "app/app_icon.h"
#include "app/tray_controller.h"
#include "base/secure_memory.h"
#include "headers/display_text.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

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

} // namespace

int main(int argc, char *argv[])
{
    // The passwords live in this process's memory: a crash must not write them to a core file.
    (void)disable_core_dumps();
    display_init(); // before any other thread starts
    QApplication application(argc, argv);
    // The application's name only: a display name would be added to every window's caption.
    QApplication::setApplicationName(QStringLiteral("Varnok Email Checker"));
    QApplication::setWindowIcon(ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(VARNOK_APP_ID));
    TFMain window;
    TrayController tray(&window);
    if (settings_ask_hidden_start(window) && QSystemTrayIcon::isSystemTrayAvailable())
        window.FormActivate(); // loads the settings without showing the window
    else
        window.show();
    // Start once the settings are in: the window loads them from the event loop.
    QMetaObject::invokeMethod(&tray, &TrayController::Start, Qt::QueuedConnection);
    application.exec();
    return 0;
}
