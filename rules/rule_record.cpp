// SPDX-License-Identifier: GPL-3.0-or-later
#include "rules/rule_record.h"

#include "rules/rule_pattern.h"

namespace {

// Items of a record.
enum RuleTag : uint8_t {
    // These numbers are part of the stored bytes: giving a tag another number makes records
    // already saved read as something else, or be refused.
    TAG_NAME = 1,       // text
    TAG_ENABLED = 2,    // 1 byte, 0 or 1
    TAG_MATCH_ALL = 3,  // 1 byte, 0 or 1
    TAG_ACTIONS = 4,    // 1 byte: RuleAction flags
    TAG_COLOUR = 5,     // 4 bytes: 0xRRGGBB
    TAG_ACCOUNT = 6,    // text, once per account
    TAG_CONDITION = 7,  // items of a condition
    TAG_BACKGROUND = 8, // 1 byte, 0 or 1: delete during background checks
};

// Items of a condition.
enum ConditionTag : uint8_t {
    // A number space of its own: 1 is the field here but the name in the outer record, so a
    // condition's items must go through read_condition.
    CTAG_FIELD = 1,   // 1 byte: RuleField
    CTAG_MATCH = 2,   // 1 byte: RuleMatch
    CTAG_CASE = 3,    // 1 byte, 0 or 1
    CTAG_NEGATE = 4,  // 1 byte, 0 or 1
    CTAG_NAME = 5,    // text
    CTAG_PATTERN = 6, // text
    CTAG_NUMBER = 7,  // 8 bytes, signed
};

// Writes the low byte first and drops whatever lies above `size` bytes: 0x1234 in 2 bytes becomes
// 34 12. take_number reads the same order.
void put_number(std::string *out, uint64_t value, int size)
{
    for (int i = 0; i < size; i++)
        out->push_back(static_cast<char>(value >> (8 * i)));
}

// Length and value are capped together, so the item stays well formed. A capped item takes 65538
// bytes, more than RULE_RECORD_MAX, so rule_record_write gives "" instead of a record with a
// shortened text.
void put_item(std::string *out, uint8_t tag, const std::string &value)
{
    out->push_back(static_cast<char>(tag));
    put_number(out, value.size() > 0xffff ? 0xffff : value.size(), 2);
    out->append(value, 0, 0xffff);
}

// The width is fixed for each tag, since take_number accepts only the exact length. TAG_COLOUR
// with 0x102030 in 4 bytes gives 05 04 00 30 20 10 00.
void put_number_item(std::string *out, uint8_t tag, uint64_t value, int size)
{
    std::string bytes;
    put_number(&bytes, value, size);
    put_item(out, tag, bytes);
}

// Writes all seven items, whichever of them the field uses. With empty texts the run is 33 bytes:
// four items of 4, two empty texts of 3 and the number's 11. Name and pattern share the rest of
// the 65535 bytes an item can hold.
std::string condition_bytes(const RuleCondition &condition)
{
    std::string out;
    put_number_item(&out, CTAG_FIELD, condition.field, 1);
    put_number_item(&out, CTAG_MATCH, condition.match, 1);
    put_number_item(&out, CTAG_CASE, condition.case_sensitive, 1);
    put_number_item(&out, CTAG_NEGATE, condition.negate, 1);
    put_item(&out, CTAG_NAME, condition.name);
    put_item(&out, CTAG_PATTERN, condition.pattern);
    put_number_item(&out, CTAG_NUMBER, static_cast<uint64_t>(condition.number), 8);
    return out;
}

struct Item
{
    uint8_t tag;
    // Points into the record being read and owns nothing, so the record must outlive the item.
    const uint8_t *value;
    size_t length;
};

// Steps through a run of items; false at the end, or when the run is cut (then `*cut` is set).
struct ItemReader
{
    const uint8_t *bytes;
    size_t length;
    // Never passes `length`, so `length - offset` in next() cannot wrap round.
    size_t offset;
    // Callers look at this once their loop ends, because false from next() alone does not tell a
    // complete run from a cut one.
    bool cut;

