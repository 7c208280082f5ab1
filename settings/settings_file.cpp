#include "settings/settings_file.h"

#include "base/alloc.h"
#include "base/small_file.h"
#include "settings/extension_block.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Names tried for the temporary file before a save gives up: each attempt differs in a counter
// and the clock, so only a folder flooded by other writers could use them all.
constexpr int TEMP_NAME_ATTEMPTS = 100;

// Room for the suffix ".tmp-<pid>-<counter>-<nanoseconds>" and its terminator.
constexpr size_t TEMP_SUFFIX_ROOM = 64;

static void write_int16(BFile *file, int16_t value)
{
    bfile_write_uint16(file, static_cast<uint16_t>(value));
}

static int read_int16(BFile *file, int16_t *value)
{
    uint16_t raw;
    if (!bfile_read_uint16(file, &raw))
        return 0;
    *value = static_cast<int16_t>(raw);
    return 1;
}

// Creates a new, unused file beside `path`. Its name goes to `*temp_path` (the caller frees it).
static BFile *create_temp_beside(const char *path, char **temp_path)
{
    static unsigned counter = 0;
    size_t room = strlen(path) + TEMP_SUFFIX_ROOM;
    char *name = static_cast<char *>(alloc_or_exit(room));
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; attempt++) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        snprintf(name, room, "%s.tmp-%ld-%u-%ld", path, static_cast<long>(getpid()), counter++,
                 static_cast<long>(now.tv_nsec));
        BFile *file = bfile_create_new(name, BFILE_DEFAULT_BUFFER_SIZE);
        if (file != nullptr) {
            *temp_path = name;
            return file;
        }
        if (errno != EEXIST)
            break;
    }
    free(name);
    return nullptr;
}

static void write_settings(BFile *file, const Settings *settings, const RecordContext *context)
{
    bfile_write_magic(file, SETTINGS_MAGIC);
    write_int16(file, settings->lines_to_show);
    write_int16(file, settings->current_account);
    list_save(settings->accounts, file, context);
    uint8_t show_about = settings->show_about_at_start ? 1 : 0;
    bfile_write(file, &show_about, 1);
    extension_block_write(file, settings);
}

// Reads the whole of a small file; null when it cannot be read (errno tells why).
static uint8_t *read_whole(const char *path, size_t *length)
{
    int handle = open(path, O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return nullptr;
    size_t room = 4096;
    size_t filled = 0;
    uint8_t *bytes = static_cast<uint8_t *>(alloc_or_exit(room));
    for (;;) {
        if (filled == room) {
            uint8_t *grown = static_cast<uint8_t *>(alloc_or_exit(room * 2));
            memcpy(grown, bytes, filled);
            free(bytes);
            bytes = grown;
            room *= 2;
        }
        ssize_t got = read(handle, bytes + filled, room - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = errno;
            free(bytes);
            close(handle);
            errno = error;
            return nullptr;
        }
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    close(handle);
    *length = filled;
    return bytes;
}

// Puts `length` bytes back as the whole content of `path`, as well as it can.
static void write_back(const char *path, const uint8_t *bytes, size_t length)
{
    int handle = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (handle < 0)
        return;
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(handle, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    fsync(handle);
    close(handle);
}

// Writes the whole file, puts it on the disk and closes it. 1 when all of that succeeded; else
// 0 with `*error` set to the errno of the step that failed (taken at once: the cleanup after it
// may change errno).
static int write_whole(BFile *file, const Settings *settings, const RecordContext *context,
                       int *error)
{
    write_settings(file, settings, context);
    int synced = bfile_sync(file);
    if (!synced)
        *error = errno;
    int closed = bfile_close(file);
    if (synced && !closed)
        *error = errno;
    return synced && closed;
}

// Writes the settings into the file at `path` itself: emptied, written, synced. Only for a
// file that no new file can be put beside. When that fails, the old content is written back
// as far as it can be, and the result is 0.
static int save_in_place(const char *path, const Settings *settings, const RecordContext *context)
{
    size_t old_length = 0;
    uint8_t *old = read_whole(path, &old_length);
    BFile *file = bfile_open_default(path, 1);
    if (file == nullptr) {
        int error = errno;
        free(old);
        errno = error;
        return 0;
    }
    int error = 0;
    if (write_whole(file, settings, context, &error)) {
        free(old);
        return SETTINGS_SAVED_IN_PLACE;
    }
    if (old != nullptr)
        write_back(path, old, old_length);
    free(old);
    errno = error != 0 ? error : EIO;
    return 0;
}

// The atomic save: a new file beside `path`, synced, renamed over it.
static int save_replacing(const char *path, const Settings *settings, const RecordContext *context)
{
    // A settings file that its owner made read-only stays as it is.
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0) {
        errno = EACCES;
        return 0;
    }
    char *temp_path = nullptr;
    BFile *file = create_temp_beside(path, &temp_path);
    if (file == nullptr) {
        int error = errno;
        // A folder that takes no new file may still hold a settings file that can be written.
        if ((error == EACCES || error == EPERM) && access(path, W_OK) == 0)
            return save_in_place(path, settings, context);
        errno = error;
        return 0;
    }
    int error = 0;
    int renamed = write_whole(file, settings, context, &error) && rename(temp_path, path) == 0;
    if (!renamed && error == 0)
        error = errno;
    if (!renamed) {
        unlink(temp_path);
        free(temp_path);
        errno = error != 0 ? error : EIO;
        return 0;
    }
    free(temp_path);
    // The folder too, or a crash could bring back the old file.
    small_file_sync_folder_of(path);
    return SETTINGS_SAVED;
}

// Where the symbolic link `path` points, as a path of its own (a relative target is taken from
// the link's folder); null when it cannot be read. The caller frees it.
static char *link_target(const char *path)
{
    char stored[PATH_MAX];
    ssize_t length = readlink(path, stored, sizeof stored - 1);
    if (length < 0)
        return nullptr;
    stored[length] = '\0';
    const char *slash = strrchr(path, '/');
    size_t folder = stored[0] == '/' || slash == nullptr ? 0 : size_t(slash - path) + 1;
    char *target = static_cast<char *>(alloc_or_exit(folder + size_t(length) + 1));
    memcpy(target, path, folder);
    memcpy(target + folder, stored, size_t(length) + 1);
    return target;
}

int settings_save(const char *path, const Settings *settings, const RecordContext *context)
{
    // Without a key the passwords could only be written in the clear.
    if (!record_context_usable(context)) {
        errno = EINVAL;
        return 0;
    }
    struct stat info
    {
    };
    if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode))
        return save_replacing(path, settings, context);
    // A link stays a link: the file it names is the one replaced (made, when it names nothing yet).
    char *target = realpath(path, nullptr);
    if (target == nullptr && errno == ENOENT)
        target = link_target(path);
    if (target == nullptr)
        return SETTINGS_SAVE_FAILED;
    int saved = save_replacing(target, settings, context);
    int error = errno;
    free(target);
    errno = error;
    return saved;
}

