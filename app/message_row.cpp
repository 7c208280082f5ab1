// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/message_row.h"

#include <QDate>
#include <QDateTime>
#include <QHeaderView>
#include <QTime>
#include <QTreeWidget>
#include <cstring>

#include "headers/display_text.h"
#include "headers/header_fields.h"
#include "session/message_entry.h"

namespace {

// The list remembers whether a column was clicked in this property of the list widget.
constexpr const char SORTED_PROPERTY[] = "messagesSorted";

// Reads the fields as local time. A date or time that does not exist, such as day 0 or month 13,
// gives 0, so such a row sorts as the start of 1970.
int64_t listed_moment(const HeaderDate &date)
{
    const QDateTime local(QDate(date.year, date.month, date.day),
                          QTime(date.hour, date.minute, date.second));
    return local.isValid() ? local.toSecsSinceEpoch() : 0;
}

} // namespace

// Moment is worked out once here, so sorting does not parse the Date field again for each
// comparison. The row keeps only a pointer, so the entry must stay alive as long as the row is
// compared or used.
MessageRow::MessageRow(QTreeWidget *list, MessageEntry *entry)
    : QTreeWidgetItem(list), Entry(entry), Moment(EntryMoment(entry))
{
}

bool MessageRow::operator<(const QTreeWidgetItem &other) const
{
    // A row of another kind has no entry to compare, so Qt's own text comparison decides.
    const auto *that = dynamic_cast<const MessageRow *>(&other);
    if (that == nullptr)
        return QTreeWidgetItem::operator<(other);
    const int column = treeWidget() ? treeWidget()->sortColumn() : COLUMN_MARK;
    int order = 0;
    switch (column) {
    case COLUMN_MARK:
        // Any nonzero mark counts as 1: unmarked against marked gives 0 - 1 = -1, so unmarked rows
        // come first in ascending order.
        order = int(Entry->mark != 0) - int(that->Entry->mark != 0);
        break;
    case COLUMN_SIZE:
        order = Entry->size < that->Entry->size ? -1 : Entry->size > that->Entry->size ? 1 : 0;
        break;
    case COLUMN_DATE:
        order = Moment < that->Moment ? -1 : Moment > that->Moment ? 1 : 0;
        break;
    default:
        // From and Subject compare the cell texts, so the caller must have filled them in before
        // sorting.
        order = text(column).compare(that->text(column), Qt::CaseInsensitive);
        break;
    }
    if (order != 0)
        return order < 0;
    // Ties fall back to the message number.
    return Entry->number < that->Entry->number;
}

MessageEntry *EntryOfRow(QTreeWidgetItem *row)
{
    // The cast gives null for a null row and for an item that is not a MessageRow.
    auto *message_row = dynamic_cast<MessageRow *>(row);
    return message_row ? message_row->Entry : nullptr;
}

int64_t EntryMoment(const MessageEntry *entry)
{
    char value[HEADER_VALUE_CAPACITY];
    int64_t seconds = 0;
    if (entry->fields != nullptr &&
        header_find_field(value, "Date", entry->fields, int32_t(strlen(entry->fields)), 0) &&
        display_date_moment(value, strlen(value), &seconds))
        return seconds;
    return listed_moment(entry->date);
}

void SortMessageList(QTreeWidget *list, int column)
{
    QHeaderView *header = list->header();
    Qt::SortOrder order = Qt::AscendingOrder;
    // The property is tested first because the header names a sort section even before the first
    // click, which would otherwise count as a second one.
    if (list->property(SORTED_PROPERTY).toBool() && header->sortIndicatorSection() == column)
        order = header->sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                   : Qt::AscendingOrder;
    list->setProperty(SORTED_PROPERTY, true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, order);
    list->sortItems(column, order);
}

void ResortMessageList(QTreeWidget *list)
{
    if (!list->property(SORTED_PROPERTY).toBool())
        return;
    QHeaderView *header = list->header();
    // Takes column and direction from the header unchanged, where SortMessageList would reverse
    // them.
    list->sortItems(header->sortIndicatorSection(), header->sortIndicatorOrder());
}
