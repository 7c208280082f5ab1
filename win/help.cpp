// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/help.h"

#include <QCoreApplication>
#include <QPointer>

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

} // namespace

int ShowHelp(QWidget *window, int command)
{
    (void)window;
    if (viewer == nullptr) {
        viewer = new THelpViewer();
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
