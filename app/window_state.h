// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's size and place and the message list's column widths, kept between runs in
// a small file of their own: $XDG_STATE_HOME/varnok-checker/window-state.ini (by default
// ~/.local/state/...). It is apart from the settings file, whose layout is fixed, and losing it
// loses nothing but the layout.
//
// Also the list's first-start layout, which shows every column whole, and its looks: a cut
// cell shows its whole text as a tooltip, and an empty list shows no horizontal scroll bar.
#pragma once

#include <QString>

class QMainWindow;
class QTreeView;

// The state file's path in the state folder (app/state_folder.h), or an empty text when there
// is no usable state folder (no state is kept then).
[[nodiscard]] QString WindowStatePath();

// Gives `list` its first-start column widths, from its font, and sizes `window` so that every
// column shows whole (within the screen), centred on the screen.
void ApplyFirstStartLayout(QMainWindow *window, QTreeView *list);

// Puts back the geometry and column widths stored at `path`. False (nothing changed) when the
// file is missing or holds nothing usable.
bool RestoreWindowState(const QString &path, QMainWindow *window, QTreeView *list);

// Stores the window's geometry and the list's column widths at `path`, making its folder
// (0700) as needed. False when the file could not be written.
bool SaveWindowState(const QString &path, const QMainWindow *window, const QTreeView *list);

// The looks of the message list: tooltips on cut cells, no horizontal scroll bar while empty.
// TearDownListLooks must run before the list is destroyed: its model empties itself then, and
// the scroll bar's update must not reach a list half taken apart.
void SetUpListLooks(QTreeView *list);
void TearDownListLooks(QTreeView *list);

// The whole text of the cell at `row`, `column` when the cell shows it cut, else an empty text.
[[nodiscard]] QString CutCellText(const QTreeView *list, int row, int column);
