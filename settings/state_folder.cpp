// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/state_folder.h"

#include "base/small_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why `folder` may not hold the program's state, or null when it may (or is not there yet).
// `own` is the program's own folder, whose bits may be made 0700 again.
const char *unsafe_reason(const std::string &folder, bool own)
{
    struct stat info
    {
    };
    if (lstat(folder.c_str(), &info) != 0)
        return errno == ENOENT ? nullptr : strerror(errno);
    if (S_ISLNK(info.st_mode) && stat(folder.c_str(), &info) != 0)
        return strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "it is not a folder";
    if (info.st_uid != geteuid())
        return "it belongs to another user";
    const mode_t loose = own ? (S_IWGRP | S_IWOTH) : S_IWOTH;
    if ((info.st_mode & loose) == 0)
        return nullptr;
    // Ours: it gets the bits it is made with again.
    if (own && chmod(folder.c_str(), 0700) == 0)
        return nullptr;
    return "others may write in it";
}

// The program's folder below `base`, or empty when `base` or that folder is unsafe.
std::string folder_below(const std::string &base, bool tell)
{
    const std::string folder = base + "/" + STATE_FOLDER_NAME;
    const char *why = unsafe_reason(base, false);
    const std::string unsafe = why != nullptr ? base : folder;
    if (why == nullptr)
        why = unsafe_reason(folder, true);
    if (why == nullptr)
        return folder;
    if (tell)
        // Both the window and varnok-list come here: each names itself.
        fprintf(stderr, "%s: the state folder %s is not used: %s.\n", program_invocation_short_name,
                unsafe.c_str(), why);
    return std::string();
}

} // namespace

std::string state_folder_for(const char *state_home, const char *home)
{
    if (state_home != nullptr && state_home[0] == '/') {
        std::string folder = folder_below(state_home, true);
        if (!folder.empty())
            return folder;
    }
    if (home == nullptr || home[0] != '/')
        return std::string();
    return folder_below(std::string(home) + "/.local/state", true);
}

std::string StateFolderPath()
{
    return state_folder_for(getenv("XDG_STATE_HOME"), getenv("HOME"));
}

bool MakeStateFolder(const std::string &folder)
{
    if (folder.empty() || !small_file_make_folders(folder.c_str()))
        return false;
    struct stat info
    {
    };
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
