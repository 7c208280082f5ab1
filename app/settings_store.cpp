#include "app/settings_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/item_list.h"
#include "base/texts.h"
#include "settings/damaged_copy.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "win/message_box.h"

bool LoadSettingsAtStart(const std::string &path, Settings *settings, const RecordContext *context,
                         SettingsFileState *state)
{
    SettingsLoad found = settings_load(path.c_str(), settings, context);
    state->read = true;
    if (found != SETTINGS_DAMAGED)
        return found == SETTINGS_MISSING;

    const int accounts = int(list_count(settings->accounts));
    char *copy = settings_keep_damaged_copy(path.c_str(), time(nullptr));
    if (copy != nullptr) {
        InfoMessage(ProgramTitle,
                    "The settings file %s could not be read whole: %d account(s) could be read "
                    "from it.\n\nA copy of the file as it was found is kept at\n%s",
                    path.c_str(), accounts, copy);
        free(copy);
    } else {
        state->protect = true;
        InfoMessage(ProgramTitle,
                    "The settings file %s could not be read whole: %d account(s) could be read "
                    "from it.\n\nNo copy of it could be kept (%s), so the program will not write "
                    "over it: changes made now are not saved.",
                    path.c_str(), accounts, strerror(errno));
    }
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

void TellSaveFailed(const std::string &path, int error)
{
    InfoMessage(ProgramTitle, "The settings could not be saved to %s: %s.", path.c_str(),
                strerror(error));
}

bool SaveSettingsFile(const std::string &path, const Settings *settings,
                      const RecordContext *context, const SettingsFileState *state)
{
    if (!SettingsMayBeSaved(path, state))
        return false;
    if (settings_save(path.c_str(), settings, context) != SETTINGS_SAVE_FAILED)
        return true;
    TellSaveFailed(path, errno);
    return false;
}
