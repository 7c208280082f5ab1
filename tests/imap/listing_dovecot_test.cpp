// SPDX-License-Identifier: GPL-3.0-or-later
// The IMAP listing against a real Dovecot that serves the same maildir over POP3 and IMAP: the
// table is the one a POP3 listing makes, nothing is marked as read, and sign-in works and
// fails as the user needs to see it, in plaintext, with STARTTLS and with TLS from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/item_list.h"
#include "imap/imap_session.h"
#include "net/tls.h"
#include "net/transport.h"
#include "session/imap_listing.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/test_certificates.h"

namespace {

using TablePtr = std::unique_ptr<ItemList, void (*)(ItemList *)>;
using SettingsPtr = std::unique_ptr<Settings, void (*)(Settings *)>;
using AccountPtr = std::unique_ptr<Account, void (*)(Account *)>;

TablePtr new_table()
{
    return TablePtr(list_create(10, 5, entry_free_hook, nullptr, nullptr), list_destroy);
}

// Reads every .eml file of the corpus, in binary mode so that line ends and odd bytes reach the
// server as they are.
std::vector<std::string> corpus_messages()
{
    std::vector<std::string> names;
    for (const auto &file : std::filesystem::directory_iterator(VARNOK_TEST_DATA "/corpus"))
        if (file.path().extension() == ".eml")
            names.push_back(file.path().string());
    // A directory is listed in no fixed order. Sorting by name gives each message the same number
    // in every run, so a failure for "message 5" always means the same file.
    std::sort(names.begin(), names.end());
    std::vector<std::string> messages;
    for (const std::string &name : names) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        messages.push_back(bytes.str());
    }
    return messages;
}

// Any password but the default is refused, as SetUp creates alice with "secret". The port decides
// whether the account is for POP3 or IMAP; the protocol field is left alone.
AccountPtr make_account(int port, int security, const char *password = "secret")
{
    AccountPtr account(account_create(), account_destroy);
    strcpy(account->host, "127.0.0.1");
    strcpy(account->user_name, "alice");
    strcpy(account->password, password);
    account->port = int16_t(port);
    account->security = uint8_t(security);
    return account;
}

std::string text_or_null(const char *text)
{
    return text != nullptr ? text : "(null)";
}

// Every message in the maildir still without the \Seen flag (no S in its ":2," suffix).
bool none_seen(const DovecotServer &server)
{
    for (const std::string &name : server.message_files("alice")) {
        // A file name without ":2," has no flags yet and counts as unseen. The search for S starts
        // at the suffix, because the part before it may well contain that letter.
        const size_t info = name.find(":2,");
        if (info != std::string::npos && name.find('S', info) != std::string::npos)
            return false;
    }
    return true;
}

// One way of securing the connection, from both ends: tls sets up the server and security the
// account. The two must agree, or sign-in fails for a reason the tests are not about.
struct Mode
{
    const char *name;
    DovecotServer::Tls tls;
    int security;
};

// Every test runs once per Mode. One server offers the same maildir on both ports, which makes the
// two protocols' tables comparable.
class ImapDovecot : public ::testing::TestWithParam<Mode>
{
  protected:
    void SetUp() override
    {
        // The certificates have to exist and be given to the server before it starts. The client
        // is told to trust the test authority, since no system store knows it.
        if (GetParam().tls != DovecotServer::TLS_OFF) {
            ASSERT_TRUE(certificates_.make());
            server_.set_tls(GetParam().tls, certificates_.good_file(), certificates_.key_file());
            net_tls_set_trust_file(certificates_.ca_file().c_str());
        }
        server_.add_user("alice", "secret");
        for (const std::string &message : corpus_messages())
            ASSERT_TRUE(server_.add_message("alice", message));
        ASSERT_TRUE(server_.start()) << server_.error();
        // Both listings use these settings, so their message texts are cut at the same point.
        settings_->lines_to_show = 8;
    }
    void TearDown() override
    {
        // The trust file is not tied to a server or link, so it is reset for whatever test runs
        // next. In the plaintext mode it was never set and this changes nothing.
        net_tls_set_trust_file(nullptr);
    }

    TestCertificates certificates_;
    DovecotServer server_;
    SettingsPtr settings_{settings_create(), settings_destroy};
};

