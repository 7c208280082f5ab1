// SPDX-License-Identifier: GPL-3.0-or-later
// Rules where they act in the logic layer, against a real Dovecot: the listing marks, highlights
// and names the rule in each entry it makes (one command at a time and pipelined alike), and the
// background check announces neither marked nor quieted mail.
#include "headers/display_text.h"
#include "rules/rule_record.h"
#include "session/mail_check.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "session/message_rules.h"
#include "settings/settings.h"
#include "tests/support/dovecot_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Builds a message with bare LF line ends. A header passed in extra must bring its own line end,
// because the Date line follows directly. The date is the same in every message, so it can't tell
// which of them is newer.
std::string message(const std::string &from, const std::string &subject,
                    const std::string &extra = "")
{
    return "From: " + from + "\nTo: erin@example.test\nSubject: " + subject + "\n" + extra +
           "Date: Mon, 21 Dec 2026 00:00:00 +0000\n\nBody of " + subject + "\n";
}

// Leaves the condition's name, number, negation and case at their defaults; a RULE_HEADER
// condition still needs its name set afterwards.
RuleCondition condition(uint8_t field, uint8_t match, const std::string &pattern)
{
    RuleCondition c;
    c.field = field;
    c.match = match;
    c.pattern = pattern;
    return c;
}

// Packs the rule and appends it to the settings, where list_append reports failure as -1. A failed
// ASSERT here leaves only this helper, so the caller carries on with the next rule.
void add_rule(Settings *settings, const Rule &rule)
{
    const std::string record = rule_record_write(rule);
    ASSERT_FALSE(record.empty());
    ASSERT_NE(
        list_append(settings->rules, stored_rule_create(record.data(), uint16_t(record.size()))),
        -1);
}

// A friends list, a block list of words, the spam filter's flag, a quiet newsletter rule.
void add_rules(Settings *settings)
{
    Rule friends;
    friends.name = "Friends";
    friends.actions = RULE_ACTION_PROTECT;
    // Either the address or the domain is enough to make a sender a friend.
    friends.match_all = false;
    friends.conditions = {condition(RULE_FROM_ADDRESS, MATCH_IS, "mum@family.test"),
                          condition(RULE_FROM_DOMAIN, MATCH_IS, "work.test")};
    Rule words;
    words.name = "Block words";
    // The word bounds on both sides mean that only whole words count, so a longer word that merely
    // contains one of these does not match.
    words.conditions = {condition(RULE_SUBJECT, MATCH_REGEX, "\\b(lottery|viagra)\\b")};
    Rule spam;
    spam.name = "Spam filter";
    spam.conditions = {condition(RULE_SPAM_FLAG, MATCH_CONTAINS, "")};
    Rule news;
    news.name = "Newsletters";
    news.actions = RULE_ACTION_HIGHLIGHT | RULE_ACTION_QUIET;
    news.colour = 0xd0e0ff;
    // The empty pattern is found in any value, so the condition asks only whether the message has
    // a List-Id header at all; a missing header does not match.
    RuleCondition list_id = condition(RULE_HEADER, MATCH_CONTAINS, "");
    list_id.name = "List-Id";
    news.conditions = {list_id};
    // The word rule has to stay first, since the test of the background delete changes it as
    // records[0].
    add_rule(settings, words);
    add_rule(settings, spam);
    add_rule(settings, news);
    add_rule(settings, friends); // last: a protect rule wins wherever it stands
}

