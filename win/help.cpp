// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/help.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "win/exe_path.h"
#include "win/help_viewer.h"

namespace {

QPointer<THelpViewer> viewer;

QString anchor_of(int command)
{
    switch (command) {
    case HELP_COMMAND_CONTENTS:
        return QStringLiteral("contents");
    case HELP_COMMAND_HELP_ON_HELP:
        return QStringLiteral("helponhelp");
    default:
        return QStringLiteral("context-%1").arg(command);
    }
}

// Sizes a new viewer to what the screen of `near` has room for, frame included, and centres it
// there: a window manager that places windows at the pointer would otherwise let a tall help
// reach past the bottom of a small screen.
void place_on_screen(QWidget *viewer, const QWidget *near)
{
    QScreen *screen = near != nullptr ? near->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect room = screen->availableGeometry();
    // Room for the frame, which is not known before the window is mapped.
    const int frame = 2 * viewer->fontMetrics().height();
    const QSize size = viewer->size()
                           .expandedTo(viewer->minimumSizeHint())
                           .boundedTo(QSize(room.width() - frame, room.height() - 2 * frame));
    viewer->resize(size);
    viewer->move(room.x() + (room.width() - size.width()) / 2,
                 room.y() + std::max(0, (room.height() - size.height() - frame) / 2));
}

} // namespace

int ShowHelp(QWidget *window, int command)
{
    if (viewer == nullptr) {
        viewer = new THelpViewer();
        place_on_screen(viewer, window);
        static bool close_at_quit = false;
        if (!close_at_quit && qApp != nullptr) {
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, &CloseHelpViewer);
            close_at_quit = true;
        }
    }
    viewer->show();
    viewer->OpenAt(QString::fromLocal8Bit(HelpPath().c_str()), anchor_of(command));
    viewer->raise();
    viewer->activateWindow();
    return 1;
}

THelpViewer *HelpViewerWindow()
{
    return viewer;
}

void CloseHelpViewer()
{
    delete viewer;
}
