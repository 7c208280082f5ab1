// SPDX-License-Identifier: GPL-3.0-or-later
// The folders of an IMAP account as a folder picker gets them from a real Dovecot: every
// folder with its special use, labelled in words; a refused log-in is told on the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "net/pop3_link.h"
#include "session/imap_folders.h"
#include "settings/settings.h"
#include "tests/support/dovecot_server.h"

namespace {

class ImapFolders : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        server_.add_user("alice", "secret");
        ASSERT_TRUE(server_.start()) << server_.error();
        strcpy(account_->host, "127.0.0.1");
        strcpy(account_->user_name, "alice");
        strcpy(account_->password, "secret");
        account_->port = int16_t(server_.imap_port());
        account_->protocol = PROTOCOL_IMAP;
        settings_->connect_timeout_seconds = 10;
        settings_->server_timeout_seconds = 10;
    }

    DovecotServer server_;
    std::unique_ptr<Account, void (*)(Account *)> account_{account_create(), account_destroy};
    std::unique_ptr<Settings, void (*)(Settings *)> settings_{settings_create(), settings_destroy};
};

TEST_F(ImapFolders, ListsEveryFolderWithItsSpecialUse)
{
    Pop3Link link{};
    link.attempts = 1;
    std::vector<ImapFolder> folders;
    ASSERT_EQ(imap_list_folders(account_.get(), settings_.get(), &link, &folders), 1)
        << link.error.detail << " " << link.error.reply;
    std::vector<std::string> labels;
    for (const ImapFolder &folder : folders) {
        EXPECT_TRUE(folder.selectable) << folder.name;
        labels.push_back(imap_folder_label(folder));
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"INBOX", "Trash (Trash)"}));

    strcpy(account_->password, "wrong");
    Pop3Link refused{};
    refused.attempts = 1;
    EXPECT_EQ(imap_list_folders(account_.get(), settings_.get(), &refused, &folders), 0);
    EXPECT_NE(refused.error.kind, NET_ERROR_NONE);
}

// A name of the user's own beside its use; case does not matter in the attribute.
TEST(ImapFolderLabel, SaysTheSpecialUseInWords)
{
    const struct
    {
        ImapFolder folder;
        const char *label;
    } cases[] = {
        {{"Papierkorb", "\\Trash", true}, "Papierkorb (Trash)"},
        {{"[Gmail]/All Mail", "\\all", true}, "[Gmail]/All Mail (All mail)"},
        {{"Sent Items", "\\Sent", true}, "Sent Items (Sent)"},
        {{"Projects", "", true}, "Projects"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(imap_folder_label(c.folder), c.label);
}

} // namespace