// Provides a running Dovecot with six messages for erin, an account that points to it and settings
// with the four rules. The account and the settings are plain C structures, so TearDown has to
// release them.
class RulesSessionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        display_init();
        server_.add_user("erin", "pw");
        for (const std::string &m : MAILBOX)
            ASSERT_TRUE(server_.add_message("erin", m));
        ASSERT_TRUE(server_.start()) << server_.error();
        account_ = account_create();
        snprintf(account_->host, TEXT_CAPACITY, "127.0.0.1");
        // The field is a signed 16-bit number, so a port above 32767 is stored as a negative one:
        // 40000 becomes -25536, and its reader has to take it as unsigned.
        account_->port = int16_t(server_.port());
        snprintf(account_->user_name, TEXT_CAPACITY, "erin");
        snprintf(account_->password, TEXT_CAPACITY, "pw");
        add_rules(settings_);
    }
    void TearDown() override
    {
        account_destroy(account_);
        settings_destroy(settings_);
    }

    // The order matters: the listing test compares its expected results by position, and the tests
    // of the background check send messages again by their index. Messages 1 and 3 are to be
    // marked, 2 and 4 would be but come from friends, 5 is quieted, and 6 fits no rule.
    const std::vector<std::string> MAILBOX = {
        message("Win <win@lottery.test>", "You won the lottery"),
        message("Mum <mum@family.test>", "lottery tickets for grandpa"),
        message("Ads <ads@shop.test>", "Cheap things", "X-Spam-Flag: YES\n"),
        message("Boss <boss@work.test>", "Review", "X-Spam-Flag: YES\n"),
        message("News <news@list.test>", "Weekly", "List-Id: <weekly.list.test>\n"),
        message("Ann <ann@example.test>", "Lunch"),
    };

    DovecotServer server_;
    Account *account_ = nullptr;
    Settings *settings_ = settings_create();
};

// Lists the same mailbox in three ways and compares each entry with one table of expected results,
// so a path that skipped the rules or applied them differently would stand out.
TEST_F(RulesSessionTest, TheListingMarksTheUnwantedAndLeavesTheWanted)
{
    struct Expected
    {
        int mark;
        const char *rule; // null: no rule matched
        uint32_t highlight;
    };
    // The second message contains "lottery" and the fourth carries the spam flag, yet both are
    // expected unmarked, with "Friends" as the deciding rule.
    const Expected expected[] = {
        {1, "Block words", 0},        {0, "Friends", 0}, {1, "Spam filter", 0}, {0, "Friends", 0},
        {0, "Newsletters", 0xd0e0ff}, {0, nullptr, 0},
    };
    // POP3 one command at a time, POP3 pipelined, IMAP: the same verdicts.
    for (const char *way : {"POP3", "POP3 pipelined", "IMAP"}) {
        const bool imap = strcmp(way, "IMAP") == 0;
        account_->pipelining = uint8_t(strcmp(way, "POP3 pipelined") == 0);
        account_->protocol = uint8_t(imap ? PROTOCOL_IMAP : PROTOCOL_POP3);
        // IMAP listens on another port, so the port has to change along with the protocol in each
        // round.
        account_->port = int16_t(imap ? server_.imap_port() : server_.port());
        // Each way fills a new table, so entries from the round before can't be mistaken for its
        // own. The entries belong to the table and are gone after list_destroy.
        ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
        Pop3Link link{};
        link.attempts = 1;
        ListingOutcome outcome{};
        const int socket = mailbox_open_and_list(account_, table, settings_, &link, &outcome);
        ASSERT_NE(socket, -1) << server_.log_text();
        // The session is closed before the results are checked, so a failed ASSERT below can't
        // leave it open. A POP3 session also locks the mailbox, and the next round has to log in
        // to the same one.
        mailbox_leave(socket, &link);
        ASSERT_EQ(list_count(table), 6);
        for (int i = 0; i < 6; i++) {
            const auto *entry = static_cast<const MessageEntry *>(list_get(table, i));
            const std::string where = "message " + std::to_string(i + 1) + ", " + way;
            EXPECT_EQ(entry->mark, expected[i].mark) << where;
            if (expected[i].rule == nullptr) {
                // In an entry 0 means that no rule decided, unlike RuleVerdict, which uses -1 for
                // it. The name is null then, so it has to be checked before it is read as text.
                EXPECT_EQ(entry->rule, 0) << where;
                EXPECT_EQ(entry->rule_name, nullptr) << where;
                continue;
            }
            ASSERT_NE(entry->rule_name, nullptr) << where;
            EXPECT_STREQ(entry->rule_name, expected[i].rule) << where;
            EXPECT_EQ(entry->highlight, expected[i].highlight) << where;
            EXPECT_EQ((entry->rule_actions & RULE_ACTION_PROTECT) != 0,
                      std::string(expected[i].rule) == "Friends")
                << where;
        }
        // The lottery win and the shop's spam; the newsletter is quieted but not marked.
        EXPECT_EQ(count_marked(table), 2);
        list_destroy(table);
    }
    EXPECT_EQ(server_.message_count("erin"), 6) << "a listing never deletes";
}

