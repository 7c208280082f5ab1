// SPDX-License-Identifier: GPL-3.0-or-later
// RuleMessage: what rules look at in one message, read from its header block once.
//
// Made from the text a TOP reply carries (header lines, blank line, body lines) and the
// message's size. Every field is kept whole and unfolded, in its order; the decoded forms
// (display_text.h) are made when a rule first asks for them. No Qt here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "headers/display_text.h"

class RuleMessage
{
  public:
    // `size` in octets, negative when it is not known (a size condition then never holds).
    RuleMessage(const char *text, int32_t length, int64_t size);

    [[nodiscard]] int64_t size() const
    {
        return size_;
    }

    // The raw values of every field called `name` (ASCII case ignored), unfolded, leading
    // blanks skipped, in their order.
    [[nodiscard]] std::vector<std::string> raw_values(const std::string &name) const;

    // The first mailbox of From; empty parts when there is none.
    [[nodiscard]] const DisplayAddress &sender();
    // The mailboxes of To or Cc.
    [[nodiscard]] const std::vector<DisplayAddress> &recipients(bool cc);
    // The decoded Subject, "" without one.
    [[nodiscard]] const std::string &subject();

  private:
    struct Field
    {
        std::string name;
        std::string value;
    };
    std::vector<Field> fields_;
    int64_t size_;
    std::optional<DisplayAddress> sender_;
    std::optional<std::vector<DisplayAddress>> to_, cc_;
    std::optional<std::string> subject_;
};
