// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: --help and --version, answered before any window exists.
//
// Parsing runs twice. Before the application object exists, AnswerInformationOptions prints the
// help or the version when asked, or refuses an option or argument that neither the program
// nor Qt knows, and tells the caller to end, so none of these needs a display. Qt's own options
// (-platform, -style, ...) are left for QApplication, which takes them out of the argument
// list; CheckRemainingOptions then refuses whatever is left that no one knows.
#pragma once

#include <QStringList>

// The exit status when --help or --version was answered (0), or the usage error's (2, after a
// message on standard error) for what is neither the program's nor one of Qt's options, or -1
// to go on and start the program. Needs no QCoreApplication; the name and version printed are the
// application's (QCoreApplication::setApplicationName/Version, set before the call).
[[nodiscard]] int AnswerInformationOptions(int argc, char **argv);

// After QApplication has taken its own options out of `arguments` (its arguments()): -1 when
// nothing unknown is left, else the exit status (2) after a message on standard error.
[[nodiscard]] int CheckRemainingOptions(const QStringList &arguments);
