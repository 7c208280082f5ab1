#include "settings/settings_file.h"

#include "base/alloc.h"
#include "settings/extension_block.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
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

// After the rename, the folder's entry must reach the disk too, or a crash could bring back
// the old file. Best effort: the new file is already complete and in place.
static void sync_folder_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    char *folder = slash == nullptr ? copy_text_or_exit(".", 1)
                   : slash == path  ? copy_text_or_exit("/", 1)
                                    : copy_text_or_exit(path, static_cast<size_t>(slash - path));
    int handle = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        fsync(handle);
        close(handle);
    }
    free(folder);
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

int settings_save(const char *path, const Settings *settings, const RecordContext *context)
{
    // Without a key the passwords could only be written in the clear.
    if (!record_context_usable(context))
        return 0;
    // A settings file that its owner made read-only stays as it is.
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0)
        return 0;

    char *temp_path = nullptr;
    BFile *file = create_temp_beside(path, &temp_path);
    if (file == nullptr)
        return 0;
    write_settings(file, settings, context);
    int synced = bfile_sync(file);
    int closed = bfile_close(file);
    if (!synced || !closed || rename(temp_path, path) != 0) {
        unlink(temp_path);
        free(temp_path);
        return 0;
    }
    free(temp_path);
    sync_folder_of(path);
    return 1;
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

int settings_load(const char *path, Settings *settings, const RecordContext *context)
{
    BFile *file = bfile_open_default(path, 0);
    if (file == nullptr)
        return 0;
    if (!bfile_check_magic(file, SETTINGS_MAGIC)) {
        bfile_close(file);
        return 0;
    }
    if (read_settings(file, settings, context) == LAYOUT_WHOLE)
        (void)extension_block_read(file, settings);
    bfile_close(file);

    int32_t count = list_count(settings->accounts);
    if (count <= 0 || settings->current_account < 0)
        settings->current_account = 0;
    else if (settings->current_account >= count)
        settings->current_account = static_cast<int16_t>(count - 1);
    return 1;
}
