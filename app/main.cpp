// The program entry: the application object, the main window, the event loop.
#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#include "app/TFMain.h"
#include "app/termination.h"
#include "jobs/job_control.h"
#include "jobs/progress_window.h"

namespace {

// Ends the program for a signal: a running job is stopped first (its window's loop must return
// before the session can be closed), then the session gets its QUIT and the settings are
// written, and the event loop ends.
void end_for_signal(TFMain *window)
{
    if (job_window_handle() != nullptr) {
        job_abort();
        QTimer::singleShot(50, window, [window] { end_for_signal(window); });
        return;
    }
    window->EndSession();
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The application's name only: a display name would be added to every window's caption.
    QApplication::setApplicationName(QStringLiteral("Varnok Email Checker"));
    TFMain window;
    (void)WatchTermination(&window, [&window] { end_for_signal(&window); });
    // Log-out: the session manager asks for the data first; nothing may be asked then.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager &) { window.EndSession(); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &window, &TFMain::EndSession);
    window.show();
    application.exec();
    return 0;
}
