// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/exe_path.h"

#include "base/char_class.h"
#include "win/install_layout.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

std::string exe_path_override;
// A flag of its own, because an empty override counts too: it acts like an executable path that
// cannot be read.
bool exe_path_overridden = false;
std::string help_path;

std::string executable_path()
{
    if (exe_path_overridden)
        return exe_path_override;
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::string();
    return path.string();
}

// The base name and extension of a name that may carry a drive or a directory of either style.
const char *file_part(const char *name)
{
    const char *part = name;
    // A drive may come without a separator: "D:Y.INI" gives "Y.INI".
    if (is_ascii_letter(name[0]) && name[1] == ':')
        part = name + 2;
    for (const char *c = part; *c != '\0'; c++)
        if (*c == '/' || *c == '\\')
            part = c + 1;
    return part;
}

} // namespace

std::string PathBesideExe(const char *name)
{
    std::string exe = executable_path();
    size_t slash = exe.rfind('/');
    // The slash stays, so an empty `name` gives the folder itself, whose length find_program_file
    // uses to cut out the base name.
    std::string result = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
    result += file_part(name);
    return result;
}

void SetHelpPath(const char *name)
{
    // Looked up once, here: a later SetExePathOverride does not move the help path.
    help_path = ProgramDataPath(name);
}

const std::string &HelpPath()
{
    return help_path;
}

void SetExePathOverride(const char *path)
{
    exe_path_overridden = path != nullptr;
    // A std::string must not be assigned a null pointer.
    exe_path_override = path != nullptr ? path : "";
}
