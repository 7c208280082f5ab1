// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/message_rules.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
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

void entry_apply_rules(MessageEntry *entry, const RuleSet *rules, const Account *account,
                       const char *text, int32_t length)
{
    if (rules == nullptr || rules->empty())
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
