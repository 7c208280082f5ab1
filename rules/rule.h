// SPDX-License-Identifier: GPL-3.0-or-later
// Rule: what marks, protects, highlights or quiets a message before the user looks at it.
//
// A rule is a name, an on/off switch, the accounts it applies to (none named: all), a list of
// conditions of which all or any must hold, and what it does to a message that matches. Rules
// are kept in the settings file as self-describing records (rules/rule_record.h); a record this
// program cannot read stays a record, kept and written back byte for byte, and never acts.
// No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a condition looks at.
enum RuleField : uint8_t {
    RULE_FROM_ADDRESS = 1, // the sender's address, "name@example.org"
    RULE_FROM_DOMAIN = 2,  // the part of the sender's address after the "@"
    RULE_FROM_NAME = 3,    // the sender's display name, decoded
    RULE_TO = 4,           // each address of To: the address alone, or "Name <address>"
    RULE_CC = 5,           // the same for Cc
    RULE_SUBJECT = 6,      // the subject, decoded
    RULE_HEADER = 7,       // every field called `name`, decoded as text
    RULE_SIZE_OVER = 8,    // the size is over `number` octets
    RULE_SIZE_UNDER = 9,   // the size is under `number` octets
    RULE_SPAM_FLAG = 10,   // X-Spam-Flag: YES
    RULE_SPAM_STATUS = 11, // X-Spam-Status begins with "Yes"
    RULE_SPAM_SCORE = 12,  // the score in field `name` is at or over `number` hundredths
    RULE_AUTH_FAILED = 13, // Authentication-Results (RFC 8601) has method `name` failing
};
constexpr uint8_t RULE_FIELD_LAST = RULE_AUTH_FAILED;

// How a condition's pattern is compared with the text.
enum RuleMatch : uint8_t {
    MATCH_CONTAINS = 0,
    MATCH_IS = 1,
    MATCH_STARTS_WITH = 2,
    MATCH_ENDS_WITH = 3,
    MATCH_WILDCARD = 4, // the whole text: "*" any run of characters, "?" any one character
    MATCH_REGEX = 5,    // a Perl-compatible regular expression found anywhere in the text
};
constexpr uint8_t RULE_MATCH_LAST = MATCH_REGEX;

struct RuleCondition
{
    uint8_t field = RULE_SUBJECT; // RuleField
    uint8_t match = MATCH_CONTAINS;
    bool case_sensitive = false;
    bool negate = false; // the condition holds where the comparison does not
    std::string name;    // RULE_HEADER, RULE_SPAM_SCORE: the field; RULE_AUTH_FAILED: the
                         // method ("dkim", "spf", "dmarc")
    std::string pattern; // UTF-8; RULE_AUTH_FAILED: an authserv-id to trust, "" for any
    int64_t number = 0;  // sizes in octets; scores in hundredths
};

// What a matching rule does; a rule may do several.
enum RuleAction : uint8_t {
    RULE_ACTION_MARK = 1,      // mark for deletion
    RULE_ACTION_PROTECT = 2,   // no rule marks it
    RULE_ACTION_HIGHLIGHT = 4, // the row gets `colour`
    RULE_ACTION_QUIET = 8,     // no new-mail notification for it
};
constexpr uint8_t RULE_ACTIONS_ALL = 15;

struct Rule
{
    std::string name;
    bool enabled = true;
    bool match_all = true;             // all conditions must hold; false: any one
    std::vector<std::string> accounts; // account names (mail_check_state_name); none: all
    std::vector<RuleCondition> conditions;
    uint8_t actions = RULE_ACTION_MARK; // RuleAction flags
    uint32_t colour = 0xffe0e0;         // 0xRRGGBB, for RULE_ACTION_HIGHLIGHT
    bool delete_in_background = false;  // background checks delete what it marks
};

// Whether condition `field` compares a text with a pattern (the others test a number or a flag).
[[nodiscard]] bool rule_field_has_pattern(uint8_t field);
