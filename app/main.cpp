// The program entry: the application object, the main window, the event loop.
#include <QApplication>

#include "app/TFMain.h"
#include "app/app_icon.h"
#include "base/secure_memory.h"
#include "headers/display_text.h"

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
    window.show();
    application.exec();
    return 0;
}
