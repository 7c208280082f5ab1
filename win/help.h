// SPDX-License-Identifier: GPL-3.0-or-later
// Help: the program's own help viewer over its HTML help file at HelpPath().
//
// One viewer window serves the whole run. It is not modal and belongs to no form, so help
// stays open when the dialog that asked for it closes.
#pragma once

class QWidget;
class THelpViewer;

// Commands of ShowHelp; any other value is a topic's context number.
constexpr int HELP_COMMAND_CONTENTS = 1;
constexpr int HELP_COMMAND_HELP_ON_HELP = 2;

// Help contexts of the program's windows.
constexpr int HELP_CONTEXT_MAIN_MENU = 10;
constexpr int HELP_CONTEXT_OPTIONS = 1300;
constexpr int HELP_CONTEXT_RULES = 1310;
constexpr int HELP_CONTEXT_ABOUT = 1401;

// Shows the help viewer at the contents (command 1), at help on help (2) or at the topic with
// context number `command` (anchor "context-<n>"), loading the file at HelpPath(). A missing
// file shows the viewer's own "not found" page; the caller shows nothing. `window` is the
// asking window (it may be null); the viewer does not belong to it. Returns 1 when the
// viewer was shown.
int ShowHelp(QWidget *window, int command);

// The help viewer, or null while none has been shown (for tests).
[[nodiscard]] THelpViewer *HelpViewerWindow();

// Closes and frees the help viewer; the next ShowHelp makes a new one. Runs by itself when
// the application is about to quit.
void CloseHelpViewer();
