// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the settings file at start-up and writing it later, telling the user what went wrong.
//
// The rule both keep: a settings file the program could not read whole is never written over
// before a copy of it is kept beside it. When no copy can be made, nothing is written over the
// file for the rest of the run, and the user is told so. Every message goes through
// InfoMessage (win/message_box.h), so tests answer them through its seam.
#pragma once

#include <string>

#include "settings/record_file.h"
#include "settings/shared_save.h"

struct Settings;

// What start-up found; kept by the main window for the whole run.
struct SettingsFileState
{
    bool read = false;     // the start-up read has run; nothing is written before it
    bool protect = false;  // not read whole and no copy kept: the file is left as it is
    SettingsReadMark mark; // what was last read from or written to the file
};

// Where a settings file that must be written in place keeps its old bytes meanwhile
// (settings/in_place_recovery.h): settings-in-place.recovery in the state folder
// (app/state_folder.h); empty when there is no usable state folder. Creates nothing.
[[nodiscard]] std::string SettingsRecoveryPath();

// The start-up tidying before the read: removes the temporary files that killed saves left
// beside `path` and beside `recovery` (only the program's own names, of writers that are gone),
// and when `recovery` holds the old bytes of a write in place that may not have ended, puts
// them back into the file. What could not be done is said on standard error.
void TidySettingsAtStart(const std::string &path, const std::string &recovery);

// Reads the file at `path` into `settings` and fills `state`, after TidySettingsAtStart with
// SettingsRecoveryPath. A damaged file is copied first
// (settings_keep_damaged_copy) and the user is told once how many accounts were read and where
// the copy is, or why no copy could be made. Returns true when the Options dialog should open:
// there is no file, or a damaged one gave no account.
bool LoadSettingsAtStart(const std::string &path, Settings *settings, const RecordContext *context,
                         SettingsFileState *state);

// Whether the settings may be written to `path` now. Not before the start-up read (nothing is
// said then: the defaults would replace what the file holds), and never over a protected file
// (the user is told that the settings were not saved).
bool SettingsMayBeSaved(const std::string &path, const SettingsFileState *state);

// Tells the user that saving to `path` failed, with the reason `error` (an errno value).
void TellSaveFailed(const std::string &path, int error);

// settings_save_recoverable with `recovery` (made ready: its folder made; empty: none).
[[nodiscard]] int SaveSettingsRecoverable(const std::string &path, const std::string &recovery,
                                          const Settings *settings, const RecordContext *context);

// The save of a writer that may not be the file's only one: SettingsMayBeSaved, then
// settings_save_shared (settings/shared_save.h) with SettingsRecoveryPath and the state's mark.
// A failure is told (TellSaveFailed); what another writer had changed is said on standard
// error (SharedSaveNotice). result.saved is SETTINGS_SAVE_FAILED when nothing was written.
[[nodiscard]] SharedSaveResult SaveSettingsShared(const std::string &path, const Settings *settings,
                                                  const RecordContext *context,
                                                  SettingsFileState *state);

// What a save found another writer had done to the file, in words for the user; empty when
// the file was as this program had left it.
[[nodiscard]] std::string SharedSaveNotice(const std::string &path, const SharedSaveResult &result);

// SaveSettingsShared, the merge (if any) left aside. True when the settings reached the file.
bool SaveSettingsFile(const std::string &path, const Settings *settings,
                      const RecordContext *context, SettingsFileState *state);
