// SPDX-License-Identifier: GPL-3.0-or-later
// Rules against real messages (tests/data/corpus) and hand-made ones: each kind of condition and
// match, case, decoded text, the spam filters' fields, and the friends list beating a block rule.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "rules/rule_message.h"
#include "rules/rule_pattern.h"
#include "rules/rule_record.h"
#include "rules/rule_set.h"

namespace {

// The macro must be supplied by the build as a string; corpus() appends the file's place below it.
const std::string DATA = VARNOK_TEST_DATA_DIR;

// Returns a test message byte for byte; binary mode keeps its line ends as they are on disk. The
// check is an EXPECT because ASSERT can't be used in a function that returns a value. A missing
// file is therefore reported, and the test goes on with an empty text.
std::string corpus(const std::string &name)
{
    std::ifstream in(DATA + "/corpus/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Encoded sender and subject, recipients in two fields, every spam filter's verdict against it.
const char *const SPAM = "Return-Path: <bounce@example.de>\r\n"
                         "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <Joerg@Mail.Example.DE>\r\n"
                         "To: Team <team@example.org>, boss@example.org\r\n"
                         "Cc: \"Ann\" <ann@friends.example>\r\n"
                         "Subject: =?UTF-8?B?R3LDtsOfZTogUmVjaG51bmcgNDI=?=\r\n"
                         "X-Spam-Flag: YES\r\n"
                         "X-Spam-Status: Yes, score=7.3 required=5.0 tests=BAYES_99\r\n"
                         "X-Spam-Score: 7.3\r\n"
                         "Authentication-Results: mx.example.org;\r\n"
                         " dkim=fail (signature did not verify) header.d=example.de;\r\n"
                         " spf=pass smtp.mailfrom=example.de; dmarc=fail header.from=example.de\r\n"
                         "List-Id: Weekly news <news.example.de>\r\n"
                         "\r\n"
                         "Body line\r\n"
                         ".\r\n";

// Clean verdicts; a failure told only by another server's field, and in a comment.
const char *const HAM =
    "From: friend@example.net\r\n"
    "To: me@example.org\r\n"
    "Subject: Lunch?\r\n"
    "X-Spam-Flag: NO\r\n"
    "X-Spam-Status: No, score=-1.5 required=5.0\r\n"
    "X-Spam-Score: -1.5\r\n"
    "Authentication-Results: mx.example.org; spf=pass (was softfail earlier)\r\n"
    "Authentication-Results: relay.other.example; spf=softfail\r\n"
    "\r\n";

// Makes a rule with one condition and leaves its actions, enabled and match_all at their defaults.
// What name and pattern mean depends on the field: for RULE_HEADER and RULE_SPAM_SCORE name is the
// header to read, for RULE_AUTH_FAILED it is the mechanism, with the trusted server in pattern.
// The number is a size for the size fields and hundredths of a point for a score, so 730 stands
// for 7.3.
Rule one_condition(uint8_t field, uint8_t match, const std::string &pattern,
                   const std::string &name = "", int64_t number = 0, bool case_sensitive = false)
{
    Rule rule;
    rule.name = "test";
    RuleCondition condition;
    condition.field = field;
    condition.match = match;
    condition.pattern = pattern;
    condition.name = name;
    condition.number = number;
    condition.case_sensitive = case_sensitive;
    rule.conditions.push_back(condition);
    return rule;
}

// One row of the table below: a message, a rule and whether the rule must match. The label in what
// is printed with a failure, since the rows share one loop.
struct Case
{
    const char *what;
    std::string text; // the TOP reply
    // Given apart from the text, so a size rule can be tried without a text of that length. It is
    // 0 where no size rule is involved and -1 for a size that is not known; -1 must not pass as
    // being under 5000.
    int64_t size;
    Rule rule;
    bool expected;
};

TEST(RuleMatch, ConditionsAgainstRealAndHandMadeMessages)
{
    display_init();
    const std::string t13 = corpus("mail_test_13.eml");
    const std::string t18 = corpus("mail_test_18.eml");
    const std::string t12 = corpus("mail_test_12.eml");
    const std::string t16 = corpus("mail_test_16.eml");
    const std::string t6 = corpus("mail_test_6.eml");
    const std::string t17 = corpus("mail_test_17.eml");
    // Bounds are tried from both sides. A size of 5001 is over 5000 and 5000 is not. A score of
    // 7.3 reaches the bound 730 but not 731, and -1.5, which is -150, reaches -200. For HAM's spf,
    // the word softfail in the first server's comment must not count; the relay's own softfail
    // does count, until mx.example.org is named as the only server to believe.
    const Case cases[] = {
        // From: address, domain, display name; each kind of match.
        {"address is, any case", t13, 0,
         one_condition(RULE_FROM_ADDRESS, MATCH_IS, "INFO@continuityinsights.com"), true},
        {"address is, not a part", t13, 0,
         one_condition(RULE_FROM_ADDRESS, MATCH_IS, "info@continuityinsights.co"), false},
        {"domain ends with", t13, 0,
         one_condition(RULE_FROM_DOMAIN, MATCH_ENDS_WITH, "insights.com"), true},
        {"domain is a subdomain's", SPAM, 0,
         one_condition(RULE_FROM_DOMAIN, MATCH_IS, "mail.example.de"), true},
        {"wildcard over the address", t13, 0,
         one_condition(RULE_FROM_ADDRESS, MATCH_WILDCARD, "*@continuity*.c?m"), true},
        {"wildcard is anchored", t13, 0,
         one_condition(RULE_FROM_ADDRESS, MATCH_WILDCARD, "continuity*"), false},
        {"wildcard's dot is a dot", t13, 0,
         one_condition(RULE_FROM_DOMAIN, MATCH_WILDCARD, "continuityinsights?com"), true},
        {"literal dot is not any character", t13, 0,
         one_condition(RULE_FROM_DOMAIN, MATCH_CONTAINS, "insightsXcom"), false},
        {"decoded name, ISO-8859-1", t18, 0,
         one_condition(RULE_FROM_NAME, MATCH_STARTS_WITH, "lastßlname, "), true},
        {"decoded name, GB2312", t12, 0, one_condition(RULE_FROM_NAME, MATCH_IS, "张先生"), true},
        {"name: Unicode case folding", SPAM, 0,
         one_condition(RULE_FROM_NAME, MATCH_IS, "JÖRG MÜLLER"), true},
        {"name: case asked for", SPAM, 0,
         one_condition(RULE_FROM_NAME, MATCH_IS, "JÖRG MÜLLER", "", 0, true), false},
        {"name: exact case asked for", SPAM, 0,
         one_condition(RULE_FROM_NAME, MATCH_IS, "Jörg Müller", "", 0, true), true},
        {"name is not the raw encoded word", SPAM, 0,
         one_condition(RULE_FROM_NAME, MATCH_CONTAINS, "=?UTF-8?"), false},
        // To and Cc: any one recipient, by address or as "Name <address>".
        {"to: second address", SPAM, 0, one_condition(RULE_TO, MATCH_IS, "boss@example.org"), true},
        {"to: name and address", SPAM, 0, one_condition(RULE_TO, MATCH_STARTS_WITH, "team <team@"),
         true},
        {"to is not cc", SPAM, 0, one_condition(RULE_TO, MATCH_CONTAINS, "friends.example"), false},
        {"cc: decoded quoted name", t18, 0,
         one_condition(RULE_CC, MATCH_IS, "John \"Johnny\" Doe <john.doe@example.com>"), true},
        {"cc: plain address among several", t18, 0,
         one_condition(RULE_CC, MATCH_IS, "simple@example.net"), true},
        // Subject, decoded; regular expressions.
        {"subject decoded", SPAM, 0, one_condition(RULE_SUBJECT, MATCH_CONTAINS, "größe"), true},
        {"subject regex", t16, 0, one_condition(RULE_SUBJECT, MATCH_REGEX, "\\(gtube\\)$"), true},
        {"subject regex, case asked for", t16, 0,
         one_condition(RULE_SUBJECT, MATCH_REGEX, "\\(gtube\\)$", "", 0, true), false},
        {"subject regex with a class", SPAM, 0,
         one_condition(RULE_SUBJECT, MATCH_REGEX, "rechnung\\s+\\d{2}"), true},
        {"empty first line of a folded subject", t6, 0, one_condition(RULE_SUBJECT, MATCH_IS, ""),
         false},
        // Any field by name, unfolded and decoded.
        {"header by name", SPAM, 0,
         one_condition(RULE_HEADER, MATCH_ENDS_WITH, "<news.example.de>", "list-id"), true},
        {"header by name, folded", t6, 0,
         one_condition(RULE_HEADER, MATCH_CONTAINS, "designates 66.202.209.213 as permitted",
                       "Authentication-Results"),
         true},
        {"header that is missing", HAM, 0,
         one_condition(RULE_HEADER, MATCH_CONTAINS, "", "List-Id"), false},
        // Size.
        {"size over", HAM, 5001, one_condition(RULE_SIZE_OVER, MATCH_CONTAINS, "", "", 5000), true},
        {"size over, equal", HAM, 5000, one_condition(RULE_SIZE_OVER, MATCH_CONTAINS, "", "", 5000),
         false},
        {"size under", HAM, 10, one_condition(RULE_SIZE_UNDER, MATCH_CONTAINS, "", "", 5000), true},
        {"size not known", HAM, -1, one_condition(RULE_SIZE_UNDER, MATCH_CONTAINS, "", "", 5000),
         false},
        // The spam filters' own verdicts.
        {"spam flag", SPAM, 0, one_condition(RULE_SPAM_FLAG, 0, ""), true},
        {"spam flag NO", HAM, 0, one_condition(RULE_SPAM_FLAG, 0, ""), false},
        {"spam status", SPAM, 0, one_condition(RULE_SPAM_STATUS, 0, ""), true},
        {"spam status No", HAM, 0, one_condition(RULE_SPAM_STATUS, 0, ""), false},
        {"score at the bound", SPAM, 0, one_condition(RULE_SPAM_SCORE, 0, "", "X-Spam-Score", 730),
         true},
        {"score under the bound", SPAM, 0,
         one_condition(RULE_SPAM_SCORE, 0, "", "X-Spam-Score", 731), false},
        {"score within the status", SPAM, 0,
         one_condition(RULE_SPAM_SCORE, 0, "", "X-Spam-Status", 500), true},
        {"negative score", HAM, 0, one_condition(RULE_SPAM_SCORE, 0, "", "X-Spam-Score", -200),
         true},
        {"no score field", t13, 0, one_condition(RULE_SPAM_SCORE, 0, "", "X-Spam-Score", 0), false},
        {"dkim failed", SPAM, 0, one_condition(RULE_AUTH_FAILED, 0, "", "dkim"), true},
        {"dmarc failed", SPAM, 0, one_condition(RULE_AUTH_FAILED, 0, "", "DMARC"), true},
        {"spf passed", SPAM, 0, one_condition(RULE_AUTH_FAILED, 0, "", "spf"), false},
        {"softfail of any server", HAM, 0, one_condition(RULE_AUTH_FAILED, 0, "", "spf"), true},
        {"only the trusted server counts", HAM, 0,
         one_condition(RULE_AUTH_FAILED, 0, "mx.example.org", "spf"), false},
        {"real mail: spf pass", t6, 0, one_condition(RULE_AUTH_FAILED, 0, "", "spf"), false},
        {"real mail: spf None", t17, 0, one_condition(RULE_AUTH_FAILED, 0, "", "spf"), false},
    };
    for (const Case &c : cases) {
        // A new set for each row, so the rule under test is at index 0 and no earlier row's rule
        // plays a part.
        RuleSet rules;
        std::string why;
        // A rule that was refused would match nothing, and the rows that expect false would then
        // pass for the wrong reason. The check for readable below guards against the same thing.
        ASSERT_TRUE(rule_check(c.rule, &why)) << c.what << ": " << why;
        rules.add(c.rule);
        ASSERT_TRUE(rules.entries()[0].readable) << c.what << ": " << rules.entries()[0].reason;
        // The message is handed over as a pointer and a length, and its text belongs to the table,
        // which outlives it.
        RuleMessage message(c.text.data(), int32_t(c.text.size()), c.size);
        // The account name has no influence here, because none of these rules is limited to chosen
        // accounts.
        EXPECT_EQ(rules.matches(0, &message, "account"), c.expected) << c.what;
    }
}

// Changes one rule step by step and adds each stage to a set of its own, so every question is
// about index 0. The message stays the same throughout: its subject "Lunch?" meets the first
// condition, while its domain example.net does not meet the second, example.com.
TEST(RuleMatch, AllOrAnyNegatedAndForChosenAccounts)
{
    display_init();
    Rule rule = one_condition(RULE_SUBJECT, MATCH_CONTAINS, "lunch");
    RuleCondition other;
    other.field = RULE_FROM_DOMAIN;
    other.match = MATCH_IS;
    other.pattern = "example.com";
    rule.conditions.push_back(other);
    RuleMessage ham(HAM, int32_t(strlen(HAM)), 100);

    RuleSet all;
    all.add(rule);
    // match_all is still at its default here, and the result shows that the default asks for all
    // conditions: true and false give no match.
    EXPECT_FALSE(all.matches(0, &ham, "a"));
    rule.match_all = false;
    RuleSet any;
    any.add(rule);
    EXPECT_TRUE(any.matches(0, &ham, "a"));
    // Negating the domain condition turns its false into true, so even with match_all set both
    // conditions now hold.
    rule.conditions[1].negate = true;
    rule.match_all = true;
    RuleSet negated;
    negated.add(rule);
    EXPECT_TRUE(negated.matches(0, &ham, "a"));
    // The conditions still hold, so from here on the account alone decides: "a" is not in the list
    // and "c" is.
    rule.accounts = {"b", "c"};
    RuleSet chosen;
    chosen.add(rule);
    EXPECT_FALSE(chosen.matches(0, &ham, "a"));
    EXPECT_TRUE(chosen.matches(0, &ham, "c"));
    RuleSet none;
    // Asking whether all of no conditions hold would give true, and an empty rule would then act
    // on every message. It must count as no match instead.
    none.add(Rule{});
    EXPECT_FALSE(none.matches(0, &ham, "a")) << "a rule without conditions matches nothing";
}

// Judges one message with a growing set of rules. The verdict gathers the actions of the rules
// that match and names one deciding rule by its index. A matching protect rule takes that place
// and cancels marking and background deletion, whatever its position.
TEST(RuleVerdict, FriendsListBeatsABlockRule)
{
    display_init();
    // No actions are set, so the rule keeps the default; the first verdict below shows this to
    // include RULE_ACTION_MARK, since the colour rule doesn't mark.
    Rule block = one_condition(RULE_SUBJECT, MATCH_CONTAINS, "webinar");
    block.name = "Webinars";
    block.delete_in_background = true;
    Rule friends = one_condition(RULE_FROM_ADDRESS, MATCH_IS, "someone@example.org");
    friends.name = "Friends";
    friends.match_all = false;
    friends.actions = RULE_ACTION_PROTECT;
    RuleCondition domain;
    domain.field = RULE_FROM_DOMAIN;
    domain.match = MATCH_IS;
    domain.pattern = "continuityinsights.com";
    friends.conditions.push_back(domain);
    Rule colour = one_condition(RULE_FROM_DOMAIN, MATCH_ENDS_WITH, ".com");
    colour.actions = RULE_ACTION_HIGHLIGHT | RULE_ACTION_QUIET;
    colour.colour = 0x102030;

    const std::string t13 = corpus("mail_test_13.eml");
    RuleMessage message(t13.data(), int32_t(t13.size()), int64_t(t13.size()));
    RuleSet rules;
    rules.add(block);
    rules.add(colour);
    RuleVerdict verdict = rules.judge(&message, "a");
    // Both rules match, and the block rule at index 0 is the one named.
    EXPECT_EQ(verdict.rule, 0);
    // The actions are put together: the mark comes from the block rule, highlight and quiet from
    // the colour rule, which also supplies the colour.
    EXPECT_EQ(verdict.actions, RULE_ACTION_MARK | RULE_ACTION_QUIET | RULE_ACTION_HIGHLIGHT);
    EXPECT_EQ(verdict.colour, 0x102030u);
    EXPECT_TRUE(verdict.delete_in_background);

    rules.add(friends); // after the block rule: order does not let a block rule win
    verdict = rules.judge(&message, "a");
    EXPECT_EQ(verdict.rule, 2);
    // Only the two bits in the mask are compared: protect must be set and mark must be gone.
    // Whether the colour rule's highlight and quiet remain is left open here.
    EXPECT_EQ(verdict.actions & (RULE_ACTION_MARK | RULE_ACTION_PROTECT), RULE_ACTION_PROTECT);
    // The block rule still matches and still asks for deletion, so this shows that protection
    // clears the flag as well as the mark.
    EXPECT_FALSE(verdict.delete_in_background);

    Rule off = block;
    off.enabled = false;
    RuleSet switched_off;
    switched_off.add(off);
    EXPECT_EQ(switched_off.judge(&message, "a").actions, 0);
    // Index 0 is a real rule, so -1 is what says that no rule decided.
    EXPECT_EQ(switched_off.judge(&message, "a").rule, -1);
}

TEST(RuleRecord, RoundTripAndUnreadableRecordsKept)
{
    // The fields are given values that are easy to tell from a plain rule's, such as disabled,
    // negated and any instead of all, so that one lost on the way shows up as a difference.
    Rule rule = one_condition(RULE_HEADER, MATCH_REGEX, "^b(a|o)g\\b", "X-Mailer", 42, true);
    rule.name = "Bögus";
    rule.enabled = false;
    rule.match_all = false;
    rule.accounts = {"pop.example.org-995-me"};
    rule.actions = RULE_ACTION_HIGHLIGHT | RULE_ACTION_QUIET;
    rule.colour = 0xabcdef;
    rule.conditions[0].negate = true;
    const std::string record = rule_record_write(rule);
    Rule back;
    std::string why;
    ASSERT_TRUE(rule_record_read(reinterpret_cast<const uint8_t *>(record.data()), record.size(),
                                 &back, &why))
        << why;
    // Writing the rule that was read back and comparing the bytes covers all that the record
    // holds, without a check for each field.
    EXPECT_EQ(rule_record_write(back), record);
    EXPECT_EQ(back.name, "Bögus");
    EXPECT_EQ(back.conditions[0].name, "X-Mailer");

    // A later version's record, a cut one, one with an unknown item, one whose pattern no longer
    // compiles: each stays as it was and does nothing.
    std::string later = record;
    // Byte 1 is overwritten with 2 to make the record look like one of a later version.
    later[1] = 2;
    // Three bytes short, so the record ends before its last item is complete.
    std::string cut = record.substr(0, record.size() - 3);
    // The length 4 has to be given, because the literal contains a zero byte and the string would
    // otherwise end after two characters.
    std::string unknown = record + std::string("\x63\x01\x00\x01", 4);
    Rule broken_rule = rule;
    // The pattern is first written as "ok" and then replaced in the finished record by "(?", which
    // has the same length, so lengths stored in the record stay true and only the expression is
    // broken. The search finds the pattern because none of the rule's other texts contains "ok".
    broken_rule.conditions[0].pattern = "ok";
    std::string broken = rule_record_write(broken_rule);
    broken.replace(broken.find("ok"), 2, "(?");
    RuleSet rules;
    rules.load({later, cut, unknown, broken, record});
    // An unreadable record still takes up its entry, so the five entries keep the order in which
    // the records were loaded.
    ASSERT_EQ(rules.entries().size(), 5u);
    for (int i = 0; i < 4; i++) {
        EXPECT_FALSE(rules.entries()[i].readable) << i;
        EXPECT_FALSE(rules.entries()[i].reason.empty()) << i;
    }
    // The record is kept byte for byte even though it could not be read, so it can be stored again
    // unchanged.
    EXPECT_EQ(rules.entries()[0].record, later);
    EXPECT_EQ(rules.entries()[3].record, broken);
    // Four unreadable records before it don't keep a good one from being read.
    EXPECT_TRUE(rules.entries()[4].readable);
}

// rule_check returns false and puts the reason in why. The texts are tested for the words that
// help the user find the mistake, not for the full wording.
TEST(RuleRecord, EditorRefusesWhatCannotWork)
{
    std::string why;
    EXPECT_FALSE(rule_check(one_condition(RULE_SUBJECT, MATCH_REGEX, "(unclosed"), &why));
    // Conditions are counted from 1 in the message, so the one at index 0 is called "Condition 1".
    EXPECT_NE(why.find("Condition 1"), std::string::npos) << why;
    EXPECT_NE(why.find("offset"), std::string::npos) << why;
    // A header condition without the header's name has nothing to look in, so it is refused
    // although its pattern is fine.
    EXPECT_FALSE(rule_check(one_condition(RULE_HEADER, MATCH_IS, "x", ""), &why));
    EXPECT_NE(why.find("name"), std::string::npos) << why;
    // Literal texts are never read as expressions.
    EXPECT_TRUE(rule_check(one_condition(RULE_SUBJECT, MATCH_CONTAINS, "(unclosed [*"), &why));
    // If a wildcard's literal parts were put between \Q and \E in an expression, this \E would end
    // the quoting early and leave the bracket as an unclosed group. The pattern has to be accepted
    // all the same.
    EXPECT_TRUE(rule_check(one_condition(RULE_SUBJECT, MATCH_WILDCARD, "a\\E(*"), &why));
}

// The nested repeat can divide 40 letters into groups in 2 to the power of 39 ways, and the final
// "!" makes each of them fail. Trying them all would take far too long, so matching has to give up
// early and report no match.
TEST(RulePattern, RunawayBacktrackingEndsAsNoMatch)
{
    RulePattern pattern;
    ASSERT_TRUE(pattern.compile("^(a+)+$", MATCH_REGEX, false));
    const std::string text = std::string(40, 'a') + "!";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pattern.matches(text));
    // The bound is generous, so a slow machine passes, while a search without a limit would still
    // go far beyond it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The same compiled pattern still works after a search that was given up, and this text
    // matches at the first attempt.
    EXPECT_TRUE(pattern.matches(std::string(40, 'a')));
    // Text that is not UTF-8 matches nothing, not even an empty pattern.
    RulePattern any;
    ASSERT_TRUE(any.compile("", MATCH_CONTAINS, false));
    // In UTF-8 the byte E9 begins a sequence of three bytes, and here nothing follows it, so the
    // text is invalid. The empty pattern would otherwise be found in any text.
    EXPECT_FALSE(any.matches(std::string("caf\xe9")));
}

} // namespace
