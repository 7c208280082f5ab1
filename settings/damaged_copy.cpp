// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/damaged_copy.h"

#include "base/alloc.h"
#include "base/small_file.h"
#include "settings/bfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Names tried when copies of the same second exist already.
constexpr int COPY_NAME_ATTEMPTS = 100;

// Room for the suffix, the date, a counter and the terminator.
constexpr size_t COPY_SUFFIX_ROOM = 48;

// Copies every byte from `source` to `target`; 1 when all were written.
static int copy_bytes(int source, int target)
{
    char chunk[8192];
    for (;;) {
        ssize_t got = read(source, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 0;
        if (got == 0)
            return 1;
        for (ssize_t done = 0; done < got;) {
            ssize_t n = write(target, chunk + done, static_cast<size_t>(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0;
            done += n;
        }
    }
}

// Creates the copy's file under the first free name; its handle, or -1.
static int create_copy(const char *path, time_t now, char *name, size_t room)
{
    struct tm local
    {
    };
    if (localtime_r(&now, &local) == nullptr)
        return -1;
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int attempt = 1; attempt <= COPY_NAME_ATTEMPTS; attempt++) {
        if (attempt == 1)
            snprintf(name, room, "%s%s%s", path, DAMAGED_COPY_SUFFIX, stamp);
        else
            snprintf(name, room, "%s%s%s-%d", path, DAMAGED_COPY_SUFFIX, stamp, attempt);
        int handle = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, BFILE_CREATE_MODE);
        if (handle >= 0) {
            // The mode is the owner's alone whatever the umask: the file holds passwords.
            if (fchmod(handle, BFILE_CREATE_MODE) != 0) {
                int error = errno;
                close(handle);
                unlink(name);
                errno = error;
                return -1;
            }
            return handle;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

char *settings_keep_damaged_copy(const char *path, time_t now)
{
    int source = open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return nullptr;
    size_t room = strlen(path) + COPY_SUFFIX_ROOM;
    char *name = static_cast<char *>(alloc_or_exit(room));
    int target = create_copy(path, now, name, room);
    if (target < 0) {
        int error = errno;
        close(source);
        free(name);
        errno = error;
        return nullptr;
    }
    int copied = copy_bytes(source, target) && small_file_sync(target) == 0;
    int error = errno;
    close(source);
    if (close(target) != 0 && copied) {
        copied = 0;
        error = errno;
    }
    if (!copied) {
        unlink(name);
        free(name);
        errno = error != 0 ? error : EIO;
        return nullptr;
    }
    return name;
}
