// SPDX-License-Identifier: GPL-3.0-or-later
#define PCRE2_CODE_UNIT_WIDTH 8
#include "rules/rule_pattern.h"

#include <pcre2.h>

#include <utility>

struct RulePatternCode
{
    pcre2_code *code;
};

namespace {

bool is_ascii_alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A literal for PCRE2: every ASCII character that is not a letter or digit gets a backslash
// (PCRE2 reads any escaped non-alphanumeric as itself); UTF-8 sequences stay as they are.
void append_literal(std::string *out, char c)
{
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && !is_ascii_alnum(byte)) {
        if (byte == '\0') {
            out->append("\\x{0}");
            return;
        }
        out->push_back('\\');
    }
    out->push_back(c);
}

} // namespace

std::string rule_pattern_expression(const std::string &pattern, uint8_t match)
{
    if (match == MATCH_REGEX)
        return pattern;
    std::string out;
    if (match == MATCH_IS || match == MATCH_STARTS_WITH || match == MATCH_WILDCARD)
        out.append("\\A");
    for (char c : pattern) {
        if (match == MATCH_WILDCARD && c == '*')
            out.append(".*");
        else if (match == MATCH_WILDCARD && c == '?')
            out.push_back('.');
        else
            append_literal(&out, c);
    }
    if (match == MATCH_IS || match == MATCH_ENDS_WITH || match == MATCH_WILDCARD)
        out.append("\\z");
    return out;
}

RulePattern::RulePattern(RulePattern &&other) noexcept : code_(std::exchange(other.code_, nullptr))
{
}

RulePattern &RulePattern::operator=(RulePattern &&other) noexcept
{
    if (this != &other) {
        release();
        code_ = std::exchange(other.code_, nullptr);
    }
    return *this;
}

RulePattern::~RulePattern()
{
    release();
}

void RulePattern::release()
{
    if (code_ == nullptr)
        return;
    pcre2_code_free(code_->code);
    delete code_;
    code_ = nullptr;
}

bool RulePattern::compile(const std::string &pattern, uint8_t match, bool case_sensitive,
                          std::string *why)
{
    release();
    if (match > RULE_MATCH_LAST) {
        if (why != nullptr)
            *why = "unknown kind of match";
        return false;
    }
    const std::string expression = rule_pattern_expression(pattern, match);
    // UCP: \w, \b and caseless matching by Unicode's properties, not ASCII's alone.
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOTALL;
    if (!case_sensitive)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()),
                                     expression.size(), options, &error, &offset, nullptr);
    if (code == nullptr) {
        if (why != nullptr) {
            PCRE2_UCHAR message[256];
            if (pcre2_get_error_message(error, message, sizeof message) < 0)
                message[0] = '\0';
            *why = std::string(reinterpret_cast<const char *>(message)) + " at offset " +
                   std::to_string(offset);
        }
        return false;
    }
    code_ = new RulePatternCode{code};
    return true;
}

bool RulePattern::matches(const char *text, size_t length) const
{
    if (code_ == nullptr)
        return false;
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
    pcre2_match_context *context = pcre2_match_context_create(nullptr);
    if (data == nullptr || context == nullptr) {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        return false;
    }
    // An expression that backtracks without end ("(a+)+$") gives up as no match, in well under
    // a second per text, rather than holding up the listing.
    pcre2_set_match_limit(context, RULE_MATCH_LIMIT);
    pcre2_set_depth_limit(context, RULE_MATCH_LIMIT / 10);
    int result =
        pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text), length, 0, 0, data, context);
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
    return result >= 0; // a text that is not UTF-8 gives a negative error: no match
}