// How far the first layout was read.
enum LayoutRead {
    LAYOUT_DAMAGED,      // stopped at damage before the accounts' end
    LAYOUT_NO_LAST_BYTE, // the file ends right after the accounts
    LAYOUT_WHOLE,        // up to and including show_about_at_start
};

// Reads what follows the signature, stopping at the first damage; every value goes into
// `settings` only once it was read whole.
static LayoutRead read_settings(BFile *file, Settings *settings, const RecordContext *context)
{
    int16_t lines_to_show;
    int16_t current_account;
    if (!read_int16(file, &lines_to_show))
        return LAYOUT_DAMAGED;
    settings->lines_to_show = lines_to_show;
    if (!read_int16(file, &current_account))
        return LAYOUT_DAMAGED;
    settings->current_account = current_account;
    if (list_load(settings->accounts, file, context) < 0)
        return LAYOUT_DAMAGED;
    uint8_t show_about;
    // A file without its last byte keeps the value the record had.
    if (bfile_read(file, &show_about, 1) != 1)
        return LAYOUT_NO_LAST_BYTE;
    settings->show_about_at_start = show_about != 0 ? 1 : 0;
    return LAYOUT_WHOLE;
}

SettingsLoad settings_load(const char *path, Settings *settings, const RecordContext *context)
{
    BFile *file = bfile_open_default(path, 0);
    if (file == nullptr)
        return errno == ENOENT || errno == ENOTDIR ? SETTINGS_MISSING : SETTINGS_DAMAGED;
    SettingsLoad result = SETTINGS_DAMAGED;
    if (bfile_check_magic(file, SETTINGS_MAGIC)) {
        LayoutRead layout = read_settings(file, settings, context);
        if (layout == LAYOUT_NO_LAST_BYTE)
            result = SETTINGS_LOADED;
        else if (layout == LAYOUT_WHOLE)
            result = extension_block_read(file, settings) == EXTENSION_DAMAGED ? SETTINGS_DAMAGED
                                                                               : SETTINGS_LOADED;
    }
    bfile_close(file);

    int32_t count = list_count(settings->accounts);
    if (count <= 0 || settings->current_account < 0)
        settings->current_account = 0;
    else if (settings->current_account >= count)
        settings->current_account = static_cast<int16_t>(count - 1);
    return result;
}
