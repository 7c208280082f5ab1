// SPDX-License-Identifier: GPL-3.0-or-later
// Settings built in memory for the settings-file tests, and comparisons of what was loaded.
#pragma once

#include "base/texts.h"
#include "settings/record_file.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The build's default password key; the golden file was scrambled with it.
constexpr const char *DEFAULT_PASSWORD_KEY = "Qm4uS7dO6iGd5CmG2c";

// The program's own key, as the program hands it to the settings file (texts_unscramble must
// have run).
inline const RecordContext *program_context()
{
    // Built on the first call and kept until the program ends, so callers share one context and
    // never release it.
    static const RecordContext context{PASSWORD_KEY};
    return &context;
}

// The six fields of an account in the order the file stores them. Tests fill it by position in
// braces, so changing the order here changes what those lists mean.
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
    // The values cover the edges: a tag with all bits set, a negative port, a byte above 127,
    // quotes, empty texts, and a 34-character password against a default key of 18, so scrambling
    // must go on past the key's end. Each call returns a new vector, so a reference to one of its
    // elements must not be kept after the statement.
    return {
        {0x1234, "Home", "pop.example.org", 110, "anna", "s3cret!"},
        {0xFFFF, "Caf\xE9 \"work\"", "127.0.0.1", -1, "b.smith@example.com",
         "a password longer than the key, 34"},
        {0, "", "", 995, "", ""},
    };
}

// The texts are copied without a length check, so each must fit its field in Account. The caller
// gets the new account; make_golden_settings puts it in the settings' list, and the tests then
// release only the settings.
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
    // Valid because the list below gets three accounts. The loader clamps this index, so with
    // fewer than two accounts a saved 1 would come back as 0.
    settings->current_account = 1;
    settings->show_about_at_start = 0;
    for (const AccountValues &values : golden_accounts())
        list_append(settings->accounts, make_account(values));
    return settings;
}

// The offset just past each golden account record in a file of the golden settings.
inline std::vector<size_t> golden_record_ends()
{
    // Starts at 13 + 2 + 2 + 2 = 19 and gives 61, 146 and 158 for the golden accounts. The test
    // that cuts files and the one that damages them take their positions from here.
    std::vector<size_t> ends;
    size_t offset = 19; // signature, two numbers, the count
    for (const AccountValues &a : golden_accounts()) {
        // The 12 is two bytes each for the tag, the port and the four text lengths. The plain
        // password's size can be used because scrambling keeps the length: "Home" with its 4 + 15
        // + 4 + 7 text bytes gives 42.
        offset +=
            12 + a.description.size() + a.host.size() + a.user_name.size() + a.password.size();
        ends.push_back(offset);
    }
    return ends;
}

inline void expect_account(const Account *account, const AccountValues &values,
                           const std::string &where)
{
    // Stops before the null pointer is used. It leaves only this helper, so the calling test goes
    // on; the other checks are not fatal and report all differing fields at once.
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
    // The list hands back an untyped pointer, so the cast relies on accounts being all that is put
    // in it. The index is not checked here.
    return static_cast<const Account *>(list_get(settings->accounts, index));
}

// The fields the extension block keeps.
struct AccountExtension
{
    uint8_t security;
    std::string fingerprint;
    uint8_t pipelining;
    int32_t check_minutes;
    uint8_t password_in_keyring;
    uint8_t auth_method = AUTH_AUTOMATIC;
    std::string password_command = std::string();
    std::string new_mail_command = std::string();
    std::string mail_program = std::string();
};

// One AccountExtension for each account, in list order. notification_sound stands after the
// accounts and has a default, so lists that end with the accounts leave it at 1.
struct ExtensionValues
{
    int32_t connect_timeout;
    int32_t server_timeout;
    uint8_t close_to_tray;
    uint8_t start_hidden;
    uint8_t start_at_login;
    std::vector<AccountExtension> accounts;
    uint8_t notification_sound = 1;
};

// What settings_create and account_create give, for `accounts` accounts.
inline ExtensionValues default_extension(size_t accounts)
{
    // The braces set pipelining to 1 and check_minutes and password_in_keyring to 0; the remaining
    // fields take their own defaults. For default_extension(2) the vector holds two such entries,
    // and notification_sound stays 1.
    return {DEFAULT_CONNECT_TIMEOUT_SECONDS,
            DEFAULT_SERVER_TIMEOUT_SECONDS,
            0,
            0,
            0,
            std::vector<AccountExtension>(accounts, {SECURITY_NONE, "", 1, 0, 0})};
}