    bool next(Item *item)
    {
        if (offset == length)
            return false;
        if (length - offset < 3) {
            cut = true;
            return false;
        }
        item->tag = bytes[offset];
        // Low byte first: 2C 01 is 0x012C, 300 bytes.
        item->length = bytes[offset + 1] | size_t(bytes[offset + 2]) << 8;
        offset += 3;
        // Compared with what is left before `value` is set, so that no item reaches past the end
        // of the run, whatever length it claims.
        if (length - offset < item->length) {
            cut = true;
            return false;
        }
        item->value = bytes + offset;
        offset += item->length;
        return true;
    }
};

bool take_number(const Item &item, int size, uint64_t *value)
{
    // Leaves `*value` unset on a wrong length, so callers must test the result before they look at
    // the number.
    if (item.length != static_cast<size_t>(size))
        return false;
    *value = 0;
    for (int i = 0; i < size; i++)
        *value |= uint64_t(item.value[i]) << (8 * i);
    return true;
}

// Refuses 2 to 255 as well as a wrong length, and then leaves `*flag` as it was.
bool take_flag(const Item &item, bool *flag)
{
    uint64_t value;
    if (!take_number(item, 1, &value) || value > 1)
        return false;
    *flag = value == 1;
    return true;
}

std::string text_of(const Item &item)
{
    // The length is passed because no zero byte ends the value; a zero byte inside it is kept.
    return std::string(reinterpret_cast<const char *>(item.value), item.length);
}

bool fail(std::string *why, const std::string &reason)
{
    if (why != nullptr)
        *why = reason;
    return false;
}

// Items may come in any order, and a repeated tag overwrites the earlier value. Only the field is
// required; whatever else is absent keeps the value `*condition` came in with.
bool read_condition(const Item &outer, RuleCondition *condition, std::string *why)
{
    ItemReader reader{outer.value, outer.length, 0, false};
    Item item;
    bool has_field = false;
    while (reader.next(&item)) {
        uint64_t value;
        switch (item.tag) {
        case CTAG_FIELD:
            if (!take_number(item, 1, &value) || value == 0 || value > RULE_FIELD_LAST)
                return fail(why, "unknown condition");
            condition->field = static_cast<uint8_t>(value);
            has_field = true;
            break;
        case CTAG_MATCH:
            if (!take_number(item, 1, &value) || value > RULE_MATCH_LAST)
                return fail(why, "unknown kind of match");
            condition->match = static_cast<uint8_t>(value);
            break;
        case CTAG_CASE:
            if (!take_flag(item, &condition->case_sensitive))
                return fail(why, "bad switch");
            break;
        case CTAG_NEGATE:
            if (!take_flag(item, &condition->negate))
                return fail(why, "bad switch");
            break;
        case CTAG_NAME:
            condition->name = text_of(item);
            break;
        case CTAG_PATTERN:
            condition->pattern = text_of(item);
            break;
        case CTAG_NUMBER:
            if (!take_number(item, 8, &value))
                return fail(why, "bad number");
            // Undoes the cast in condition_bytes: -1 is stored as eight FF bytes and comes back as
            // -1.
            condition->number = static_cast<int64_t>(value);
            break;
        default:
            return fail(why, "unknown item in a condition");
        }
    }
    if (reader.cut)
        return fail(why, "condition cut short");
    if (!has_field)
        return fail(why, "condition without a field");
    return true;
}

// The empty pattern is found in any valid UTF-8 text, the empty one included, so a failed match
// points to invalid bytes.
bool valid_utf8(const std::string &text)
{
    RulePattern any;
    return any.compile("", MATCH_CONTAINS, true) && any.matches(text);
}

} // namespace

// Relies on the order of RuleField: a field with a pattern that is added after RULE_HEADER would
// miss the compile check in rule_check. 0 passes here, which is why rule_check refuses it
// beforehand.
bool rule_field_has_pattern(uint8_t field)
{
    return field <= RULE_HEADER;
}

