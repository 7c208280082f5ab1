// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/install_layout.h"

#include <filesystem>
#include <sys/stat.h>

#include "win/exe_path.h"

// VARNOK_DATA_FROM_BIN and VARNOK_HELPER_FROM_BIN, relative to the executable's folder, come
// from the build's install folders (cmake/VarnokInstall.cmake).
#if !defined(VARNOK_DATA_FROM_BIN) || !defined(VARNOK_HELPER_FROM_BIN)
#error "the build defines where an install puts the data and helper folders"
#endif

namespace {

bool is_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The executable's folder joined with `relative` and `base`, without "." or ".." left in it;
// empty when the executable's folder is not known.
std::string installed_path(const char *relative, const std::string &base)
{
    std::string folder = PathBesideExe("");
    if (folder.empty())
        return folder;
    return (std::filesystem::path(folder) / relative / base).lexically_normal().string();
}

std::string find_program_file(const char *relative, const char *name)
{
    std::string beside = PathBesideExe(name);
    if (is_file(beside))
        return beside;
    std::string base = beside.substr(PathBesideExe("").size());
    std::string installed = installed_path(relative, base);
    return !installed.empty() && is_file(installed) ? installed : beside;
}

} // namespace

std::string ProgramDataPath(const char *name)
{
    return find_program_file(VARNOK_DATA_FROM_BIN, name);
}

std::string ProgramHelperPath(const char *name)
{
    return find_program_file(VARNOK_HELPER_FROM_BIN, name);
}

bool ProgramIsInstalled()
{
    std::string folder = installed_path(VARNOK_DATA_FROM_BIN, "");
    struct stat st;
    return !folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
