// SPDX-License-Identifier: GPL-3.0-or-later
// The rules where the listing makes its entries: each TOP reply is judged as its entry is made,
// and the verdict goes into the entry (mark, highlight, quiet, the deciding rule's name).
// No Qt here.
#pragma once

#include <cstdint>

#include "base/item_list.h"
#include "rules/rule_set.h"

struct Account;
struct MessageEntry;
struct Settings;

// Reads the settings' rules into `rules` (unreadable ones are kept and do nothing).
void rules_from_settings(RuleSet *rules, const Settings *settings);

// Judges the message of `entry` (its TOP reply `text` of `length` bytes, its size) by `rules`
// for `account`, and stores the verdict: rule, rule_actions, highlight, rule_name, and mark 1
// when a rule marks it. With `rules` not null (even empty) the header block is kept in
// `header`, for table_judge_again and table_count_matches; null rules leave the entry as it is.
void entry_apply_rules(MessageEntry *entry, const RuleSet *rules, const Account *account,
                       const char *text, int32_t length);

// Judges every entry of `table` again by `rules` (after they changed) from the header it kept.
// A mark a rule made goes when no rule marks the message any more (a protect rule now covers
// it); a mark the user made stays. Returns how many entries' verdicts changed.
int32_t table_judge_again(ItemList *table, const RuleSet *rules, const Account *account);

// How many entries of `table` rule `index` of `rules` matches (whatever its switch and
// actions): what "Test on the open mailbox" shows.
[[nodiscard]] int32_t table_count_matches(const ItemList *table, const RuleSet *rules, size_t index,
                                          const Account *account);
