// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_file.h"

#include "base/alloc.h"
#include "base/leftover_files.h"
#include "base/small_file.h"
#include "settings/extension_block.h"
#include "settings/in_place_recovery.h"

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

// The numbers after SETTINGS_TEMP_INFIX in a temporary file's name.
constexpr int TEMP_NAME_FIELDS = 3;

// Tests: no folder takes a new file (settings_save_take_folders_as_closed).
static bool FoldersClosed = false;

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
        snprintf(name, room, "%s%s%ld-%u-%ld", path, SETTINGS_TEMP_INFIX,
                 static_cast<long>(getpid()), counter++, static_cast<long>(now.tv_nsec));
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
// file that no new file can be put beside, and only once its old bytes are kept at
// `recovery_path` (recovery_restore puts them back when the write is cut short by a kill).
// When the write fails, the old bytes are written back at once.
static int save_in_place(const char *path, const char *recovery_path, const Settings *settings,
                         const RecordContext *context)
{
    if (recovery_path == nullptr) {
        errno = EACCES; // nowhere to keep the old bytes: the folder's refusal stands
        return 0;
    }
    size_t old_length = 0;
    uint8_t *old = small_file_read(path, RECOVERY_MAX_BYTES, &old_length);
    if (old == nullptr)
        return 0;
    if (!recovery_keep(recovery_path, path, old, old_length)) {
        int error = errno;
        free(old);
        errno = error;
        return 0;
    }
    BFile *file = bfile_open_default(path, 1);
    int error = errno;
    if (file != nullptr && write_whole(file, settings, context, &error)) {
        free(old);
        recovery_drop(recovery_path);
        return SETTINGS_SAVED_IN_PLACE;
    }
    // Put back now; when even that fails, the copy stays for the next start.
    if (small_file_write_in_place(path, old, old_length))
        recovery_drop(recovery_path);
    free(old);
    errno = error != 0 ? error : EIO;
    return 0;
}

// The atomic save: a new file beside `path`, synced, renamed over it.
static int save_replacing(const char *path, const char *recovery_path, const Settings *settings,
                          const RecordContext *context)
{
    // A settings file that its owner made read-only stays as it is.
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0) {
        errno = EACCES;
        return 0;
    }
    char *temp_path = nullptr;
    BFile *file = FoldersClosed ? nullptr : create_temp_beside(path, &temp_path);
    if (file == nullptr) {
        if (FoldersClosed)
            errno = EACCES;
        int error = errno;
        // A folder that takes no new file may still hold a settings file that can be written.
        if ((error == EACCES || error == EPERM) && access(path, W_OK) == 0)
            return save_in_place(path, recovery_path, settings, context);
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

void settings_save_take_folders_as_closed(int closed)
{
    FoldersClosed = closed != 0;
}

int settings_save(const char *path, const Settings *settings, const RecordContext *context)
{
    return settings_save_recoverable(path, nullptr, settings, context);
}

int settings_save_recoverable(const char *path, const char *recovery_path, const Settings *settings,
                              const RecordContext *context)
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
        return save_replacing(path, recovery_path, settings, context);
    // A link stays a link: the file it names is the one replaced (made, when it names nothing yet).
    char *target = realpath(path, nullptr);
    if (target == nullptr && errno == ENOENT)
        target = link_target(path);
    if (target == nullptr)
        return SETTINGS_SAVE_FAILED;
    int saved = save_replacing(target, recovery_path, settings, context);
    int error = errno;
    free(target);
    errno = error;
    return saved;
}

int settings_remove_leftovers(const char *path)
{
    int removed = remove_leftover_files(path, SETTINGS_TEMP_INFIX, TEMP_NAME_FIELDS);
    // The temporary files of a link's file are made beside that file.
    char *target = realpath(path, nullptr);
    if (target != nullptr && strcmp(target, path) != 0) {
        int beside_target = remove_leftover_files(target, SETTINGS_TEMP_INFIX, TEMP_NAME_FIELDS);
        if (beside_target > 0)
            removed = removed > 0 ? removed + beside_target : beside_target;
    }
    free(target);
    return removed;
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
