// SPDX-License-Identifier: GPL-3.0-or-later
// The program's state folder: $XDG_STATE_HOME/varnok-checker, by default
// ~/.local/state/varnok-checker. It holds what may be lost without losing anything the user
// typed (the window's layout) and the recovery copy of a settings file written in place.
//
// Files there are only worth as much as the folder: one that another user owns, or that
// others may write, could have its files swapped under the program. Such a folder is not used.
#pragma once

#include <string>

// The name of the program's folder below the state home.
constexpr const char STATE_FOLDER_NAME[] = "varnok-checker";

// The state folder for `state_home` and `home` ($XDG_STATE_HOME and $HOME; either may be null
// or empty, a relative one is ignored). The folder, when it exists, and the state home it is in
// must be owned by this user and not writable by others; a program folder of this user's with
// looser bits is made 0700 again (no other folder is ever changed). When $XDG_STATE_HOME fails
// that, the reason goes to standard error and the default below $HOME is taken; empty when no
// usable folder is left. Creates nothing.
[[nodiscard]] std::string state_folder_for(const char *state_home, const char *home);

// state_folder_for with the environment.
[[nodiscard]] std::string StateFolderPath();

// Makes the state folder `folder` (each missing level 0700). True when it is there afterwards.
bool MakeStateFolder(const std::string &folder);
