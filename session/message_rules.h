// SPDX-License-Identifier: GPL-3.0-or-later
// The rules where the listing makes its entries: each TOP reply is judged as its entry is made,
// and the verdict goes into the entry (mark, highlight, quiet, the deciding rule's name).
// No Qt here.
#pragma once

#include <cstdint>

#include "rules/rule_set.h"

struct Account;
struct MessageEntry;
struct Settings;

// Reads the settings' rules into `rules` (unreadable ones are kept and do nothing).
void rules_from_settings(RuleSet *rules, const Settings *settings);

// Judges the message of `entry` (its TOP reply `text` of `length` bytes, its size) by `rules`
// for `account`, and stores the verdict: rule, rule_actions, highlight, rule_name, and mark 1
// when a rule marks it. Null or empty rules leave the entry as it is.
void entry_apply_rules(MessageEntry *entry, const RuleSet *rules, const Account *account,
                       const char *text, int32_t length);
