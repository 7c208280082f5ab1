// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program finds the files that come with it: the help file and its small helper
// programs.
//
// In the build tree, or in a folder the program was copied into, they lie beside the
// executable. An install (cmake --install, the Debian package) puts the executable in
// <prefix>/bin, the help file in <prefix>/share/varnok-checker/ and the helpers in
// <prefix>/libexec/; those folders are found from the executable's own folder, so any prefix
// works and no path is fixed at build time. A file beside the executable wins.
#pragma once

#include <string>

// The path of the data file `name` (a bare file name): beside the executable when it is there,
// else in the install's data folder when it is there, else beside the executable (the path
// that a "not found" message then names).
[[nodiscard]] std::string ProgramDataPath(const char *name);

// The path of the helper program `name`, found the same way in the install's helper folder.
[[nodiscard]] std::string ProgramHelperPath(const char *name);

// Whether the executable runs from an install: the install's data folder exists beside its
// folder. An installed program keeps its settings in the user's configuration folder.
[[nodiscard]] bool ProgramIsInstalled();
