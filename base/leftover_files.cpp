// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/leftover_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first process id of a name that is `fields` decimal numbers joined by '-', or 0 when
// the name has another form.
long writer_of(const char *numbers, int fields)
{
    long first = 0;
    const char *at = numbers;
    for (int field = 0; field < fields; field++) {
        // Each field after the first must be preceded by exactly one '-', which is stepped over
        // here.
        if (field > 0 && *at++ != '-')
            return 0;
        const char *start = at;
        long value = 0;
        // 18 digits: no value of a pid, counter or nanosecond count is longer, none overflows.
        while (*at >= '0' && *at <= '9' && at - start < 18)
            value = value * 10 + (*at++ - '0');
        // Refuses an empty field, and one whose digits go on after the 18 that were read.
        if (at == start || (*at >= '0' && *at <= '9'))
            return 0;
        if (field == 0)
            first = value;
    }
    // Text after the last field spoils the name: with 2 fields "12-3" gives 12, but "12-3-4" gives
    // 0.
    return *at == '\0' ? first : 0;
}

bool still_runs(long pid)
{
    if (pid == long(getpid()))
        return true;
    // Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists but
    // belongs to someone else.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

int remove_leftover_files(const char *path, const char *infix, int fields)
{
    const char *slash = strrchr(path, '/');
    // "a" gives ".", "/a" gives "/" and "/b/a" gives "/b".
    const std::string folder = slash == nullptr ? std::string(".")
                               : slash == path  ? std::string("/")
                                                : std::string(path, size_t(slash - path));
    const std::string prefix = std::string(slash == nullptr ? path : slash + 1) + infix;
    int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = handle < 0 ? nullptr : fdopendir(handle);
    if (dir == nullptr) {
        // Kept aside because close may overwrite the errno that the caller is promised.
        int error = errno;
        if (handle >= 0)
            close(handle);
        errno = error;
        return -1;
    }
    int removed = 0;
    for (int seen = 0; seen < LEFTOVER_SCAN_LIMIT; seen++) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (entry == nullptr)
            break;
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const long pid = writer_of(entry->d_name + prefix.size(), fields);
        // The 0 of a name in another form must stop here, since kill takes process id 0 as the
        // caller's own process group.
        if (pid <= 0 || still_runs(pid))
            continue;
        struct stat info
        {
        };
        // Looked up relative to the open folder, as is the removal, so both act in the folder
        // being listed even if its path is renamed meanwhile.
        if (fstatat(handle, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != geteuid())
            continue;
        if (unlinkat(handle, entry->d_name, 0) == 0)
            removed++;
    }
    // Closes `handle` as well, which fdopendir took over.
    closedir(dir);
    return removed;
}
