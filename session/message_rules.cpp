// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/message_rules.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "headers/header_fields.h"
#include "rules/rule_message.h"
#include "session/mail_check.h"
#include "session/message_entry.h"
#include "settings/settings.h"

void rules_from_settings(RuleSet *rules, const Settings *settings)
{
    std::vector<std::string> records;
    for (int32_t i = 0; i < list_count(settings->rules); i++) {
        const auto *stored = static_cast<const StoredRule *>(list_get(settings->rules, i));
        records.emplace_back(reinterpret_cast<const char *>(stored->bytes), stored->length);
    }
    rules->load(records);
}

namespace {

// The header block of a TOP reply: up to its blank line, at most ENTRY_HEADER_KEEP bytes.
int32_t header_length(const char *text, int32_t length)
{
    const int32_t body = header_body_offset(text, length);
    const int32_t header = body == -1 ? length : body;
    return header < ENTRY_HEADER_KEEP ? header : ENTRY_HEADER_KEEP;
}

// Stores `verdict` in `entry`; false when it is the one the entry had.
bool store_verdict(MessageEntry *entry, const RuleSet *rules, const RuleVerdict &verdict)
{
    const int16_t rule = static_cast<int16_t>(verdict.rule + 1);
    const bool same = entry->rule == rule && entry->rule_actions == verdict.actions &&
                      entry->highlight == verdict.colour;
    const bool marked_by_rule = entry->rule != 0 && (entry->rule_actions & RULE_ACTION_MARK);
    entry->rule = rule;
    entry->rule_actions = verdict.actions;
    entry->highlight = verdict.colour;
    entry->delete_in_background = verdict.delete_in_background;
    free(entry->rule_name);
    entry->rule_name = nullptr;
    if (verdict.rule >= 0) {
        const std::string &name = rules->entries()[size_t(verdict.rule)].rule.name;
        entry->rule_name = copy_text_or_exit(name.data(), name.size());
    }
    if (verdict.actions & RULE_ACTION_MARK) {
        if (entry->mark == 0)
            entry->mark = 1;
    } else if (marked_by_rule && entry->mark == 1) {
        entry->mark = 0;
    }
    return !same;
}

} // namespace

int32_t table_judge_again(ItemList *table, const RuleSet *rules, const Account *account)
{
    int32_t changed = 0;
    const std::string name = mail_check_state_name(account);
    for (int32_t i = 0; i < list_count(table); i++) {
        auto *entry = static_cast<MessageEntry *>(list_get(table, i));
        RuleVerdict verdict;
        if (entry->header != nullptr && rules != nullptr) {
            RuleMessage message(entry->header, int32_t(strlen(entry->header)), entry->size);
            verdict = rules->judge(&message, name);
        }
        if (store_verdict(entry, rules, verdict))
            changed++;
    }
    return changed;
}

int32_t table_count_matches(const ItemList *table, const RuleSet *rules, size_t index,
                            const Account *account)
{
    int32_t count = 0;
    const std::string name = mail_check_state_name(account);
    for (int32_t i = 0; i < list_count(table); i++) {
        const auto *entry = static_cast<const MessageEntry *>(list_get(table, i));
        if (entry->header == nullptr)
            continue;
        RuleMessage message(entry->header, int32_t(strlen(entry->header)), entry->size);
        if (rules->matches(index, &message, name))
            count++;
    }
    return count;
}

void entry_apply_rules(MessageEntry *entry, const RuleSet *rules, const Account *account,
                       const char *text, int32_t length)
{
    if (rules == nullptr)
        return;
    // Kept also while there are no rules: rules made later are tested on it.
    free(entry->header);
    entry->header = copy_text_or_exit(text, static_cast<size_t>(header_length(text, length)));
    if (rules->empty())
        return;
    RuleMessage message(text, length, entry->size);
    const RuleVerdict verdict = rules->judge(&message, mail_check_state_name(account));
    if (verdict.rule < 0)
        return;
    entry->rule = static_cast<int16_t>(verdict.rule + 1);
    entry->rule_actions = verdict.actions;
    entry->highlight = verdict.colour;
    entry->delete_in_background = verdict.delete_in_background;
    const std::string &name = rules->entries()[size_t(verdict.rule)].rule.name;
    free(entry->rule_name);
    entry->rule_name = copy_text_or_exit(name.data(), name.size());
    if ((verdict.actions & RULE_ACTION_MARK) && entry->mark == 0)
        entry->mark = 1;
}
