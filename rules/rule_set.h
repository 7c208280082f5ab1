// SPDX-License-Identifier: GPL-3.0-or-later
// RuleSet: the rules of the settings, compiled once, and the verdict they give a message.
//
// The verdict: a message that a rule on for its account protects is marked by no rule; else
// the first rule that marks it marks it. Highlight and quiet come from the first rule that
// gives each; a marked message is quiet as well (it is not announced). The rule that decided is
// the protecting one, else the marking one, else the first that matched. Rules that are off or
// unreadable do nothing. No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules/rule.h"
#include "rules/rule_pattern.h"

class RuleMessage;

struct RuleVerdict
{
    int32_t rule = -1;                 // index of the rule that decided, -1 when none matched
    uint8_t actions = 0;               // RuleAction flags that apply to the message
    uint32_t colour = 0;               // with RULE_ACTION_HIGHLIGHT
    bool delete_in_background = false; // the marking rule deletes during background checks
};

// One stored rule: readable and compiled, or kept as the bytes it was read from.
struct RuleEntry
{
    Rule rule;
    bool readable = false;
    std::string reason;                // why it is not readable
    std::string record;                // the stored bytes, as read
    std::vector<RulePattern> patterns; // one per condition, for those that have a pattern
};

class RuleSet
{
  public:
    // Reads every record (each a byte string as the settings file keeps it).
    void load(const std::vector<std::string> &records);
    void add(const Rule &rule);

    [[nodiscard]] const std::vector<RuleEntry> &entries() const
    {
        return entries_;
    }
    [[nodiscard]] bool empty() const
    {
        return entries_.empty();
    }

    // The verdict for `message` of the account named `account` (mail_check_state_name).
    [[nodiscard]] RuleVerdict judge(RuleMessage *message, const std::string &account) const;

    // Whether rule `index` matches `message` of `account`, whatever its actions and switch.
    [[nodiscard]] bool matches(size_t index, RuleMessage *message,
                               const std::string &account) const;

  private:
    std::vector<RuleEntry> entries_;
};

// The score a spam filter's field gives, in hundredths ("7.25" gives 725; "score=-1.5" within
// X-Spam-Status gives -150). False when the value holds no number.
[[nodiscard]] bool rule_score_hundredths(const std::string &value, int64_t *hundredths);

// Whether an Authentication-Results value (RFC 8601) says that `method` ("dkim", "spf",
// "dmarc") failed ("fail", "softfail", "permerror"). With `authserv_id` not empty, only a
// value of that authentication service counts.
[[nodiscard]] bool rule_auth_failed(const std::string &value, const std::string &method,
                                    const std::string &authserv_id);
