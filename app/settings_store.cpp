// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/item_list.h"
#include "base/leftover_files.h"
#include "base/small_file.h"
#include "base/texts.h"
#include "settings/damaged_copy.h"
#include "settings/in_place_recovery.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/state_folder.h"
#include "win/message_box.h"

// The recovery copy's name in the state folder.
constexpr char RECOVERY_FILE_NAME[] = "settings-in-place.recovery";

// An empty folder is passed on as it is: joined with "/" and the name, it would point into the
// root folder. The callers take an empty result as "no recovery copy".
std::string SettingsRecoveryPath()
{
    const std::string folder = StateFolderPath();
    return folder.empty() ? folder : folder + "/" + RECOVERY_FILE_NAME;
}

// Has to run before the settings are read, since the restore may change what the file holds.
// Nothing is returned: a failure is printed and the start goes on.
void TidySettingsAtStart(const std::string &path, const std::string &recovery)
{
    // ENOENT stays quiet: a path that is not there yet has no leftovers to report.
    if (settings_remove_leftovers(path.c_str()) < 0 && errno != ENOENT)
        fprintf(stderr, "varnok-checker: %s: temporary files of earlier saves not looked for: %s\n",
                path.c_str(), strerror(errno));
    if (recovery.empty())
        return;
    (void)remove_leftover_files(recovery.c_str(), SMALL_FILE_NEW_INFIX, 1);
    switch (recovery_restore(recovery.c_str(), path.c_str())) {
    case RECOVERY_NONE:
        break;
    case RECOVERY_RESTORED:
        fprintf(stderr,
                "varnok-checker: the last save of %s was cut short: the settings it replaced "
                "are back.\n",
                path.c_str());
        break;
    case RECOVERY_FAILED:
        fprintf(stderr, "varnok-checker: %s could not be restored from %s: %s\n", path.c_str(),
                recovery.c_str(), strerror(errno));
        break;
    case RECOVERY_DAMAGED:
        fprintf(stderr, "varnok-checker: %s is damaged and was not used; it is left there.\n",
                recovery.c_str());
        break;
    }
}

int SaveSettingsRecoverable(const std::string &path, const std::string &recovery,
                            const Settings *settings, const RecordContext *context)
{
    // Cuts the file name off, so "/a/b/x.recovery" gives "/a/b". The path must therefore hold a
    // "/", as those from SettingsRecoveryPath do.
    if (!recovery.empty())
        (void)MakeStateFolder(recovery.substr(0, recovery.rfind('/'))); // else in place fails
    return settings_save_recoverable(path.c_str(), recovery.empty() ? nullptr : recovery.c_str(),
                                     settings, context);
}

// Tidies, reads, and only for a damaged file goes on to keep a copy. What it leaves in `state`
// decides whether later saves may run.
bool LoadSettingsAtStart(const std::string &path, Settings *settings, const RecordContext *context,
                         SettingsFileState *state)
{
    TidySettingsAtStart(path, SettingsRecoveryPath());
    SettingsLoad found = settings_load_marked(path.c_str(), settings, context, &state->mark);
    // Set whatever the read found, a missing file included; otherwise a first run could never save
    // its settings.
    state->read = true;
    if (found != SETTINGS_DAMAGED)
        return found == SETTINGS_MISSING;

    const int accounts = int(list_count(settings->accounts));
    // The copy's path is heap memory that is freed here once shown. On null, errno still holds the
    // reason for the message below.
    char *copy = settings_keep_damaged_copy(path.c_str(), time(nullptr));
    if (copy != nullptr) {
        InfoMessage(ProgramTitle,
                    "The settings file %s could not be read whole: %d account(s) could be read "
                    "from it.\n\nA copy of the file as it was found is kept at\n%s",
                    path.c_str(), accounts, copy);
        free(copy);
    } else {
        // From here on SettingsMayBeSaved refuses each save that goes through it; nothing in these
        // functions sets the flag back.
        state->protect = true;
        InfoMessage(ProgramTitle,
                    "The settings file %s could not be read whole: %d account(s) could be read "
                    "from it.\n\nNo copy of it could be kept (%s), so the program will not write "
                    "over it: changes made now are not saved.",
                    path.c_str(), accounts, strerror(errno));
    }
    // A damaged file that still gave 3 accounts returns false, one that gave none returns true.
    return accounts == 0;
}

