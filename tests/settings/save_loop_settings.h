// SPDX-License-Identifier: GPL-3.0-or-later
// The two sets of settings that the save_loop helper writes by turns, for it and its test.
#pragma once

#include "settings/record_file.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstring>

// Saves before the helper ends by itself; a test kills it long before.
constexpr long SAVE_LOOP_ROUNDS = 2000000;

inline const RecordContext *loop_context()
{
    static const RecordContext context{"a key of the kill tests"};
    return &context;
}

// Set 0 has 3 accounts, set 1 has 40 (a file many times larger, so a kill can cut it).
inline Settings *make_loop_settings(int which)
{
    Settings *settings = settings_create();
    settings->lines_to_show = int16_t(which == 0 ? 100 : 200);
    const int accounts = which == 0 ? 3 : 40;
    for (int i = 0; i < accounts; i++) {
        Account *account = account_create();
        snprintf(account->description, TEXT_CAPACITY, "set %d account %d", which, i);
        snprintf(account->host, TEXT_CAPACITY, "pop%d.example.org", i);
        snprintf(account->user_name, TEXT_CAPACITY, "user%d", i);
        snprintf(account->password, TEXT_CAPACITY, "secret %d of set %d", i, which);
        account->port = 110;
        list_append(settings->accounts, account);
    }
    return settings;
}
