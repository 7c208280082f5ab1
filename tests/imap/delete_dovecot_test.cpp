// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting the marked messages of an IMAP account through the mailbox operations, against a
// real Dovecot: to the Trash folder by default, for good when the account says so, and never
// taking along what another client flagged \Deleted.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/item_list.h"
#include "imap/imap_session.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/support/dovecot_server.h"

namespace {

using TablePtr = std::unique_ptr<ItemList, void (*)(ItemList *)>;

// The number ends the subject, and list_mark_delete picks messages by that last digit, so it has
// to stay a single digit.
std::string message(int i)
{
    return "From: a@example.org\nSubject: message " + std::to_string(i) + "\n\nbody " +
           std::to_string(i) + "\n";
}

// Four numbered messages wait in the inbox of each test. The link is a member so that a test can
// still read the error of the last operation after the helper has returned.
class ImapDelete : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        server_.add_user("alice", "secret");
        for (int i = 1; i <= 4; i++)
            ASSERT_TRUE(server_.add_message("alice", message(i)));
        ASSERT_TRUE(server_.start()) << server_.error();
        strcpy(account_->host, "127.0.0.1");
        strcpy(account_->user_name, "alice");
        strcpy(account_->password, "secret");
        account_->port = int16_t(server_.imap_port());
        account_->protocol = PROTOCOL_IMAP;
        link_.attempts = 1;
    }

    // Lists the account, marks the messages whose subjects end in the digits of `marked`,
    // deletes them and logs out. The messages deleted.
    int32_t list_mark_delete(const std::string &marked)
    {
        const TablePtr table(list_create(10, 5, entry_free_hook, nullptr, nullptr), list_destroy);
        ListingOutcome outcome;
        const int socket =
            mailbox_open_and_list(account_.get(), table.get(), settings_.get(), &link_, &outcome);
        // Recorded without stopping, since a fatal assertion cannot be used in a function
        // returning a value. The -1 returned next also fails the caller's comparison with the
        // expected count.
        EXPECT_NE(socket, -1) << link_.error.detail << link_.error.reply;
        if (socket == -1)
            return -1;
        for (int32_t i = 0; i < list_count(table.get()); i++) {
            auto *entry = static_cast<MessageEntry *>(list_get(table.get(), i));
            // For "message 3" this is '3', so marking "13" picks messages 1 and 3. The subject
            // must not be empty, or the index would fall before its start.
            const char last = entry->subject[strlen(entry->subject) - 1];
            if (marked.find(last) != std::string::npos)
                entry->mark = 1;
        }
        const int32_t deleted = mailbox_delete_marked(socket, table.get(), &link_);
        // Deletion has to leave no entry marked, or a second call on the same table would try the
        // same messages again.
        EXPECT_EQ(count_marked(table.get()), 0);
        EXPECT_EQ(mailbox_close(socket, &link_), 1);
        return deleted;
    }

    DovecotServer server_;
    std::unique_ptr<Settings, void (*)(Settings *)> settings_{settings_create(), settings_destroy};
    std::unique_ptr<Account, void (*)(Account *)> account_{account_create(), account_destroy};
    Pop3Link link_{};
};

TEST_F(ImapDelete, MovesTheMarkedMessagesToTheTrash)
{
    EXPECT_EQ(list_mark_delete("13"), 2);
    EXPECT_EQ(link_.error.kind, NET_ERROR_NONE) << link_.error.detail << link_.error.reply;
    // Of four messages, 2 and 4 stay in the inbox, while 1 and 3 are found in Trash: moved,
    // neither lost nor left behind as copies.
    EXPECT_EQ(server_.message_files("alice").size(), 2u);
    EXPECT_EQ(server_.message_files("alice", "Trash").size(), 2u);
}

TEST_F(ImapDelete, DeletesForGoodLeavingAnotherClientsDeletedMessage)
{
    // Another client flags message 2 \Deleted and leaves without expunging it.
    Pop3Link other{};
    // The other client has a link of its own, so nothing it does shows in link_, whose error is
    // checked at the end.
    other.attempts = 1;
    bool preauthenticated = false;
    ImapClient *client = imap_connect_secured("127.0.0.1", server_.imap_port(), &POP3_PLAINTEXT,
                                              8192, &preauthenticated, &other);
    ASSERT_NE(client, nullptr);
    const Pop3Credentials credentials{"alice", "secret", POP3_AUTH_AUTOMATIC, POP3_SECURITY_NONE};
    ASSERT_EQ(imap_log_in(client, &credentials), 1);
    // SELECT and not EXAMINE, because a folder opened read-only would refuse the STORE that
    // follows.
    ASSERT_EQ(imap_command(client, "SELECT INBOX", nullptr, 0, nullptr, nullptr, 0), IMAP_OK);
    ASSERT_EQ(imap_command(client, "STORE 2 +FLAGS (\\Deleted)", nullptr, 0, nullptr, nullptr, 0),
              IMAP_OK);
    // LOGOUT leaves flagged messages in place, whereas CLOSE would expunge them and remove message
    // 2 before the test proper begins.
    EXPECT_EQ(imap_logout(client), 1);
    imap_client_release(client);

    // Set before the listing below connects, in place of the default that moves messages to Trash.
    account_->imap_delete = IMAP_DELETE_FOR_GOOD;
    // Messages 1 and 4 are deleted, so 2 and 3 must remain. A plain EXPUNGE would remove
    // everything flagged \Deleted, message 2 included, and leave only one file.
    EXPECT_EQ(list_mark_delete("14"), 2);
    EXPECT_EQ(link_.error.kind, NET_ERROR_NONE) << link_.error.detail << link_.error.reply;
    const auto left = server_.message_files("alice");
    ASSERT_EQ(left.size(), 2u);
    // Counts the files with T, the maildir letter for \Deleted, among their flags. The search
    // begins at ":2,", so a T earlier in the name does not count.
    int flagged = 0;
    for (const std::string &name : left)
        flagged += name.find(":2,") != std::string::npos &&
                   name.find('T', name.find(":2,")) != std::string::npos;
    // Message 2 keeps the flag the other client gave it, and message 3 has none.
    EXPECT_EQ(flagged, 1);
    // Deletion for good must not leave copies in Trash.
    EXPECT_TRUE(server_.message_files("alice", "Trash").empty());
}

} // namespace
