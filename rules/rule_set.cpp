// SPDX-License-Identifier: GPL-3.0-or-later
#include "rules/rule_set.h"

#include <strings.h>

#include "rules/rule_message.h"
#include "rules/rule_record.h"

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A text of blanks alone gives "": `first` runs up to `last`, and the second loop then stops at
// once.
std::string trimmed(const std::string &text)
{
    size_t first = 0, last = text.size();
    while (first < last && is_blank(text[first]))
        first++;
    while (last > first && is_blank(text[last - 1]))
        last--;
    return text.substr(first, last - first);
}

bool same_word(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// The text without its comments (RFC 5322 CFWS: parenthesised, nested, with quoted pairs).
std::string without_comments(const std::string &value)
{
    // Each opening parenthesis leaves one space, so the words around a comment stay apart:
    // "fail(a; b)x" becomes "fail x". The semicolon goes with the comment and cannot split the
    // value in rule_auth_failed. A comment left open swallows the rest.
    std::string out;
    int depth = 0;
    // Changes only outside comments: parentheses in a quoted string are kept as text, and a quote
    // inside a comment has no effect.
    bool quoted = false;
    for (size_t i = 0; i < value.size(); i++) {
        const char c = value[i];
        // A backslash takes the next character with it, so \) does not close a comment and \" does
        // not end a quoted string. Both characters are kept in a string and dropped in a comment.
        if (c == '\\' && i + 1 < value.size() && (depth > 0 || quoted)) {
            if (depth == 0)
                out.append(value, i, 2);
            i++;
        } else if (depth == 0 && c == '"') {
            quoted = !quoted;
            out.push_back(c);
        } else if (!quoted && c == '(') {
            depth++;
            out.push_back(' ');
        } else if (!quoted && c == ')' && depth > 0) {
            depth--;
        } else if (depth == 0) {
            out.push_back(c);
        }
    }
    return out;
}

// Cuts at the last @ because a quoted local part may hold one itself. Without any @ the result is
// "", which is still put to the pattern.
std::string domain_of(const std::string &address)
{
    const size_t at = address.rfind('@');
    return at == std::string::npos ? std::string() : address.substr(at + 1);
}

// No texts give false even for a pattern that matches the empty text, so a header field the
// message lacks does not match.
bool any_pattern_match(const RulePattern &pattern, const std::vector<std::string> &texts)
{
    for (const std::string &text : texts) {
        if (pattern.matches(text))
            return true;
    }
    return false;
}

// The bare test; RuleSet::matches applies `negate` afterwards. Missing data gives false here, so a
// negated condition on an absent header field holds. The size, spam and authentication fields
// leave `pattern` unused.
bool holds(const RuleCondition &condition, const RulePattern &pattern, RuleMessage *message)
{
    switch (condition.field) {
    case RULE_FROM_ADDRESS:
        return pattern.matches(message->sender().address);
    case RULE_FROM_DOMAIN:
        return pattern.matches(domain_of(message->sender().address));
    case RULE_FROM_NAME:
        return pattern.matches(message->sender().name);
    case RULE_TO:
    case RULE_CC:
        for (const DisplayAddress &each : message->recipients(condition.field == RULE_CC)) {
            // The address is tried alone first, so that an "is" pattern can equal it, then
            // together with the name.
            if (pattern.matches(each.address) ||
                (!each.name.empty() && pattern.matches(each.name + " <" + each.address + ">")))
                return true;
        }
        return false;
    case RULE_SUBJECT:
        return pattern.matches(message->subject());
    case RULE_HEADER: {
        std::vector<std::string> texts;
        for (const std::string &value : message->raw_values(condition.name))
            texts.push_back(display_header_text(value.data(), value.size()));
        return any_pattern_match(pattern, texts);
    }
    case RULE_SIZE_OVER:
        // A negative size satisfies neither this nor RULE_SIZE_UNDER. The limit itself is
        // excluded: with 1000, only 1001 and more is over.
        return message->size() >= 0 && message->size() > condition.number;
    case RULE_SIZE_UNDER:
        return message->size() >= 0 && message->size() < condition.number;
    case RULE_SPAM_FLAG:
        for (const std::string &value : message->raw_values("X-Spam-Flag")) {
            if (same_word(trimmed(value), "YES"))
                return true;
        }
        return false;
    case RULE_SPAM_STATUS:
        for (const std::string &value : message->raw_values("X-Spam-Status")) {
            const std::string text = trimmed(value);
            // The word must end after "yes": "Yes, score=7" counts, "yesterday" does not.
            if (text.size() >= 3 && strncasecmp(text.c_str(), "yes", 3) == 0 &&
                (text.size() == 3 || text[3] == ',' || is_blank(text[3])))
                return true;
        }
        return false;
    case RULE_SPAM_SCORE:
        for (const std::string &value : message->raw_values(condition.name)) {
            int64_t score;
            // `number` is in hundredths here: 500 is reached by "5" and "5.00" but not by "4.99".
            if (rule_score_hundredths(value, &score) && score >= condition.number)
                return true;
        }
        return false;
    case RULE_AUTH_FAILED:
        for (const std::string &value : message->raw_values("Authentication-Results")) {
            // For this field `name` holds the method and `pattern` the id of the authentication
            // service, compared as a plain word.
            if (rule_auth_failed(value, condition.name, condition.pattern))
                return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace

// Reads the number after the first "score=", in any case of letters, or from the start when there
// is none. Decimals past the second are cut, not rounded: "5.199" gives 519. `*hundredths` is left
// alone on false.
bool rule_score_hundredths(const std::string &value, int64_t *hundredths)
{
    size_t at = 0;
    const size_t score = [&] {
        // Adding 6 on the left avoids `size() - 6`, which would wrap round for a shorter value.
        for (size_t i = 0; i + 6 <= value.size(); i++) {
            if (strncasecmp(value.c_str() + i, "score=", 6) == 0)
                return i + 6;
        }
        return std::string::npos;
    }();
    if (score != std::string::npos)
        at = score;
    while (at < value.size() && is_blank(value[at]))
        at++;
    // Kept apart from the digits because the whole part of "-0.5" is 0 and cannot carry the sign;
    // the result is -50.
    bool negative = false;
    if (at < value.size() && (value[at] == '-' || value[at] == '+'))
        negative = value[at++] == '-';
    int64_t whole = 0;
    int digits = 0;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9' && digits < 12) {
        whole = whole * 10 + (value[at++] - '0');
        digits++;
    }
    // A digit before the point is required, so ".5" is no number.
    if (digits == 0)
        return false;
    int64_t fraction = 0;
    if (at < value.size() && value[at] == '.') {
        at++;
        // Runs twice even when digits are missing, so that an absent place counts as zero: for
        // "5.1" `fraction` is 1, then 10, and the total 510.
        for (int place = 0; place < 2; place++) {
            fraction *= 10;
            if (at < value.size() && value[at] >= '0' && value[at] <= '9')
                fraction += value[at++] - '0';
        }
    }
    const int64_t total = whole * 100 + fraction;
    *hundredths = negative ? -total : total;
    return true;
}

// Splits the value at semicolons once its comments are gone. "mx 1; dkim/1=fail header.d=x" gives
// the service "mx", then the method "dkim" with the result "fail". One failing result is enough,
// whatever others of the same method say.
bool rule_auth_failed(const std::string &value, const std::string &method,
                      const std::string &authserv_id)
{
    const std::string text = without_comments(value);
    size_t part_start = 0;
    bool first = true;
    // The last part ends at text.size() and puts `part_start` one past it, which ends the loop.
    while (part_start <= text.size()) {
        size_t part_end = text.find(';', part_start);
        if (part_end == std::string::npos)
            part_end = text.size();
        const std::string part = trimmed(text.substr(part_start, part_end - part_start));
        part_start = part_end + 1;
        if (first) {
            first = false;
            // The authserv-id, perhaps followed by a version number.
            const std::string id = part.substr(0, part.find_first_of(" \t"));
            // Another service's value is dropped whole, before any of its results is looked at.
            if (!authserv_id.empty() && !same_word(id, authserv_id.c_str()))
                return false;
            continue;
        }
        // "method[/version] = result" and properties after it.
        const size_t equals = part.find('=');
        // Passes over parts without a result, such as the empty one after a trailing semicolon.
        if (equals == std::string::npos)
            continue;
        std::string name = trimmed(part.substr(0, equals));
        name = name.substr(0, name.find('/'));
        std::string result = trimmed(part.substr(equals + 1));
        result = result.substr(0, result.find_first_of(" \t"));
        if (same_word(name, method.c_str()) &&
            (same_word(result, "fail") || same_word(result, "softfail") ||
             same_word(result, "permerror")))
            return true;
    }
    return false;
}

// Keeps one entry for each record, in order and with the unreadable ones, so the index in a
// RuleVerdict is also the record's index.
void RuleSet::load(const std::vector<std::string> &records)
{
    entries_.clear();
    for (const std::string &record : records) {
        RuleEntry entry;
        entry.record = record;
        entry.readable = rule_record_read(reinterpret_cast<const uint8_t *>(record.data()),
                                          record.size(), &entry.rule, &entry.reason);
        if (entry.readable) {
            // Adds a pattern even for conditions that use none, because matches() pairs
            // patterns[i] with conditions[i]. The result can be ignored: rule_record_read has
            // already refused a rule whose needed pattern does not compile.
            for (const RuleCondition &condition : entry.rule.conditions) {
                RulePattern pattern;
                (void)pattern.compile(condition.pattern, condition.match, condition.case_sensitive);
                entry.patterns.push_back(std::move(pattern));
            }
        } else {
            // Reading may have stopped half way, so the partly filled rule is discarded; the
            // record and the reason stay.
            entry.rule = Rule{};
        }
        entries_.push_back(std::move(entry));
    }
}

// Goes through the stored form, so the new rule meets the same checks as a loaded one, and
// unreadable entries pass on their bytes unchanged. Every entry is rebuilt, which ends references
// taken from entries().
void RuleSet::add(const Rule &rule)
{
    std::vector<std::string> records;
    for (const RuleEntry &entry : entries_)
        records.push_back(entry.record);
    records.push_back(rule_record_write(rule));
    load(records);
}

bool RuleSet::matches(size_t index, RuleMessage *message, const std::string &account) const
{
    if (index >= entries_.size() || !entries_[index].readable)
        return false;
    const RuleEntry &entry = entries_[index];
    const Rule &rule = entry.rule;
    // A rule that lists no accounts applies to all of them.
    if (!rule.accounts.empty()) {
        bool named = false;
        for (const std::string &each : rule.accounts)
            named = named || each == account;
        if (!named)
            return false;
    }
    // Without this, a rule with match_all and no conditions would skip the loop and match every
    // message.
    if (rule.conditions.empty())
        return false;
    for (size_t i = 0; i < rule.conditions.size(); i++) {
        const RuleCondition &condition = rule.conditions[i];
        const bool result = holds(condition, entry.patterns[i], message) != condition.negate;
        if (rule.match_all && !result)
            return false;
        if (!rule.match_all && result)
            return true;
    }
    // Reached with match_all when every condition held, and without it when none did.
    return rule.match_all;
}

RuleVerdict RuleSet::judge(RuleMessage *message, const std::string &account) const
{
    RuleVerdict verdict;
    // All rules are visited, because a later one may protect what an earlier one marks. If rule 0
    // highlights, 1 marks and 2 protects, and all match, the verdict has the colour of rule 0,
    // RULE_ACTION_PROTECT and the index 2; the mark is dropped.
    int32_t protecting = -1, marking = -1, first = -1;
    for (size_t i = 0; i < entries_.size(); i++) {
        const Rule &rule = entries_[i].rule;
        if (!entries_[i].readable || !rule.enabled || !matches(i, message, account))
            continue;
        const int32_t index = static_cast<int32_t>(i);
        if (first == -1)
            first = index;
        if ((rule.actions & RULE_ACTION_PROTECT) && protecting == -1)
            protecting = index;
        if ((rule.actions & RULE_ACTION_MARK) && marking == -1)
            marking = index;
        if ((rule.actions & RULE_ACTION_HIGHLIGHT) && !(verdict.actions & RULE_ACTION_HIGHLIGHT)) {
            verdict.actions |= RULE_ACTION_HIGHLIGHT;
            verdict.colour = rule.colour;
        }
        if (rule.actions & RULE_ACTION_QUIET)
            verdict.actions |= RULE_ACTION_QUIET;
    }
    if (protecting != -1) {
        verdict.actions |= RULE_ACTION_PROTECT;
        verdict.rule = protecting;
    } else if (marking != -1) {
        verdict.actions |= RULE_ACTION_MARK | RULE_ACTION_QUIET;
        verdict.rule = marking;
        verdict.delete_in_background = entries_[size_t(marking)].rule.delete_in_background;
    } else {
        // Still -1 when no rule matched.
        verdict.rule = first;
    }
    return verdict;
}
