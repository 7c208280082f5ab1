// The program entry: the application object, the main window, the event loop.
#include <QApplication>

#include "app/TFMain.h"
#include "app/app_icon.h"
#include "headers/display_text.h"

int main(int argc, char *argv[])
{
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
