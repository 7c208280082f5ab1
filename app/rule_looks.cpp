// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/rule_looks.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>

#include "rules/rule.h"
#include "session/message_entry.h"
#include "win/text_convert.h"

namespace {

// Turns the verdict stored in a message entry into what a list row shows: two colours and a
// tooltip. Both public functions first turn away a null entry and rule 0, so the rule's name and
// colour are read only when a rule decided.
QString tr(const char *text)
{
    return QCoreApplication::translate("RuleLooks", text);
}

QColor highlight_of(const MessageEntry *entry)
{
    // The colour is packed as 0xRRGGBB: 0xff8000 gives red 255, green 128, blue 0. Bits above the
    // lowest 24 are ignored.
    const uint32_t rgb = entry->highlight;
    return QColor(int(rgb >> 16 & 0xff), int(rgb >> 8 & 0xff), int(rgb & 0xff));
}

} // namespace

QString RuleVerdictText(const MessageEntry *entry)
{
    if (entry == nullptr || entry->rule == 0)
        return QString();
    const QString name = TextFromUtf8(entry->rule_name != nullptr ? entry->rule_name : "");
    const uint8_t actions = entry->rule_actions;
    // Several action bits may be set, and the first match words the line: a marked and highlighted
    // message reads "Marked", though its row is still painted. "Quieted" is what remains when none
    // of the three is set.
    if (actions & RULE_ACTION_PROTECT)
        return tr("Protected by the rule \"%1\"").arg(name);
    if (actions & RULE_ACTION_MARK)
        return tr("Marked by the rule \"%1\"").arg(name);
    if (actions & RULE_ACTION_HIGHLIGHT)
        return tr("Highlighted by the rule \"%1\"").arg(name);
    return tr("Quieted by the rule \"%1\"").arg(name);
}

QVariant RuleRowData(const MessageEntry *entry, int role, const QString &shown)
{
    if (entry == nullptr || entry->rule == 0)
        return QVariant();
    const bool highlighted = (entry->rule_actions & RULE_ACTION_HIGHLIGHT) != 0;
    switch (role) {
    case Qt::BackgroundRole:
        return highlighted ? QVariant(QBrush(highlight_of(entry))) : QVariant();
    case Qt::ForegroundRole:
        if (!highlighted)
            return QVariant();
        // Dark text on a light colour, light text on a dark one, whatever the desktop's theme.
        return QBrush(highlight_of(entry).lightnessF() > 0.5 ? Qt::black : Qt::white);
    case Qt::ToolTipRole:
        // Without the test, an empty column's tooltip would start with a blank line.
        return shown.isEmpty() ? RuleVerdictText(entry) : shown + "\n" + RuleVerdictText(entry);
    default:
        return QVariant();
    }
}