// The block of tests/data/settings/golden-block.cfg (see make_golden.py there).
inline ExtensionValues golden_extension()
{
    // Three entries to match the three golden accounts. Together they use each of the three
    // security values, and flags such as pipelining and password_in_keyring appear both set and
    // clear, so a field read from the wrong account is likely to show.
    return {
        20,
        90,
        1,
        0,
        1,
        {{SECURITY_TLS, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 1, 15,
          0, AUTH_SCRAM_SHA_256, "pass show mail/home", "notify-me --count 'new mail'",
          "https://mail.example.test/inbox"},
         {SECURITY_STARTTLS, "", 0, 0, 1, AUTH_AUTOMATIC},
         {SECURITY_NONE, "", 1, 1440, 0, AUTH_APOP, "", "", "thunderbird"}},
        0};
}

// Changes only the extension fields and leaves those of the first layout alone. The accounts must
// already be in the list, at least as many as `values` has, because the pointers are used
// unchecked; further accounts are not touched.
inline void set_extension(Settings *settings, const ExtensionValues &values)
{
    settings->connect_timeout_seconds = values.connect_timeout;
    settings->server_timeout_seconds = values.server_timeout;
    settings->close_to_tray = values.close_to_tray;
    settings->start_hidden = values.start_hidden;
    settings->start_at_login = values.start_at_login;
    settings->notification_sound = values.notification_sound;
    for (size_t i = 0; i < values.accounts.size(); i++) {
        auto *account = static_cast<Account *>(list_get(settings->accounts, int32_t(i)));
        const AccountExtension &a = values.accounts[i];
        account->security = a.security;
        // snprintf cuts a text that is too long and always ends it with a zero. The "%s" keeps a
        // percent sign in the text from being taken as a format. A text cut here would no longer
        // equal its source in expect_extension.
        snprintf(account->trusted_fingerprint, FINGERPRINT_TEXT_SIZE, "%s", a.fingerprint.c_str());
        account->pipelining = a.pipelining;
        account->check_minutes = a.check_minutes;
        account->password_in_keyring = a.password_in_keyring;
        account->auth_method = a.auth_method;
        snprintf(account->password_command, PASSWORD_COMMAND_SIZE, "%s",
                 a.password_command.c_str());
        snprintf(account->new_mail_command, COMMAND_TEXT_SIZE, "%s", a.new_mail_command.c_str());
        snprintf(account->mail_program, COMMAND_TEXT_SIZE, "%s", a.mail_program.c_str());
    }
}

inline void expect_extension(const Settings *settings, const ExtensionValues &values,
                             const std::string &where)
{
    EXPECT_EQ(settings->connect_timeout_seconds, values.connect_timeout) << where;
    EXPECT_EQ(settings->server_timeout_seconds, values.server_timeout) << where;
    EXPECT_EQ(settings->close_to_tray, values.close_to_tray) << where;
    EXPECT_EQ(settings->start_hidden, values.start_hidden) << where;
    EXPECT_EQ(settings->start_at_login, values.start_at_login) << where;
    EXPECT_EQ(settings->notification_sound, values.notification_sound) << where;
    // Fatal, because the loop uses each account without a null check. It also catches surplus
    // accounts, which the loop would not look at.
    ASSERT_EQ(size_t(list_count(settings->accounts)), values.accounts.size()) << where;
    for (size_t i = 0; i < values.accounts.size(); i++) {
        const Account *account = account_at(settings, int32_t(i));
        const AccountExtension &a = values.accounts[i];
        // Adds the account's index to the message, since the same checks run for each account.
        const std::string at = where + ", account " + std::to_string(i);
        EXPECT_EQ(account->security, a.security) << at;
        EXPECT_EQ(account->trusted_fingerprint, a.fingerprint) << at;
        EXPECT_EQ(account->pipelining, a.pipelining) << at;
        EXPECT_EQ(account->check_minutes, a.check_minutes) << at;
        EXPECT_EQ(account->password_in_keyring, a.password_in_keyring) << at;
        EXPECT_EQ(account->auth_method, a.auth_method) << at;
        EXPECT_EQ(std::string(account->password_command), a.password_command) << at;
        EXPECT_EQ(account->new_mail_command, a.new_mail_command) << at;
        EXPECT_EQ(account->mail_program, a.mail_program) << at;
    }
}

// Every account of the golden settings, with all six fields of the first layout.
inline void expect_golden_accounts(const Settings *settings, const std::string &where)
{
    // Stops before indexes 0 to 2 are read from a shorter list. Only the accounts are compared
    // here; the settings' own numbers are left to the caller.
    ASSERT_EQ(list_count(settings->accounts), 3) << where;
    for (int i = 0; i < 3; i++)
        expect_account(account_at(settings, i), golden_accounts()[i],
                       where + ", account " + std::to_string(i));
}
