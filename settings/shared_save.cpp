// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/shared_save.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/small_file.h"
#include "settings/crc32.h"
#include "settings/damaged_copy.h"
#include "settings/in_place_recovery.h"

namespace {

constexpr int LOCK_RETRY_MS = 10;

// The file the path names: through a link, its target (made absolute by realpath when it
// exists).
std::string named_file(const char *path)
{
    char *real = realpath(path, nullptr);
    std::string named = real != nullptr ? real : path;
    free(real);
    return named;
}

// What the lock is taken on: the settings file itself, or its folder while there is no file.
int open_lock_target(const std::string &file, bool *is_folder)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    *is_folder = fd < 0 && errno == ENOENT;
    if (!*is_folder)
        return fd;
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : file.substr(0, slash);
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether the lock taken on `fd` still guards the file: a save renames a new file over the
// one locked, and a lock on the folder holds only while there is no file.
bool lock_still_guards(int fd, bool is_folder, const std::string &file)
{
    struct stat named
    {
    };
    if (stat(file.c_str(), &named) != 0)
        return is_folder && errno == ENOENT;
    struct stat held
    {
    };
    return !is_folder && fstat(fd, &held) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

long elapsed_ms(const timespec &start)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// The file's bytes now, as the mark keeps them.
bool file_now(const char *path, SettingsReadMark *now)
{
    size_t length = 0;
    uint8_t *bytes = small_file_read(path, RECOVERY_MAX_BYTES, &length);
    if (bytes == nullptr) {
        now->present = false;
        return errno == ENOENT || errno == ENOTDIR;
    }
    now->present = true;
    now->length = length;
    now->crc = crc32_of(bytes, length);
    free(bytes);
    return true;
}

bool same_bytes(const SettingsReadMark &a, const SettingsReadMark &b)
{
    return a.present == b.present && (!a.present || (a.length == b.length && a.crc == b.crc));
}

void remember(const char *path, const Settings *settings, SettingsReadMark *mark)
{
    SettingsReadMark now;
    if (!file_now(path, &now))
        now.present = false; // unreadable: whatever is there at the next save counts as changed
    settings_mark_clear(mark);
    mark->present = now.present;
    mark->length = now.length;
    mark->crc = now.crc;
    mark->base = settings_clone(settings);
}

} // namespace

void settings_mark_clear(SettingsReadMark *mark)
{
    settings_destroy(mark->base);
    mark->base = nullptr;
    mark->present = false;
    mark->length = 0;
    mark->crc = 0;
}

int settings_lock(const char *path, int wait_ms)
{
    const std::string file = named_file(path);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // Bounded by the clock, and by the count should the clock stall.
    const long tries_max = long(wait_ms > 0 ? wait_ms : 0) / LOCK_RETRY_MS + 1;
    int error = EWOULDBLOCK;
    for (long tries = 0; tries < tries_max; tries++) {
        bool is_folder = false;
        const int fd = open_lock_target(file, &is_folder);
        if (fd < 0)
            return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (lock_still_guards(fd, is_folder, file))
                return fd;
            close(fd); // replaced or made meanwhile: the new one is locked instead
            continue;
        }
        error = errno == EINTR ? EWOULDBLOCK : errno;
        close(fd);
        if (error != EWOULDBLOCK || elapsed_ms(start) >= wait_ms)
            break;
        (void)poll(nullptr, 0, LOCK_RETRY_MS);
    }
    errno = error;
    return -1;
}

void settings_unlock(int handle)
{
    if (handle >= 0)
        close(handle);
}

SettingsLoad settings_load_marked(const char *path, Settings *settings,
                                  const RecordContext *context, SettingsReadMark *mark)
{
    // Without the lock (a folder and a file no one may write) the read goes on all the same.
    const int lock = settings_lock(path, SETTINGS_LOCK_WAIT_MS);
    const SettingsLoad found = settings_load(path, settings, context);
    remember(path, settings, mark);
    settings_unlock(lock);
    return found;
}

SharedSaveResult settings_save_shared(const char *path, const char *recovery_path,
                                      const Settings *ours, const RecordContext *context,
                                      SettingsReadMark *mark)
{
    SharedSaveResult result;
    const int lock = settings_lock(path, SETTINGS_LOCK_WAIT_MS);
    if (lock < 0 && errno == EWOULDBLOCK)
        return result;
    if (mark->base == nullptr) {
        // Never read: nothing to merge with (a first save).
        mark->base = settings_clone(ours);
        (void)file_now(path, mark);
    }
    SettingsReadMark now;
    const Settings *to_write = ours;
    if (file_now(path, &now) && !same_bytes(now, *mark)) {
        if (!now.present) {
            result.found = SHARED_FILE_REMOVED;
        } else {
            Settings *theirs = settings_create();
            if (settings_load(path, theirs, context) == SETTINGS_LOADED) {
                result.found = SHARED_FILE_MERGED;
                result.merged = settings_merge(mark->base, ours, theirs, &result.merge);
                to_write = result.merged;
            } else {
                result.found = SHARED_FILE_DAMAGED;
                result.damaged_copy = settings_keep_damaged_copy(path, time(nullptr));
            }
            settings_destroy(theirs);
        }
    }
    if (result.found == SHARED_FILE_DAMAGED && result.damaged_copy == nullptr) {
        const int error = errno;
        settings_unlock(lock);
        errno = error;
        return result; // what it holds would be lost
    }
    result.saved = settings_save_recoverable(path, recovery_path, to_write, context);
    const int error = errno;
    if (result.saved != SETTINGS_SAVE_FAILED)
        remember(path, to_write, mark);
    settings_unlock(lock);
    errno = error;
    return result;
}
