// SPDX-License-Identifier: GPL-3.0-or-later
// The start-at-login entry: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that starts this program at login.
#pragma once

#include <string>

// The entry's path, "" when neither XDG_CONFIG_HOME (absolute) nor HOME is set.
[[nodiscard]] std::string autostart_entry_path();

// The text of the entry that starts the program at `program` (an absolute path).
[[nodiscard]] std::string autostart_entry_text(const std::string &program);

// Makes the entry exist (`wanted`) or not. Writes only when the text differs and removes only
// an entry this program wrote. True when the folder now matches the wish.
bool autostart_apply(bool wanted, const std::string &program);
