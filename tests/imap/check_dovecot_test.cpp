// SPDX-License-Identifier: GPL-3.0-or-later
// The background check of an IMAP account against a real Dovecot: the first check is the
// baseline, later ones tell what arrived (newest first) without marking it read, and a
// renumbered folder is a new baseline rather than a burst of old mail; the rules quiet new
// mail by any field of its header, as in a POP3 check.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "rules/rule_set.h"
#include "session/mail_check.h"
#include "settings/settings.h"
#include "tests/settings/temp_folder.h"
#include "tests/support/dovecot_server.h"

namespace {

// Only the subject varies, and it is what the tests use to tell which messages a check reported.
std::string message(const std::string &subject)
{
    return "From: Ann <ann@example.org>\nSubject: " + subject + "\n\nbody\n";
}

// Each test gets its own state folder, server and account. The state folder lives as long as the
// test, which is what lets a later check know what an earlier one had seen.
class ImapCheck : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(state_.ok());
        server_.add_user("alice", "secret");
        // Delivered before any check, so this message belongs to the baseline and must never be
        // reported as new.
        ASSERT_TRUE(server_.add_message("alice", message("old")));
        ASSERT_TRUE(server_.start()) << server_.error();
        strcpy(account_->host, "127.0.0.1");
        strcpy(account_->user_name, "alice");
        strcpy(account_->password, "secret");
        account_->port = int16_t(server_.imap_port());
        account_->protocol = PROTOCOL_IMAP;
    }

    // Runs one check with fresh options, link and result. Only the account, the server and the
    // state folder carry over from call to call, so any memory between checks has to come from
    // that folder. Without an argument the check runs with no rules.
    MailCheckResult check(const RuleSet *rules = nullptr)
    {
        MailCheckOptions options{state_.path(), true, 5000, nullptr, nullptr};
        options.rules = rules;
        Pop3Link link{};
        link.attempts = 1;
        link.connect_timeout_ms = 10000;
        link.server_timeout_ms = 10000;
        MailCheckResult result;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the caller still gets the result and goes on.
        EXPECT_EQ(mail_check(account_.get(), &options, &link, &result), MAIL_CHECK_OK)
            << link.error.detail << " " << link.error.reply;
        return result;
    }

    TempFolder state_;
    DovecotServer server_;
    std::unique_ptr<Account, void (*)(Account *)> account_{account_create(), account_destroy};
};

TEST_F(ImapCheck, TellsWhatArrivedSinceTheLastCheckWithoutMarkingItRead)
{
    const MailCheckResult first = check();
    EXPECT_TRUE(first.baseline);
    EXPECT_EQ(first.message_count, 1);
    // The message is counted but not called new: with nothing to compare against, a first check
    // only records what is there.
    EXPECT_EQ(first.new_count, 0);

    ASSERT_TRUE(server_.add_message("alice", message("second")));
    ASSERT_TRUE(server_.add_message("alice", message("third")));
    const MailCheckResult later = check();
    EXPECT_FALSE(later.baseline);
    // The old message and the two just delivered.
    EXPECT_EQ(later.message_count, 3);
    EXPECT_GT(later.total_size, 0);
    EXPECT_EQ(later.new_count, 2);
    // Fatal, because the lines below index the first two shown entries.
    ASSERT_EQ(later.shown_count, 2);
    EXPECT_STREQ(later.shown[0].subject, "third");
    EXPECT_STREQ(later.shown[1].subject, "second");
    EXPECT_STREQ(later.shown[1].from, "Ann <ann@example.org>");
    // The check before this one recorded both messages as seen, so a repeat with no delivery in
    // between finds nothing.
    EXPECT_EQ(check().new_count, 0); // told once
    // A maildir keeps a message's flags in its file name after ":2,", and S stands for seen. A
    // message opened by the check and otherwise unflagged would carry ":2,S".
    for (const std::string &name : server_.message_files("alice"))
        EXPECT_EQ(name.find(":2,S"), std::string::npos) << name;
}

