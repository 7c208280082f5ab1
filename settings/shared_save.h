// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a settings file that another writer may have changed since it was read.
//
// Every writer takes the file's write lock for the read at start and for each save: an flock on
// the file the path names (on its folder while there is none), taken again when a save renamed
// a new file over the one locked meanwhile, so no lock file is left anywhere. Readers such as
// varnok-list take no lock. The read remembers the file's bytes (length and CRC-32) and the
// settings it held. A save that finds other bytes in the file than those last read or written
// reads them, merges them with its own (settings/settings_merge.h) and writes the merge: no
// writer's change is lost without a word. A file found damaged then is copied aside first
// (settings/damaged_copy.h) and ours written; a file found removed is written anew.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/record_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_merge.h"

// What this writer last read from or wrote to the file.
struct SettingsReadMark
{
    bool present = false; // the file existed
    size_t length = 0;
    uint32_t crc = 0;
    Settings *base = nullptr; // the settings it held (owned)

    SettingsReadMark() = default;
    SettingsReadMark(const SettingsReadMark &) = delete;
    SettingsReadMark &operator=(const SettingsReadMark &) = delete;
    ~SettingsReadMark()
    {
        settings_destroy(base);
    }
};

void settings_mark_clear(SettingsReadMark *mark);

// How long a writer waits for another one's lock.
constexpr int SETTINGS_LOCK_WAIT_MS = 10000;

// Takes the write lock of the settings file at `path`, waiting up to `wait_ms`. The lock's
// handle (to settings_unlock), or -1 with errno set (EWOULDBLOCK: another writer kept it).
[[nodiscard]] int settings_lock(const char *path, int wait_ms);
void settings_unlock(int handle);

// settings_load under the lock, remembering in `mark` what was read.
[[nodiscard]] SettingsLoad settings_load_marked(const char *path, Settings *settings,
                                                const RecordContext *context,
                                                SettingsReadMark *mark);

// What settings_save_shared found in the file.
enum SharedSaveFound {
    SHARED_FILE_AS_READ = 0, // unchanged since the mark: ours written
    SHARED_FILE_MERGED = 1,  // changed: merged, `*merged` holds what was written
    SHARED_FILE_DAMAGED = 2, // changed and damaged: copied aside (`*damaged_copy`), ours written
    SHARED_FILE_REMOVED = 3, // gone: ours written
};

struct SharedSaveResult
{
    int saved = SETTINGS_SAVE_FAILED; // a SettingsSave
    int found = SHARED_FILE_AS_READ;  // a SharedSaveFound
    SettingsMergeReport merge{};
    Settings *merged = nullptr;   // SHARED_FILE_MERGED: the caller destroys it
    char *damaged_copy = nullptr; // SHARED_FILE_DAMAGED: the copy's path, or null when none
                                  // could be made (nothing written then); the caller frees it
};

// Writes `ours` (or its merge with what the file holds now, see above) to `path` with
// settings_save_recoverable under the lock, and moves `mark` to what was written. A lock that
// cannot be had in SETTINGS_LOCK_WAIT_MS fails the save (errno EWOULDBLOCK).
[[nodiscard]] SharedSaveResult settings_save_shared(const char *path, const char *recovery_path,
                                                    const Settings *ours,
                                                    const RecordContext *context,
                                                    SettingsReadMark *mark);
