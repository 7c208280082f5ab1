// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings file lives.
//
// Beside the executable, as always, when that folder can be written or a settings file is
// already there. An install in a folder the user cannot write (/usr/bin) would otherwise lose
// every account at each exit, since the file could never be saved: such an install keeps the
// file in the user's configuration folder instead ($XDG_CONFIG_HOME, else ~/.config, in a
// folder of the program's own name, made with mode 0700). So does an installed program
// (cmake --install, the Debian package) even where it could write its folder, since bin/ is
// shared with other programs; a file already beside it is kept.
#pragma once

#include <string>

// The folder below the configuration folder that holds the program's settings file.
constexpr const char SETTINGS_FOLDER_NAME[] = "varnok-checker";

// What the choice asks of the file system; tests answer it themselves, since root may write
// anywhere whatever the permission bits say.
struct SettingsLocationProbe
{
    bool (*folder_writable)(const char *folder, void *context); // may files be created in it?
    bool (*file_exists)(const char *path, void *context);
    void *context;
};

// The probe of the real file system: access(W_OK | X_OK) on the folder, stat on the file.
[[nodiscard]] const SettingsLocationProbe *real_settings_probe();

// The settings file's path for the executable folder `program_folder` (no trailing "/") and the
// file name `file_name`. `config_home` and `home` are the values of $XDG_CONFIG_HOME and $HOME
// (either may be null or empty; a relative $XDG_CONFIG_HOME is ignored, as the XDG rules say).
// Beside the executable when `program_folder` is writable or the file is already there;
// otherwise in <config home>/varnok-checker/. With neither variable set, beside the executable
// all the same. Creates nothing.
[[nodiscard]] std::string choose_settings_path(const std::string &program_folder,
                                               const char *file_name, const char *config_home,
                                               const char *home,
                                               const SettingsLocationProbe *probe);

// Makes the folder that holds `path` when it is missing, with each missing level made with mode
// 0700. Returns true when the folder exists afterwards.
bool make_settings_folder(const std::string &path);

// choose_settings_path for this program: the executable's folder as PathBesideExe sees it, the
// environment and the real file system; the folder is made when the choice is the user's
// configuration folder. An installed program (ProgramIsInstalled, win/install_layout.h) takes
// its folder as not writable, so its file goes to the configuration folder unless one is
// already beside it.
[[nodiscard]] std::string SettingsFilePath(const char *file_name);
