// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/small_file.h"

#include "base/alloc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Null selects fsync. Hook and context are process-wide and are set together.
FileSyncHook SyncHook = nullptr;
void *SyncContext = nullptr;

// Loops because one write may take only part of the data; on false, errno tells the caller why.
bool write_all(int fd, const char *data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the callers that pass
            // it on.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

} // namespace

void small_file_set_sync_hook(FileSyncHook hook, void *context)
{
    SyncHook = hook;
    SyncContext = context;
}

int small_file_sync(int handle)
{
    return SyncHook != nullptr ? SyncHook(handle, SyncContext) : fsync(handle);
}

void small_file_sync_folder_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    const std::string folder = slash == nullptr ? std::string(".")
                               : slash == path  ? std::string("/")
                                                : std::string(path, size_t(slash - path));
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

int small_file_make_folders(const char *folder)
{
    const std::string path = folder;
    // The search starts at 1 so that a leading '/' does not yield an empty name: "/a/b" makes
    // "/a", then "/a/b", where no further slash ends the loop.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return 0;
        if (slash == std::string::npos)
            return 1;
    }
}

int small_file_replace(const char *path, const char *data, size_t length)
{
    const std::string temp = std::string(path) + SMALL_FILE_NEW_INFIX + std::to_string(getpid());
    // O_EXCL refuses a name that already exists, a symbolic link included, so the data goes only
    // into a file made by this call.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Left by an earlier run of this process id that was killed mid-write.
        unlink(temp.c_str());
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return 0;
    // The umask may have taken bits away; O_EXCL made the file ours, so its mode is ours to set.
    bool ok = fchmod(fd, 0600) == 0 && write_all(fd, data, length) && small_file_sync(fd) == 0;
    // Saved at once, because the close and unlink below may change errno.
    int error = ok ? 0 : errno;
    // Some write errors are reported only by close, so its failure also stops the rename.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // Renamed only after the sync; otherwise a crash could leave `path` naming a file whose data
    // never reached the disk.
    if (ok && rename(temp.c_str(), path) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = error;
        return 0;
    }
    small_file_sync_folder_of(path);
    return 1;
}

uint8_t *small_file_read(const char *path, size_t max_length, size_t *length)
{
    int handle = open(path, O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return nullptr;
    size_t room = 4096;
    size_t filled = 0;
    auto *bytes = static_cast<uint8_t *>(alloc_or_exit(room));
    int error = 0;
    for (;;) {
        if (filled == room) {
            // Growth stops once a full buffer exceeds the bound. With max_length 5000 the room
            // goes from 4096 to 8192; a longer file fails here when that fills, while one of 6000
            // bytes reaches its end and fails the check after the loop.
            if (room > max_length) {
                error = EFBIG;
                break;
            }
            auto *grown = static_cast<uint8_t *>(alloc_or_exit(room * 2));
            memcpy(grown, bytes, filled);
            free(bytes);
            bytes = grown;
            room *= 2;
        }
        // A short read is not the end of the file; only a result of 0 is.
        ssize_t got = read(handle, bytes + filled, room - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        filled += size_t(got);
    }
    close(handle);
    if (error == 0 && filled > max_length)
        error = EFBIG;
    if (error != 0) {
        free(bytes);
        errno = error;
        return nullptr;
    }
    *length = filled;
    return bytes;
}

int small_file_write_in_place(const char *path, const uint8_t *data, size_t length)
{
    // The old content is gone from here on, before any new byte is written. The mode counts only
    // for a file made now; an existing one keeps its own.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    bool ok =
        write_all(fd, reinterpret_cast<const char *>(data), length) && small_file_sync(fd) == 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // Restores the first failure's errno, which close may have changed; on success errno becomes
    // 0.
    errno = error;
    return ok ? 1 : 0;
}
