// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: the one file in which the program keeps everything it remembers.
//
// Layout (little-endian, no padding): the 13-byte signature SETTINGS_MAGIC, lines_to_show and
// current_account (16 bits each), the accounts list (settings/record_file.h), a last byte for
// show_about_at_start, then the extension block with the later fields
// (settings/extension_block.h), which readers of the first layout never reach. Passwords are
// scrambled with the key of the RecordContext the caller passes (record_file.h); nothing here
// reads program-wide state.
#pragma once

#include "settings/record_file.h"
#include "settings/settings.h"

// The signature at the start of the file: the byte 0x1A and 12 characters, 13 bytes in all.
constexpr char SETTINGS_MAGIC[] = "\x1A"
                                  "WENDRILOXCnf";

// The infix of a save's new file: `path` + SETTINGS_TEMP_INFIX + "<pid>-<counter>-<ns>".
constexpr char SETTINGS_TEMP_INFIX[] = ".tmp-";

// What settings_save did: 0 when it failed, else how the file was written.
enum SettingsSave {
    SETTINGS_SAVE_FAILED = 0,
    SETTINGS_SAVED = 1,          // a new file beside the old one, renamed over it
    SETTINGS_SAVED_IN_PLACE = 2, // the old file itself, emptied and written again
};

// Writes `settings` to `path` and returns a SettingsSave. The normal save writes a new file
// beside `path`, puts it on the disk and renames it over the old one, so that a failed save
// leaves the old file as it was and no temporary file behind (a kill leaves one:
// settings_remove_leftovers). When no file can be made in the folder (it is not writable) but
// the settings file itself is writable, and `recovery_path` is not null, that file is written
// in place instead: its old bytes are first kept at `recovery_path` (settings/
// in_place_recovery.h), then it is emptied, written and synced, and the copy removed; when the
// write fails the old bytes are written back. A `path` that is a symbolic link stays a link: the
// file it names is the one replaced (a link that names nothing yet gets its file made through
// it). A failed save gives 0 with errno saying why: the existing file is read-only (EACCES), the
// folder cannot be written and holds no writable file or there is no recovery path (EACCES),
// the disk is full or refuses the sync, or the context has no usable key (EINVAL; nothing is
// written then).
[[nodiscard]] int settings_save_recoverable(const char *path, const char *recovery_path,
                                            const Settings *settings, const RecordContext *context);

// settings_save_recoverable without a recovery path: never written in place.
[[nodiscard]] int settings_save(const char *path, const Settings *settings,
                                const RecordContext *context);

// Tests: from now on (`closed` not 0) every folder is taken as one that takes no new file, as
// a folder the user may not write is; root may write in any folder.
void settings_save_take_folders_as_closed(int closed);

// The start-up tidying: removes the temporary files that killed saves left beside `path` (and
// beside the file a link at `path` names), only those of exactly the save's naming whose writer
// no longer runs. Returns how many were removed, -1 when the folder could not be read.
[[nodiscard]] int settings_remove_leftovers(const char *path);

// What settings_load found.
enum SettingsLoad {
    SETTINGS_MISSING = 0, // nothing at `path`: the settings keep their values
    SETTINGS_LOADED = 1,  // read whole (a file that ends right after its accounts, or without
                          // the extension block, counts as whole)
    SETTINGS_DAMAGED = 2, // something is there that was not read whole: it cannot be read,
                          // has another signature (nothing taken), stops at damage in the
                          // first layout, or its extension block is damaged
};

// Reads `path` into `settings` and returns a SettingsLoad. Loaded accounts go to positions 0,
// 1, 2, ... of `accounts`. A damaged file is read up to the damage: the accounts read whole are
// kept and the fields not read keep their values (a file with another signature changes
// nothing; a damaged extension block leaves its fields at their values, the accounts whole).
// current_account ends up inside the list (0 for an empty one). A context without a usable
// key reads no account.
[[nodiscard]] SettingsLoad settings_load(const char *path, Settings *settings,
                                         const RecordContext *context);
