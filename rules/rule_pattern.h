// SPDX-License-Identifier: GPL-3.0-or-later
// Rule patterns: a condition's pattern compiled once, matched against many texts.
//
// Every kind of match is compiled to one PCRE2 expression over UTF-8: a literal pattern is
// escaped, "is" and "wildcard" are anchored at both ends, "starts with" and "ends with" at one.
// Without case_sensitive the comparison ignores case by Unicode's rules ("Ä" equals "ä").
// No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rules/rule.h"

struct RulePatternCode; // pcre2_code

// The most steps PCRE2 takes for one match before it counts as no match.
constexpr uint32_t RULE_MATCH_LIMIT = 200000;

class RulePattern
{
  public:
    RulePattern() = default;
    RulePattern(const RulePattern &) = delete;
    RulePattern &operator=(const RulePattern &) = delete;
    RulePattern(RulePattern &&other) noexcept;
    RulePattern &operator=(RulePattern &&other) noexcept;
    ~RulePattern();

    // Compiles `pattern` for `match` (RuleMatch). False with PCRE2's reason and the offset in
    // `why` (may be null) when it does not compile; the object then matches nothing.
    bool compile(const std::string &pattern, uint8_t match, bool case_sensitive,
                 std::string *why = nullptr);

    // Whether the compiled pattern matches `length` bytes of UTF-8 text. Text that is not
    // valid UTF-8 does not match.
    [[nodiscard]] bool matches(const char *text, size_t length) const;
    [[nodiscard]] bool matches(const std::string &text) const
    {
        return matches(text.data(), text.size());
    }

  private:
    void release();
    RulePatternCode *code_ = nullptr;
};

// The PCRE2 expression `match` makes of `pattern` (for tests and the editor's reasons).
[[nodiscard]] std::string rule_pattern_expression(const std::string &pattern, uint8_t match);
