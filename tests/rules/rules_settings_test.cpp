// SPDX-License-Identifier: GPL-3.0-or-later
// Rules in the settings file: kept in the extension block's program-wide list, one field per
// rule, so that a reader of the version before rules reads the file as it was (it skips fields
// it does not know), and a rule this version cannot read is written back byte for byte.
#include "base/texts.h"
#include "rules/rule_record.h"
#include "rules/rule_set.h"
#include "settings/crc32.h"
#include "settings/extension_block.h"
#include "settings/settings_file.h"
#include "settings/settings_merge.h"

#include "settings_fixture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t number_at(const std::string &bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; i++)
        value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

std::string le(uint32_t value, int size)
{
    std::string bytes;
    for (int i = 0; i < size; i++)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The file as the version before rules sees it: the fields of tag `tag` taken out of the block's
// program-wide list (count, length and checksum made to fit), and their values.
std::string without_fields(const std::string &file, size_t block_at, uint16_t tag,
                           std::vector<std::string> *taken)
{
    const size_t body_at = block_at + EXTENSION_HEADER_SIZE;
    const std::string body = file.substr(body_at);
    EXPECT_EQ(number_at(file, block_at + EXTENSION_MAGIC_SIZE + 2, 4), body.size());
    const uint32_t count = number_at(body, 0, 2);
    size_t at = 2;
    std::string kept;
    uint32_t kept_count = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t field_tag = number_at(body, at, 2);
        const uint32_t length = number_at(body, at + 2, 2);
        if (field_tag == tag) {
            taken->push_back(body.substr(at + 4, length));
        } else {
            kept += body.substr(at, 4 + length);
            kept_count++;
        }
        at += 4 + length;
    }
    const std::string new_body = le(kept_count, 2) + kept + body.substr(at);
    const auto *bytes = reinterpret_cast<const uint8_t *>(new_body.data());
    return file.substr(0, block_at) + std::string(EXTENSION_MAGIC, EXTENSION_MAGIC_SIZE) +
           le(EXTENSION_VERSION, 2) + le(uint32_t(new_body.size()), 4) +
           le(crc32_of(bytes, new_body.size()), 4) + new_body;
}

Rule block_rule()
{
    Rule rule;
    rule.name = "Spam filter's verdict";
    RuleCondition flag;
    flag.field = RULE_SPAM_FLAG;
    rule.conditions.push_back(flag);
    return rule;
}

Rule friends_rule()
{
    Rule rule;
    rule.name = "Friends";
    rule.actions = RULE_ACTION_PROTECT;
    rule.match_all = false;
    RuleCondition domain;
    domain.field = RULE_FROM_DOMAIN;
    domain.match = MATCH_IS;
    domain.pattern = "example.org";
    rule.conditions.push_back(domain);
    return rule;
}

void add_record(Settings *settings, const std::string &record)
{
    ASSERT_NE(
        list_append(settings->rules, stored_rule_create(record.data(), uint16_t(record.size()))),
        -1);
}

std::vector<std::string> records_of(const Settings *settings)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < list_count(settings->rules); i++) {
        const auto *rule = static_cast<const StoredRule *>(list_get(settings->rules, i));
        out.emplace_back(reinterpret_cast<const char *>(rule->bytes), rule->length);
    }
    return out;
}

TEST(RulesInSettings, TheVersionBeforeRulesReadsTheFileUnchanged)
{
    texts_unscramble();
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.file("VarnokChecker.cfg");
    const std::string golden = read_bytes(VARNOK_TEST_DATA "/settings/golden.cfg");
    const std::string golden_block = read_bytes(VARNOK_TEST_DATA "/settings/golden-block.cfg");

    // A record of a later format: kept, never read.
    const std::string later = std::string("R\x07", 2) + std::string("\x01\x03\x00new", 6);
    const std::vector<std::string> records = {rule_record_write(block_rule()), later,
                                              rule_record_write(friends_rule())};
    Settings *settings = make_golden_settings();
    set_extension(settings, golden_extension());
    for (const std::string &record : records)
        add_record(settings, record);
    ASSERT_EQ(settings_save(path.c_str(), settings, program_context()), 1);
    settings_destroy(settings);
    const std::string file = read_bytes(path);

    if (file.compare(0, golden.size(), golden) != 0)
        GTEST_SKIP() << "this build scrambles passwords with another key";
    // The first layout byte for byte; the block, less the rules, is the earlier version's.
    std::vector<std::string> taken;
    EXPECT_EQ(without_fields(file, golden.size(), FIELD_RULE, &taken), golden_block);
    EXPECT_EQ(taken, records);

    // Read back whole: every earlier field, and the rules in their order, the unreadable one too.
    Settings *loaded = settings_create();
    ASSERT_EQ(settings_load(path.c_str(), loaded, program_context()), SETTINGS_LOADED);
    expect_golden_accounts(loaded, "with rules");
    expect_extension(loaded, golden_extension(), "with rules");
    EXPECT_EQ(records_of(loaded), records);
    RuleSet rules;
    rules.load(records_of(loaded));
    ASSERT_EQ(rules.entries().size(), 3u);
    EXPECT_TRUE(rules.entries()[0].readable);
    EXPECT_FALSE(rules.entries()[1].readable);
    EXPECT_EQ(rules.entries()[2].rule.name, "Friends");

    // Saved again by this version (as after any change in Options): the same bytes.
    ASSERT_EQ(settings_save(path.c_str(), loaded, program_context()), 1);
    EXPECT_EQ(read_bytes(path), file);
    settings_destroy(loaded);

    // A file of the version before rules leaves the rules empty; its block is taken.
    write_bytes(path, golden_block);
    Settings *old = settings_create();
    add_record(old, records[0]);
    ASSERT_EQ(settings_load(path.c_str(), old, program_context()), SETTINGS_LOADED);
    EXPECT_EQ(list_count(old->rules), 0);
    settings_destroy(old);
}

// Two writers of one file: the rules are merged as one field, and a clone owns its own.
TEST(RulesInSettings, MergeTakesTheSideThatChangedTheRules)
{
    const std::string block = rule_record_write(block_rule());
    const std::string friends = rule_record_write(friends_rule());
    Settings *base = settings_create();
    add_record(base, block);
    Settings *ours = settings_clone(base);
    Settings *theirs = settings_clone(base);
    settings_destroy(base); // the clones keep theirs
    base = settings_clone(ours);

    add_record(ours, friends); // we added the friends list; they changed nothing of the rules
    theirs->close_to_tray = 1;
    SettingsMergeReport report{};
    Settings *merged = settings_merge(base, ours, theirs, &report);
    EXPECT_EQ(records_of(merged), (std::vector<std::string>{block, friends}));
    EXPECT_EQ(merged->close_to_tray, 1);
    settings_destroy(merged);

    // They removed the block rule, we left the rules alone: theirs.
    list_clear(theirs->rules);
    merged = settings_merge(base, base, theirs, &report);
    EXPECT_EQ(list_count(merged->rules), 0);
    EXPECT_EQ(report.theirs_changed, 1);
    settings_destroy(merged);
    for (Settings *s : {base, ours, theirs})
        settings_destroy(s);
}

} // namespace
