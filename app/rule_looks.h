// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules' verdict on a message looks like in its row of the message list: the
// highlight colour (with a text colour that stays readable on it) and a tooltip line naming the
// rule that decided. One function, so that a list model's data() answers with it as it stands.
#pragma once

#include <QString>
#include <QVariant>

struct MessageEntry;

// The rules' part of `entry`'s row for `role` (Qt::BackgroundRole, Qt::ForegroundRole,
// Qt::ToolTipRole) in a column showing `shown`: a brush, or the shown text with the rule's line
// under it; an invalid QVariant where the rules give nothing for that role.
[[nodiscard]] QVariant RuleRowData(const MessageEntry *entry, int role, const QString &shown);

// "Marked by the rule "Spam"", "Protected by the rule "Friends"", and the like; "" when no rule
// decided. For the tooltip and the viewer.
[[nodiscard]] QString RuleVerdictText(const MessageEntry *entry);
