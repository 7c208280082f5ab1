// SPDX-License-Identifier: GPL-3.0-or-later
// Paths beside the executable: the settings file and the help file live in the program's own
// folder, whatever the current directory is.
//
// The executable's path comes from /proc/self/exe (tests may set it instead). Paths are
// std::string with no length limit: a long install folder is never cut short, since a cut path
// would silently point the settings file somewhere else.
#pragma once

#include <string>

// The full path of a file `name` in the executable's folder: the executable's directory
// (everything up to its last "/") followed by the base name and extension of `name`. A drive
// ("D:") or directory part of `name` is dropped; both "/" and "\" end a directory part, since
// names may be written Windows-style ("D:\X\Y.INI" gives "<exe dir>/Y.INI"). When the
// executable's path cannot be read, the result is the bare file name (the current directory).
[[nodiscard]] std::string PathBesideExe(const char *name);

// Sets the program-wide help file path to ProgramDataPath(name) (win/install_layout.h): beside
// the executable, or in an install's data folder.
void SetHelpPath(const char *name);

// The help file path set by SetHelpPath; empty before the first call.
[[nodiscard]] const std::string &HelpPath();

// Test seam: makes PathBesideExe use `path` as the executable's full path. A null `path`
// goes back to the real executable.
void SetExePathOverride(const char *path);
