// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the help viewer at a topic into a PNG, for the documentation:
//   help_snapshot <help file> <command> <out.png>
// Run it on a real display (for example under xvfb-run with QT_QPA_PLATFORM=xcb).
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "win/exe_path.h"
#include "win/help.h"
#include "win/help_viewer.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        fprintf(stderr, "usage: help_snapshot <help file> <command> <out.png>\n");
        return 2;
    }
    // The help file's folder stands in for the program's.
    std::string exe = std::string(argv[1]) + ".exe";
    SetExePathOverride(exe.c_str());
    SetHelpPath(argv[1]);
    ShowHelp(nullptr, atoi(argv[2]));
    const char *out = argv[3];
    int result = 1;
    QTimer::singleShot(500, &app, [&] {
        result = HelpViewerWindow()->grab().save(QString::fromLocal8Bit(out)) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return result;
}