bool SettingsMayBeSaved(const std::string &path, const SettingsFileState *state)
{
    if (!state->read)
        return false;
    if (state->protect) {
        InfoMessage(ProgramTitle,
                    "The settings were not saved: %s could not be read whole at start-up and no "
                    "copy of it could be kept, so it is left as it is.",
                    path.c_str());
        return false;
    }
    return true;
}

// Takes the error as a parameter because calls made between the failure and this message may
// overwrite errno.
void TellSaveFailed(const std::string &path, int error)
{
    InfoMessage(ProgramTitle, "The settings could not be saved to %s: %s.", path.c_str(),
                strerror(error));
}

// Checks permission, saves, then reports. The merged settings and the damaged copy's path inside
// the result belong to the caller, who releases them as SaveSettingsFile does.
SharedSaveResult SaveSettingsShared(const std::string &path, const Settings *settings,
                                    const RecordContext *context, SettingsFileState *state)
{
    SharedSaveResult result;
    // A refused save returns the result as it was built, so its default state has to mean "not
    // saved".
    if (!SettingsMayBeSaved(path, state))
        return result;
    const std::string recovery = SettingsRecoveryPath();
    if (!recovery.empty())
        (void)MakeStateFolder(recovery.substr(0, recovery.rfind('/')));
    result = settings_save_shared(path.c_str(), recovery.empty() ? nullptr : recovery.c_str(),
                                  settings, context, &state->mark);
    // Taken straight after the save, before the message and string calls below can change errno.
    const int error = errno;
    if (result.saved == SETTINGS_SAVE_FAILED) {
        // A damaged file gets its own message, as the error then tells why no copy was kept. In
        // the other cases EWOULDBLOCK is shown as EBUSY, whose text tells the user that something
        // is busy.
        if (result.found == SHARED_FILE_DAMAGED)
            InfoMessage(ProgramTitle,
                        "The settings were not saved: %s was changed by another program and "
                        "cannot be read whole now, and no copy of it could be kept (%s).",
                        path.c_str(), strerror(error));
        else
            TellSaveFailed(path, error == EWOULDBLOCK ? EBUSY : error);
        return result;
    }
    // Asked for only after a successful save, since the notice for a damaged file says that the
    // settings were written.
    const std::string notice = SharedSaveNotice(path, result);
    if (!notice.empty())
        fprintf(stderr, "varnok-checker: %s\n", notice.c_str());
    return result;
}

// Builds its text from the result alone and changes nothing, so it must be called before the
// result's damaged copy path is freed.
std::string SharedSaveNotice(const std::string &path, const SharedSaveResult &result)
{
    char text[1024];
    switch (result.found) {
    case SHARED_FILE_MERGED: {
        const SettingsMergeReport &merge = result.merge;
        int written =
            snprintf(text, sizeof text,
                     "%s was changed by another program since it was read: its changes "
                     "are kept with yours (%d account(s) added, %d changed, %d removed)",
                     path.c_str(), merge.theirs_added, merge.theirs_changed, merge.theirs_removed);
        // snprintf returns the length it wanted, not what fitted. With 150 written, the addition
        // starts at text + 150 with 874 bytes left; with 1024 or more, the text was cut and there
        // is no room to add. A negative return is ruled out before the cast to size_t.
        if (merge.both_changed > 0 && written > 0 && size_t(written) < sizeof text)
            snprintf(text + written, sizeof text - size_t(written),
                     "; %d setting(s) both of you changed keep your value", merge.both_changed);
        // The full stop is added outside the buffer, so it follows either ending and survives a
        // cut.
        return std::string(text) + ".";
    }
    case SHARED_FILE_DAMAGED:
        snprintf(text, sizeof text,
                 "%s was changed by another program and cannot be read whole: it is kept as %s "
                 "and your settings were written",
                 path.c_str(), result.damaged_copy != nullptr ? result.damaged_copy : "");
        return std::string(text) + ".";
    case SHARED_FILE_REMOVED:
        return path + " had been removed by another program: your settings were written anew.";
    default:
        return std::string();
    }
}

// Releases the merged settings unused, so `settings` in memory does not gain the other program's
// changes. A caller that wants them calls SaveSettingsShared and takes over result.merged.
bool SaveSettingsFile(const std::string &path, const Settings *settings,
                      const RecordContext *context, SettingsFileState *state)
{
    SharedSaveResult result = SaveSettingsShared(path, settings, context, state);
    settings_destroy(result.merged);
    free(result.damaged_copy);
    return result.saved != SETTINGS_SAVE_FAILED;
}
