// SPDX-License-Identifier: GPL-3.0-or-later
// MessageRow: one row of the main window's message list. A row refers to its MessageEntry, so
// that every command acts on the message in the row whatever order the list is sorted in.
//
// Rows compare by the column the list is sorted by: the mark; From and Subject by the text
// they show (decoded), ignoring letter case; Size by number; Date by the moment the message's
// Date field names, time zone applied, or, when the program cannot read it, by the date the
// row shows (the time of listing for a message without a date) as local time. Equal rows
// keep the server's order.
#pragma once

#include <QTreeWidgetItem>
#include <cstdint>

struct MessageEntry;
class QTreeWidget;

// The list's columns.
enum MessageColumn {
    COLUMN_MARK = 0,
    COLUMN_FROM = 1,
    COLUMN_SIZE = 2,
    COLUMN_DATE = 3,
    COLUMN_SUBJECT = 4,
};

class MessageRow : public QTreeWidgetItem
{
  public:
    // Appends a row for `entry` to `list`; the texts are written by the caller.
    MessageRow(QTreeWidget *list, MessageEntry *entry);

    MessageEntry *const Entry;
    const int64_t Moment; // seconds since 1970 UTC, for sorting by date

    bool operator<(const QTreeWidgetItem &other) const override;
};

// The entry of a row of the message list; null for null.
[[nodiscard]] MessageEntry *EntryOfRow(QTreeWidgetItem *row);

// The sort moment of `entry` (see above).
[[nodiscard]] int64_t EntryMoment(const MessageEntry *entry);

// A click on the header of `column`: sorts by it, ascending; a click on the column the list is
// already sorted by reverses the order.
void SortMessageList(QTreeWidget *list, int column);

// Sorts again as the last SortMessageList did, after the rows were rebuilt; rows stay in table
// order while no column was clicked.
void ResortMessageList(QTreeWidget *list);