// A field the notification never shows (a list's header) quiets the message: the rules see
// the whole header block, and what they quiet is neither announced nor shown.
TEST_F(ImapCheck, RulesQuietNewMailByAnyFieldOfItsHeader)
{
    Rule quiet_list;
    quiet_list.name = "announcements";
    quiet_list.actions = RULE_ACTION_QUIET;
    RuleCondition list_field;
    list_field.field = RULE_HEADER;
    list_field.name = "List-Id";
    list_field.pattern = "announce.example.org";
    quiet_list.conditions.push_back(list_field);
    RuleSet rules;
    rules.add(quiet_list);
    // The set notes for each rule whether it could be read. Stopping here keeps a rejected rule
    // from showing up later as a puzzling count.
    ASSERT_TRUE(rules.entries()[0].readable) << rules.entries()[0].reason;

    // The baseline has to come first, or the two messages below would be absorbed into it instead
    // of being new.
    EXPECT_TRUE(check(&rules).baseline);
    ASSERT_TRUE(server_.add_message("alice", message("for you")));
    ASSERT_TRUE(server_.add_message(
        "alice", "From: List <list@example.org>\nList-Id: <announce.example.org>\n"
                 "Subject: weekly digest\n\nbody\n"));
    const MailCheckResult later = check(&rules);
    // Quiet messages still count as new: 2 new are 1 announced and 1 quiet, and only the announced
    // one is shown.
    EXPECT_EQ(later.new_count, 2);
    EXPECT_EQ(later.announced_count, 1);
    EXPECT_EQ(later.quiet_count, 1);
    ASSERT_EQ(later.shown_count, 1);
    EXPECT_STREQ(later.shown[0].subject, "for you");

    // Without rules every new message is announced.
    ASSERT_TRUE(server_.add_message("alice", message("plain")));
    // The count is 1 and not 3, because the check with rules has already recorded the other two
    // messages, the quiet one included.
    const MailCheckResult plain = check();
    EXPECT_EQ(plain.announced_count, 1);
    EXPECT_EQ(plain.quiet_count, 0);
}

TEST_F(ImapCheck, ARenumberedFolderIsANewBaseline)
{
    (void)check();
    // Dovecot keeps the folder's UIDVALIDITY in the first line of dovecot-uidlist, as a V followed
    // by the number. Changing it there is how the test makes the server renumber the folder.
    const std::string maildir = server_.directory() + "/home/alice/Maildir";
    std::ifstream in(maildir + "/dovecot-uidlist");
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::smatch found;
    const std::string before = text.str();
    ASSERT_TRUE(std::regex_search(before, found, std::regex("V([0-9]+)")));
    // Adds 1000 to the number found, so V1700000000 would become V1700001000. Only the first match
    // is replaced, which leaves the message records further down as they were.
    const std::string renumbered =
        std::regex_replace(before, std::regex("V" + found[1].str()),
                           "V" + std::to_string(std::stoul(found[1].str()) + 1000),
                           std::regex_constants::format_first_only);
    // The unnamed stream is closed at the end of this statement, so the new text is in the file
    // before the next check connects.
    std::ofstream(maildir + "/dovecot-uidlist", std::ios::trunc) << renumbered;
    // The index files hold the old UIDVALIDITY too and are removed so that the server rebuilds
    // them from the changed list. The rfind at position 0 is a prefix test, which also takes in
    // names such as dovecot.index.log.
    for (const auto &file : std::filesystem::directory_iterator(maildir))
        if (file.path().filename().string().rfind("dovecot.index", 0) == 0)
            std::filesystem::remove(file.path());

    const MailCheckResult after = check();
    // The same message is still in the folder. With a new UIDVALIDITY the remembered UIDs mean
    // nothing, so it must not be reported as an arrival.
    EXPECT_TRUE(after.baseline);
    EXPECT_EQ(after.new_count, 0);
    ASSERT_TRUE(server_.add_message("alice", message("after")));
    const MailCheckResult next = check();
    // The new baseline was stored, and ordinary comparison works again from there.
    EXPECT_EQ(next.new_count, 1);
    EXPECT_STREQ(next.shown[0].subject, "after");
}

} // namespace