TEST_P(ImapDovecot, ListsTheTableOfAPop3ListingWithoutMarkingAnythingRead)
{
    const TablePtr imap_table = new_table();
    AccountPtr imap_account = make_account(server_.imap_port(), GetParam().security);
    Pop3Link link{};
    link.attempts = 1;
    ListingOutcome outcome;
    ImapFolderState state;
    ImapClient *client = imap_open_and_list(imap_account.get(), "INBOX", imap_table.get(),
                                            settings_.get(), &link, &outcome, &state);
    ASSERT_NE(client, nullptr) << link.error.kind << " " << link.error.detail << " "
                               << link.error.reply << "\n"
                               << server_.log_text();
    EXPECT_EQ(link.error.kind, NET_ERROR_NONE) << link.error.reply;
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(state.exists, long(corpus_messages().size()));
    // IMAP requires a UIDVALIDITY to be above zero, so 0 would mean that the server's value was
    // not picked up.
    EXPECT_NE(state.uidvalidity, 0u);
    EXPECT_EQ(imap_logout(client), 1);
    imap_client_release(client);
    // Checked before the POP3 listing, so a message marked as read here can only be the IMAP
    // listing's doing.
    EXPECT_TRUE(none_seen(server_));

    const TablePtr pop3_table = new_table();
    AccountPtr pop3_account = make_account(server_.port(), GetParam().security);
    Pop3Link pop3_link{};
    pop3_link.attempts = 1;
    const int socket =
        mailbox_open_and_list(pop3_account.get(), pop3_table.get(), settings_.get(), &pop3_link);
    ASSERT_NE(socket, -1) << pop3_link.error.detail;
    mailbox_leave(socket, &pop3_link);

    // Fatal when the counts differ, because the loop takes entries from both tables by the same
    // index.
    ASSERT_EQ(list_count(imap_table.get()), list_count(pop3_table.get()));
    for (int32_t i = 0; i < list_count(imap_table.get()); i++) {
        const auto *a = static_cast<const MessageEntry *>(list_get(imap_table.get(), i));
        const auto *b = static_cast<const MessageEntry *>(list_get(pop3_table.get(), i));
        SCOPED_TRACE("message " + std::to_string(i + 1));
        EXPECT_EQ(a->number, b->number);
        EXPECT_EQ(a->size, b->size);
        EXPECT_EQ(text_or_null(a->from), text_or_null(b->from));
        EXPECT_EQ(text_or_null(a->subject), text_or_null(b->subject));
        EXPECT_EQ(text_or_null(a->fields), text_or_null(b->fields));
        EXPECT_EQ(text_or_null(a->text), text_or_null(b->text));
        EXPECT_EQ(a->header_cut, b->header_cut);
        // In a fresh maildir UIDs are given from 1 upwards in order, so they equal the message
        // numbers here. The POP3 table is left out, as its identifiers need not look like this.
        EXPECT_STREQ(a->uid, std::to_string(i + 1).c_str());
        // Without a Date field the two protocols need not arrive at the same date, so only
        // messages that have one are compared.
        if (a->fields != nullptr && strstr(a->fields, "Date:") != nullptr) {
            EXPECT_EQ(memcmp(&a->date, &b->date, sizeof a->date), 0);
        }
    }
}

// A refused log-in must give no client, and must keep the server's own words for the user to read.
TEST_P(ImapDovecot, AWrongPasswordIsRefusedWithTheServersReason)
{
    const TablePtr table = new_table();
    AccountPtr account = make_account(server_.imap_port(), GetParam().security, "wrong");
    Pop3Link link{};
    link.attempts = 1;
    ListingOutcome outcome;
    ImapFolderState state;
    ImapClient *client = imap_open_and_list(account.get(), "INBOX", table.get(), settings_.get(),
                                            &link, &outcome, &state);
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(link.error.kind, NET_ERROR_LOGIN_REFUSED);
    EXPECT_NE(strstr(link.error.reply, "[AUTHENTICATIONFAILED]"), nullptr) << link.error.reply;
    // The recorded command may be shown with the error, so the password must not appear in it.
    EXPECT_EQ(strstr(link.error.command, "wrong"), nullptr) << link.error.command;
    // A refusal must not be taken for the user having cancelled.
    EXPECT_FALSE(outcome.cancelled);
}

// The last argument names each run after its mode, so failures read "starttls" instead of a bare
// index. GoogleTest accepts only letters, digits and underscores in these names, and no two may be
// the same.
INSTANTIATE_TEST_SUITE_P(
    Security, ImapDovecot,
    ::testing::Values(Mode{"plaintext", DovecotServer::TLS_OFF, POP3_SECURITY_NONE},
                      Mode{"starttls", DovecotServer::TLS_STARTTLS, POP3_SECURITY_STARTTLS},
                      Mode{"tls", DovecotServer::TLS_IMPLICIT, POP3_SECURITY_TLS}),
    [](const ::testing::TestParamInfo<Mode> &info) { return std::string(info.param.name); });

} // namespace
