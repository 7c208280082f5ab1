// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_location.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "base/small_file.h"
#include "win/exe_path.h"
#include "win/install_layout.h"

namespace {

bool real_folder_writable(const char *folder, void *)
{
    return access(folder, W_OK | X_OK) == 0;
}

bool real_file_exists(const char *path, void *)
{
    struct stat st;
    return stat(path, &st) == 0;
}

const SettingsLocationProbe RealProbe = {real_folder_writable, real_file_exists, nullptr};

// An installed program's folder is shared with other programs (and root may write /usr/bin):
// its settings go to the user's folder even where the folder could be written.
bool never_writable(const char *, void *)
{
    return false;
}
const SettingsLocationProbe InstalledProbe = {never_writable, real_file_exists, nullptr};

bool is_set(const char *value)
{
    return value != nullptr && value[0] != '\0';
}

} // namespace

const SettingsLocationProbe *real_settings_probe()
{
    return &RealProbe;
}

std::string choose_settings_path(const std::string &program_folder, const char *file_name,
                                 const char *config_home, const char *home,
                                 const SettingsLocationProbe *probe)
{
    std::string beside = program_folder + "/" + file_name;
    if (probe->file_exists(beside.c_str(), probe->context) ||
        probe->folder_writable(program_folder.c_str(), probe->context))
        return beside;
    std::string config;
    if (is_set(config_home) && config_home[0] == '/')
        config = config_home;
    else if (is_set(home))
        config = std::string(home) + "/.config";
    else
        return beside; // nowhere better to go
    return config + "/" + SETTINGS_FOLDER_NAME + "/" + file_name;
}

bool make_settings_folder(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true; // the current folder or the root
    std::string folder = path.substr(0, slash);
    // Each level from the top, so that a missing ~/.config is made private as well.
    if (!small_file_make_folders(folder.c_str()))
        return false;
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string SettingsFilePath(const char *file_name)
{
    std::string beside = PathBesideExe(file_name);
    size_t slash = beside.rfind('/');
    std::string folder = slash == std::string::npos ? "." : beside.substr(0, slash);
    std::string path =
        choose_settings_path(folder, file_name, getenv("XDG_CONFIG_HOME"), getenv("HOME"),
                             ProgramIsInstalled() ? &InstalledProbe : real_settings_probe());
    if (path != beside)
        (void)make_settings_folder(path); // a failure shows when the file is saved
    return path;
}