// Runs a first check to record what is in the mailbox, then adds mail and checks again. Messages
// that a rule marks or quiets still count as new but are left out of what is announced.
TEST_F(RulesSessionTest, TheBackgroundCheckAnnouncesNeitherMarkedNorQuietedMail)
{
    // mkdtemp writes the final name over the XXXXXX, so this must be an array that can be changed.
    // The new folder is empty, which makes the first check the baseline.
    char folder[] = "/tmp/rules-check-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    RuleSet rules;
    rules_from_settings(&rules, settings_);
    // The options point to the folder's name and to the rules, so both must live until the last
    // check is done.
    MailCheckOptions options{folder, true, 0, nullptr, nullptr, &rules};
    // Each call starts with a cleared link and result, so only the folder and the server carry
    // anything over from one check to the next. The status is tested with EXPECT because the
    // lambda returns a value.
    auto check = [&] {
        Pop3Link link{};
        link.attempts = 1;
        MailCheckResult result{};
        EXPECT_EQ(mail_check(account_, &options, &link, &result), MAIL_CHECK_OK)
            << server_.log_text();
        return result;
    };
    EXPECT_TRUE(check().baseline);
    // The same mail again, after the baseline: only what no rule quiets or marks is told of.
    for (const std::string &m : MAILBOX)
        ASSERT_TRUE(server_.add_message("erin", m));
    MailCheckResult result = check();
    EXPECT_EQ(result.new_count, 6);
    EXPECT_EQ(result.quiet_count, 3); // the lottery win, the shop's spam, the newsletter
    // Six new messages less the three quiet ones.
    EXPECT_EQ(result.announced_count, 3);
    // An ASSERT, because the lines below read the first three shown messages.
    ASSERT_EQ(result.shown_count, 3);
    // Newest first: Ann, the boss (a friend despite the spam flag), Mum (a friend).
    EXPECT_STREQ(result.shown[0].subject, "Lunch");
    EXPECT_STREQ(result.shown[1].subject, "Review");
    EXPECT_STREQ(result.shown[2].subject, "lottery tickets for grandpa");

    // Only quieted mail: nothing to announce.
    ASSERT_TRUE(server_.add_message("erin", MAILBOX[0]));
    ASSERT_TRUE(server_.add_message("erin", MAILBOX[4]));
    result = check();
    EXPECT_EQ(result.new_count, 2);
    EXPECT_EQ(result.announced_count, 0);
    EXPECT_EQ(result.shown_count, 0);
    // Six at the start, six sent again and two more: the check has removed none, not even those
    // that are marked.
    EXPECT_EQ(server_.message_count("erin"), 14);
    std::filesystem::remove_all(folder);
}

