// The settings file: the one file in which the program keeps everything it remembers.
//
// Layout (little-endian, no padding): the 13-byte signature SETTINGS_MAGIC, lines_to_show and
// current_account (16 bits each), the accounts list (settings/record_file.h), a last byte for
// show_about_at_start, then the extension block with the later fields (settings/
// extension_block.h), which readers of the first layout never reach. A save never rewrites the file
// in place: it writes a new file beside it (mode 0600), puts it on the disk and renames it over the
// old one, so a failed save leaves the old file as it was. Passwords are scrambled with the key of
// the RecordContext the caller passes (record_file.h); nothing here reads program-wide state.
#pragma once

#include "settings/record_file.h"
#include "settings/settings.h"

// The signature at the start of the file: the byte 0x1A and 12 characters, 13 bytes in all.
constexpr char SETTINGS_MAGIC[] = "\x1A"
                                  "WENDRILOXCnf";

// Writes `settings` to `path`. Returns 1 when the whole file reached the disk and replaced the
// old one; 0 when anything failed (the folder cannot be written, the existing file is
// read-only, the disk is full), and then the old file is unchanged and no temporary file is
// left behind. A context without a usable key writes nothing and gives 0.
[[nodiscard]] int settings_save(const char *path, const Settings *settings,
                                const RecordContext *context);

// Reads `path` into `settings`. Returns 0, with `settings` unchanged, when the file cannot be
// opened or does not start with SETTINGS_MAGIC; 1 otherwise. Loaded accounts go to positions
// 0, 1, 2, ... of `accounts`. A damaged file (cut short, a failed read, a negative length or
// count) is read up to the damage: the accounts read whole are kept, the fields not read keep
// their values. current_account ends up inside the list (0 for an empty one). A context
// without a usable key reads no account.
[[nodiscard]] int settings_load(const char *path, Settings *settings, const RecordContext *context);
