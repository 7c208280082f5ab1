// Settings built in memory for the settings-file tests, and comparisons of what was loaded.
#pragma once

#include "base/texts.h"
#include "settings/record_file.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The build's default password key; the golden file was scrambled with it.
constexpr const char *DEFAULT_PASSWORD_KEY = "Qm7vR2xK9pLw4TzN8s";

// The program's own key, as the program hands it to the settings file (texts_unscramble must
// have run).
inline const RecordContext *program_context()
{
    static const RecordContext context{PASSWORD_KEY};
    return &context;
}

struct AccountValues
{
    uint16_t tag;
    std::string description;
    std::string host;
    int16_t port;
    std::string user_name;
    std::string password;
};

// The accounts of tests/data/settings/golden.cfg (see make_golden.py there).
inline std::vector<AccountValues> golden_accounts()
{
    return {
        {0x1234, "Home", "pop.example.org", 110, "anna", "s3cret!"},
        {0xFFFF, "Caf\xE9 \"work\"", "127.0.0.1", -1, "b.smith@example.com",
         "a password longer than the key, 34"},
        {0, "", "", 995, "", ""},
    };
}

inline Account *make_account(const AccountValues &values)
{
    Account *account = account_create();
    account->tag = values.tag;
    strcpy(account->description, values.description.c_str());
    strcpy(account->host, values.host.c_str());
    account->port = values.port;
    strcpy(account->user_name, values.user_name.c_str());
    strcpy(account->password, values.password.c_str());
    return account;
}

// lines_to_show 300, current_account 1, the golden accounts, show_about_at_start 0.
inline Settings *make_golden_settings()
{
    Settings *settings = settings_create();
    settings->lines_to_show = 300;
    settings->current_account = 1;
    settings->show_about_at_start = 0;
    for (const AccountValues &values : golden_accounts())
        list_append(settings->accounts, make_account(values));
    return settings;
}

// The offset just past each golden account record in a file of the golden settings.
inline std::vector<size_t> golden_record_ends()
{
    std::vector<size_t> ends;
    size_t offset = 19; // signature, two numbers, the count
    for (const AccountValues &a : golden_accounts()) {
        offset +=
            12 + a.description.size() + a.host.size() + a.user_name.size() + a.password.size();
        ends.push_back(offset);
    }
    return ends;
}

inline void expect_account(const Account *account, const AccountValues &values,
                           const std::string &where)
{
    ASSERT_NE(account, nullptr) << where;
    EXPECT_EQ(account->tag, values.tag) << where;
    EXPECT_EQ(account->description, values.description) << where;
    EXPECT_EQ(account->host, values.host) << where;
    EXPECT_EQ(account->port, values.port) << where;
    EXPECT_EQ(account->user_name, values.user_name) << where;
    EXPECT_EQ(account->password, values.password) << where;
}

inline const Account *account_at(const Settings *settings, int32_t index)
{
    return static_cast<const Account *>(list_get(settings->accounts, index));
}