// Returns the whole file. One that can't be opened gives an empty text, which the test below
// notices because it then finds one field instead of six.
std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(RulesSessionTest, TheBackgroundDeleteTakesOnlyWhatItsRuleMarksAndLogsIt)
{
    // The word rule deletes in the background; the spam filter's rule only marks.
    RuleSet rules;
    {
        // The rules are copied out of the settings as records, the first is changed, and the set
        // is loaded from the copies. The settings stay as they were, and the rules keep their
        // order.
        std::vector<std::string> records;
        for (int32_t i = 0; i < list_count(settings_->rules); i++) {
            const auto *stored = static_cast<const StoredRule *>(list_get(settings_->rules, i));
            // A record is bytes with a length, not text with a closing zero, so the length has to
            // be passed.
            records.emplace_back(reinterpret_cast<const char *>(stored->bytes), stored->length);
        }
        Rule words;
        ASSERT_TRUE(rule_record_read(reinterpret_cast<const uint8_t *>(records[0].data()),
                                     records[0].size(), &words));
        words.delete_in_background = true;
        // The set is loaded from records, so the changed flag counts only once the rule has been
        // written back into its place.
        records[0] = rule_record_write(words);
        rules.load(records);
    }
    char folder[] = "/tmp/rules-delete-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    MailCheckOptions options{folder, true, 0, nullptr, nullptr, &rules};
    auto check = [&](bool delete_marked) {
        // Deleting takes two things: the flag in the matching rule and this option. The lambda
        // holds the options by reference, so each call sets the option anew.
        options.delete_marked = delete_marked;
        Pop3Link link{};
        link.attempts = 1;
        MailCheckResult result{};
        EXPECT_EQ(mail_check(account_, &options, &link, &result), MAIL_CHECK_OK)
            << server_.log_text();
        return result;
    };
    // The tab is there on purpose: fields in the log are separated by tabs, so one inside the
    // account's name would shift those after it. The log is expected to have a space in its place.
    snprintf(account_->description, TEXT_CAPACITY, "Erin's\tmail");
    // Deleting is allowed here and a lottery message is already in the mailbox, but the baseline
    // only records what it finds.
    EXPECT_TRUE(check(true).baseline);
    EXPECT_EQ(server_.message_count("erin"), 6) << "what was there before is never judged";

    // Without the window's consent (varnok-list's checks) nothing is deleted.
    ASSERT_TRUE(server_.add_message("erin", MAILBOX[0]));
    EXPECT_EQ(check(false).deleted_count, 0);
    // The six from the start and the one just added, which fits the deleting rule but was checked
    // with the option off.
    EXPECT_EQ(server_.message_count("erin"), 7);

    // The lottery win goes; Mum's lottery tickets (protected) and the shop's spam stay.
    ASSERT_TRUE(server_.add_message("erin", MAILBOX[0]));
    ASSERT_TRUE(server_.add_message("erin", MAILBOX[1]));
    ASSERT_TRUE(server_.add_message("erin", MAILBOX[2]));
    const MailCheckResult result = check(true);
    // Three, not four: the lottery message from the check before no longer counts as new, so it is
    // not deleted later either.
    EXPECT_EQ(result.new_count, 3);
    EXPECT_EQ(result.deleted_count, 1);
    // Only Mum's message is left to announce, since the win was deleted and the shop's message is
    // marked.
    EXPECT_EQ(result.announced_count, 1);
    EXPECT_STREQ(result.shown[0].subject, "lottery tickets for grandpa");
    // Seven before, three added and one deleted.
    EXPECT_EQ(server_.message_count("erin"), 9);

    const std::string log = file_text(mail_check_deletion_log(folder));
    // Splits the log at its tabs and keeps the rest after the last one, line end included. The
    // lambda is called on the spot so that the result can be const.
    const std::vector<std::string> fields = [&] {
        std::vector<std::string> out;
        size_t at = 0;
        for (size_t tab; (tab = log.find('\t', at)) != std::string::npos; at = tab + 1)
            out.push_back(log.substr(at, tab - at));
        out.push_back(log.substr(at));
        return out;
    }();
    // Five tabs make six fields. A second logged deletion would bring the number to eleven, so
    // this also shows that just one was written.
    ASSERT_EQ(fields.size(), 6u) << log;
    EXPECT_EQ(fields[0].size(), 19u) << "YYYY-MM-DD HH:MM:SS: " << fields[0];
    EXPECT_EQ(fields[1], "Erin's mail");
    EXPECT_EQ(fields[2], "Win <win@lottery.test>");
    EXPECT_EQ(fields[3], "You won the lottery");
    // The log gives the size as the server counts it. The text built here has 147 bytes, and the
    // longer line ends make it 153.
    EXPECT_EQ(fields[4],
              std::to_string(message("Win <win@lottery.test>", "You won the lottery").size() +
                             6)); // LF to CR LF, six lines
    EXPECT_EQ(fields[5], "Block words\n");
    std::filesystem::remove_all(folder);
}

} // namespace
