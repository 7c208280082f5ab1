// SPDX-License-Identifier: GPL-3.0-or-later
// A helper of the settings tests: saves two sets of settings by turns, as fast as it can, until
// it is killed. Writes "ready" to standard output once the first save is done.
//
// save_loop <settings file> <recovery copy> rename|in-place
#include "settings/settings_file.h"

#include "save_loop_settings.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    if (strcmp(argv[3], "in-place") == 0)
        settings_save_take_folders_as_closed(1);
    Settings *sets[2] = {make_loop_settings(0), make_loop_settings(1)};
    for (long round = 0; round < SAVE_LOOP_ROUNDS; round++) {
        if (!settings_save_recoverable(argv[1], argv[2], sets[round % 2], loop_context()))
            return 1;
        if (round == 0) {
            fputs("ready\n", stdout);
            fflush(stdout);
        }
    }
    return 0;
}
