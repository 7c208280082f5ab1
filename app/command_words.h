// SPDX-License-Identifier: GPL-3.0-or-later
// A command line of the user's split into a program and its arguments the way a shell splits
// a plain line: blanks separate words, single and double quotes and backslashes group and
// escape, and nothing else is read (no variables, no substitutions, no globbing, no operators).
// GLib's g_shell_parse_argv does the splitting; nothing here ever runs a shell.
#pragma once

#include <QString>
#include <QStringList>

// The words of `command`; false, with *error saying why, when it holds none or a quote is left
// open.
[[nodiscard]] bool SplitCommandWords(const QString &command, QStringList *words, QString *error);
