// SPDX-License-Identifier: GPL-3.0-or-later
// varnok-list with rules in the settings file, against a real Dovecot: JSON names the rule that
// decided on a message, and --hide-quiet leaves out what a rule quiets or marks, also with --new
// and --count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/texts.h"
#include "rules/rule_record.h"
#include "settings/record_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/cli/cli_run.h"
#include "tests/settings/temp_folder.h"
#include "tests/support/dovecot_server.h"

namespace {

using Lines = std::vector<std::string>;

// Builds a rule with a single condition, packs it with rule_record_write and appends the stored
// copy to the settings' rules. The match is fixed to MATCH_CONTAINS, so a pattern fits anywhere
// inside the field: "note" fits the subject "A note". The record's length is passed as 16 bits, so
// a record has to stay below 65536 bytes.
void add_rule(Settings *settings, const std::string &name, uint8_t actions, uint8_t field,
              const std::string &pattern)
{
    Rule rule;
    rule.name = name;
    rule.actions = actions;
    RuleCondition condition;
    condition.field = field;
    condition.match = MATCH_CONTAINS;
    condition.pattern = pattern;
    rule.conditions.push_back(condition);
    const std::string record = rule_record_write(rule);
    list_append(settings->rules, stored_rule_create(record.data(), uint16_t(record.size())));
}

// Holds one Dovecot mailbox, a temporary folder and a saved settings file that the test's runs of
// varnok-list share. A failed ASSERT in SetUp ends it there, and gtest then skips the test body.
class RulesCliTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        texts_unscramble();
        path_ = folder_.path() + "/VarnokChecker.cfg";
        server_.add_user("erin", "pw-erin-77");
        server_.add_message(
            "erin", message("Ann <ann@example.org>", "Hello", "Mon, 14 Dec 2026 09:30:00 +0000"));
        server_.add_message(
            "erin", message("Shop <deals@shop.test>", "Deals", "Mon, 14 Dec 2026 09:31:00 +0000"));
        // The server is started before the account is made, because the account takes its port
        // from server_.port().
        ASSERT_TRUE(server_.start()) << server_.error();
        Settings *settings = settings_create();
        list_append(settings->accounts, make_account("Work", server_.port(), "erin", "pw-erin-77"));
        // One rule marks and the other only quiets, so that --hide-quiet is tried against both
        // actions.
        add_rule(settings, "Shops", RULE_ACTION_MARK, RULE_FROM_DOMAIN, "shop.test");
        add_rule(settings, "Quiet notes", RULE_ACTION_QUIET, RULE_SUBJECT, "note");
        const RecordContext context{PASSWORD_KEY};
        ASSERT_EQ(settings_save(path_.c_str(), settings, &context), 1);
        settings_destroy(settings);
    }

    // Puts --settings and the saved file's path before the given arguments. The arguments come by
    // value, so the insertion leaves the caller's list alone. Each call makes a new VarnokList on
    // the same folder.
    ProgramRun list(Lines args) const
    {
        args.insert(args.begin(), {"--settings", path_});
        return VarnokList(folder_.path()).run(args);
    }

    TempFolder folder_;
    std::string path_;
    DovecotServer server_;
};

TEST_F(RulesCliTest, JsonNamesTheRuleAndQuietMailCanBeLeftOut)
{
    ProgramRun run = list({"--format", "json", "Work"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The closing brace straight after the subject shows that a message no rule decided on gets no
    // rule, marked or quiet key.
    EXPECT_NE(run.out.find("\"subject\": \"Hello\"}"), std::string::npos) << run.out;
    // The rule's action is RULE_ACTION_MARK alone, yet the entry must say quiet as well: a marked
    // message counts as quieted.
    EXPECT_NE(run.out.find("\"subject\": \"Deals\", \"rule\": \"Shops\", \"marked\": true, "
                           "\"quiet\": true}"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(parse_json(run.out, folder_.path()).empty()) << run.out;

    run = list({"--hide-quiet", "--format", "tsv", "Work"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(split(run.out, '\n').size(), 1u) << run.out;
    EXPECT_NE(run.out.find("Hello"), std::string::npos) << run.out;

    // What is new since the last run: a quieted note and a mark, then nothing worth telling.
    ASSERT_EQ(list({"--mark-seen", "--count", "Work"}).status, 0);
    // "A note" fits the quiet rule by its subject, and the shop's second message fits the marking
    // rule by its sender's domain.
    server_.add_message(
        "erin", message("Bob <bob@example.org>", "A note", "Tue, 15 Dec 2026 09:30:00 +0000"));
    server_.add_message(
        "erin", message("Shop <deals@shop.test>", "More deals", "Tue, 15 Dec 2026 09:31:00 +0000"));
    run = list({"--new", "--count", "Work"});
    EXPECT_EQ(run.out, "2\n") << run.err;
    // Run without --mark-seen before it, so the same two messages are still new and only
    // --hide-quiet can bring the count down from 2 to 0.
    run = list({"--new", "--hide-quiet", "--count", "Work"});
    EXPECT_EQ(run.status, 1) << "nothing to print: " << run.err;
    EXPECT_EQ(run.out, "0\n") << run.err;
    server_.add_message(
        "erin", message("Cleo <cleo@example.org>", "Dinner", "Tue, 15 Dec 2026 09:32:00 +0000"));
    // Three messages are new by now, the note, the deals and the dinner, and only the last one
    // fits no rule.
    run = list({"--new", "--hide-quiet", "--format", "tsv", "Work"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(split(run.out, '\n').size(), 1u) << run.out;
    EXPECT_NE(run.out.find("Dinner"), std::string::npos) << run.out;
    // Two messages from SetUp, two added after the --mark-seen run and one more for the last
    // listing make 5.
    EXPECT_EQ(server_.message_count("erin"), 5) << "listing never deletes";
}

} // namespace
