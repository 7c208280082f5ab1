// SPDX-License-Identifier: GPL-3.0-or-later
// An IMAP account's fields in the settings file: kept across a save and a load, and a POP3
// account's entry written as it was before they existed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/settings/settings_fixture.h"
#include "tests/settings/temp_folder.h"

namespace {

// Sets only what the tests need, so protocol, folder and deletion choice stay as account_create
// left them. strcpy does not check lengths: the name must fit the description field.
Account *new_account(const char *name)
{
    Account *account = account_create();
    strcpy(account->description, name);
    strcpy(account->host, "mail.example.org");
    strcpy(account->user_name, "alice");
    return account;
}

// Saves over whatever is at the path and returns the file's exact contents. Reading in binary mode
// keeps line ends untouched, so two results can be compared byte for byte. A failed save is
// recorded as a test failure but does not stop the caller.
std::string saved_bytes(const Settings *settings, const std::string &path)
{
    EXPECT_NE(settings_save(path.c_str(), settings, program_context()), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(ImapAccountFields, SurviveASaveAndLeavePop3EntriesAsTheyWere)
{
    texts_unscramble();
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.file("VarnokChecker.cfg");

    Settings *settings = settings_create();
    (void)list_append(settings->accounts, new_account("pop"));
    const std::string pop3_only = saved_bytes(settings, path);
    // Fields a POP3 account does not use are not written for it.
    auto *pop = static_cast<Account *>(list_get(settings->accounts, 0));
    strcpy(pop->imap_folder, "Elsewhere");
    pop->imap_delete = IMAP_DELETE_FOR_GOOD;
    // Equal bytes show that neither changed field reached the file, since the account is otherwise
    // the same as at the first save.
    EXPECT_EQ(saved_bytes(settings, path), pop3_only);

    Account *imap = new_account("imap");
    imap->protocol = PROTOCOL_IMAP;
    imap->port = DEFAULT_IMAPS_PORT;
    // Quotes, a slash, a space and a two-byte UTF-8 letter, each of which a careless text format
    // could damage.
    strcpy(imap->imap_folder, "Lists/\"Qt\" \xc3\xa9");
    imap->imap_delete = IMAP_DELETE_FOR_GOOD;
    (void)list_append(settings->accounts, imap);
    (void)saved_bytes(settings, path);
    // The first settings are gone before loading, so everything checked below has come through the
    // file.
    settings_destroy(settings);

    Settings *loaded = settings_create();
    ASSERT_EQ(settings_load(path.c_str(), loaded, program_context()), SETTINGS_LOADED);
    ASSERT_EQ(list_count(loaded->accounts), 2);
    const auto *a = static_cast<const Account *>(list_get(loaded->accounts, 0));
    const auto *b = static_cast<const Account *>(list_get(loaded->accounts, 1));
    EXPECT_EQ(a->protocol, PROTOCOL_POP3);
    // In memory this account had "Elsewhere" and deletion for good. As neither was written,
    // loading leaves the defaults in place.
    EXPECT_STREQ(a->imap_folder, DEFAULT_IMAP_FOLDER);
    EXPECT_EQ(a->imap_delete, IMAP_DELETE_TO_TRASH);
    EXPECT_EQ(b->protocol, PROTOCOL_IMAP);
    // Compared with the number itself, which also pins down the value of DEFAULT_IMAPS_PORT.
    EXPECT_EQ(uint16_t(b->port), 993);
    EXPECT_STREQ(b->imap_folder, "Lists/\"Qt\" \xc3\xa9");
    EXPECT_EQ(b->imap_delete, IMAP_DELETE_FOR_GOOD);
    settings_destroy(loaded);
}

} // namespace
