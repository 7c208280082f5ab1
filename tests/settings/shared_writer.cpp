// SPDX-License-Identifier: GPL-3.0-or-later
// A second writer of one settings file, for the shared-save tests: reads the file, then adds
// `count` accounts named "<name> <k>", saving after each one, and prints "done".
//
//     settings_shared_writer <path> <name> <count> [program]
//
// With "program" the passwords are scrambled with the program's own key, as its window reads
// them; else with the key of the settings tests.
#include "base/texts.h"
#include "settings/shared_save.h"

#include "save_loop_settings.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5)
        return 2;
    texts_unscramble();
    const RecordContext program{PASSWORD_KEY};
    const RecordContext *context = argc == 5 ? &program : loop_context();
    const char *path = argv[1];
    const int count = atoi(argv[3]);
    Settings *settings = settings_create();
    SettingsReadMark mark;
    if (settings_load_marked(path, settings, context, &mark) == SETTINGS_DAMAGED)
        return 1;
    for (int k = 0; k < count; k++) {
        Account *account = account_create();
        snprintf(account->description, TEXT_CAPACITY, "%s %d", argv[2], k);
        snprintf(account->host, TEXT_CAPACITY, "%s.example.org", argv[2]);
        snprintf(account->user_name, TEXT_CAPACITY, "user%d", k);
        if (list_append(settings->accounts, account) < 0)
            return 1;
        SharedSaveResult saved = settings_save_shared(path, nullptr, settings, context, &mark);
        if (saved.saved == SETTINGS_SAVE_FAILED)
            return 1;
        // Go on from what was written, as the window does.
        if (saved.merged != nullptr) {
            settings_destroy(settings);
            settings = saved.merged;
        }
        free(saved.damaged_copy);
    }
    settings_destroy(settings);
    puts("done");
    return 0;
}