std::string rule_record_write(const Rule &rule)
{
    std::string out;
    out.push_back(static_cast<char>(RULE_RECORD_SIGNATURE));
    out.push_back(static_cast<char>(RULE_RECORD_FORMAT));
    put_item(&out, TAG_NAME, rule.name);
    put_number_item(&out, TAG_ENABLED, rule.enabled, 1);
    put_number_item(&out, TAG_MATCH_ALL, rule.match_all, 1);
    put_number_item(&out, TAG_ACTIONS, rule.actions, 1);
    // Bits above the low 24 are dropped, since rule_record_read refuses a colour over 0xffffff and
    // the whole rule with it.
    put_number_item(&out, TAG_COLOUR, rule.colour & 0xffffff, 4);
    put_number_item(&out, TAG_BACKGROUND, rule.delete_in_background, 1);
    for (const std::string &account : rule.accounts)
        put_item(&out, TAG_ACCOUNT, account);
    for (const RuleCondition &condition : rule.conditions) {
        std::string bytes = condition_bytes(condition);
        // put_item would cut a longer run in the middle of an item, so the whole rule is given up
        // instead.
        if (bytes.size() > 0xffff)
            return "";
        put_item(&out, TAG_CONDITION, bytes);
    }
    return out.size() <= RULE_RECORD_MAX ? out : std::string();
}

// The first problem ends the reading. Accounts and conditions add up in the order stored, while
// any other tag met twice keeps its last value.
bool rule_record_read(const uint8_t *bytes, size_t length, Rule *rule, std::string *why)
{
    *rule = Rule{};
    if (length < 2 || bytes[0] != RULE_RECORD_SIGNATURE)
        return fail(why, "not a rule");
    if (bytes[1] != RULE_RECORD_FORMAT)
        return fail(why, "written by another version");
    // Starts at 2, past the signature and format bytes.
    ItemReader reader{bytes, length, 2, false};
    Item item;
    while (reader.next(&item)) {
        uint64_t value;
        switch (item.tag) {
        case TAG_NAME:
            rule->name = text_of(item);
            break;
        case TAG_ENABLED:
            if (!take_flag(item, &rule->enabled))
                return fail(why, "bad switch");
            break;
        case TAG_MATCH_ALL:
            if (!take_flag(item, &rule->match_all))
                return fail(why, "bad switch");
            break;
        case TAG_ACTIONS:
            if (!take_number(item, 1, &value) || value > RULE_ACTIONS_ALL)
                return fail(why, "unknown action");
            rule->actions = static_cast<uint8_t>(value);
            break;
        case TAG_COLOUR:
            if (!take_number(item, 4, &value) || value > 0xffffff)
                return fail(why, "bad colour");
            rule->colour = static_cast<uint32_t>(value);
            break;
        case TAG_BACKGROUND:
            if (!take_flag(item, &rule->delete_in_background))
                return fail(why, "bad switch");
            break;
        case TAG_ACCOUNT:
            rule->accounts.push_back(text_of(item));
            break;
        case TAG_CONDITION: {
            RuleCondition condition;
            // read_condition has already put the reason in `why`.
            if (!read_condition(item, &condition, why))
                return false;
            rule->conditions.push_back(condition);
            break;
        }
        default:
            return fail(why, "unknown item");
        }
    }
    if (reader.cut)
        return fail(why, "cut short");
    // Every item is well formed by now; this refuses what shows only on the rule as a whole, such
    // as a missing field name or a pattern that does not compile.
    return rule_check(*rule, why);
}

bool rule_check(const Rule &rule, std::string *why)
{
    if (!valid_utf8(rule.name))
        return fail(why, "The name is not UTF-8 text.");
    for (size_t i = 0; i < rule.conditions.size(); i++) {
        const RuleCondition &condition = rule.conditions[i];
        const std::string where = "Condition " + std::to_string(i + 1) + ": ";
        if (condition.field == 0 || condition.field > RULE_FIELD_LAST)
            return fail(why, where + "unknown condition.");
        if ((condition.field == RULE_HEADER || condition.field == RULE_SPAM_SCORE ||
             condition.field == RULE_AUTH_FAILED) &&
            condition.name.empty())
            return fail(why, where + "the field's name is missing.");
        // The remaining fields do not use `pattern` as an expression, so a text there that would
        // not compile is no reason to refuse the rule.
        if (!rule_field_has_pattern(condition.field))
            continue;
        RulePattern pattern;
        std::string reason;
        if (!pattern.compile(condition.pattern, condition.match, condition.case_sensitive, &reason))
            return fail(why, where + reason + ".");
    }
    // Writes the record only to learn whether it fits. "" can mean nothing else, as a record that
    // fits has at least its signature and format bytes.
    if (rule_record_write(rule).empty())
        return fail(why, "The rule is too long to be saved.");
    return true;
}
