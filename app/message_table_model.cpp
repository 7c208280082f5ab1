// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/message_table_model.h"

#include "app/rule_looks.h"

#include <QDate>
#include <QDateTime>
#include <QHeaderView>
#include <QTime>
#include <QTreeView>
#include <cstdio>
#include <cstring>

#include "base/item_list.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "headers/header_date.h"
#include "headers/header_fields.h"
#include "session/message_entry.h"
#include "win/text_convert.h"
#include "win/translation.h"

namespace {

// The list remembers whether a column was clicked in this property of the view.
constexpr const char SORTED_PROPERTY[] = "messagesSorted";

// Room for a size in decimal: a sign, ten digits and the NUL, with a margin.
constexpr size_t SIZE_TEXT_SIZE = 16;

// Indexed by MessageColumn, so the order here must follow the enum.
const char *const COLUMN_TITLES[MESSAGE_COLUMN_COUNT] = {"Delete", "From:", "Size", "Date",
                                                         "Subject"};

// A date that does not form a valid local time, such as month 0, yields 0 and sorts as the start
// of 1970.
int64_t listed_moment(const HeaderDate &date)
{
    const QDateTime local(QDate(date.year, date.month, date.day),
                          QTime(date.hour, date.minute, date.second));
    return local.isValid() ? local.toSecsSinceEpoch() : 0;
}

QString from_text(const MessageEntry *entry)
{
    // An entry without a sender gives an empty text; strlen must not be given null.
    const char *from = entry->from ? entry->from : "";
    return TextFromUtf8(display_address_text(from, strlen(from)));
}

QString subject_text(const MessageEntry *entry)
{
    const char *subject = entry->subject ? entry->subject : "";
    return TextFromUtf8(display_header_text(subject, strlen(subject)));
}

QString size_text(const MessageEntry *entry)
{
    if (entry->size == ENTRY_SIZE_UNKNOWN)
        return QStringLiteral("?"); // LIST said more than 32 bits hold
    char size[SIZE_TEXT_SIZE];
    snprintf(size, sizeof size, "%ld", long(entry->size));
    return QString::fromLatin1(size);
}

QString date_text(const MessageEntry *entry)
{
    char date[DATE_LIST_TEXT_SIZE];
    (void)date_format_list(&entry->date, date, sizeof date);
    // The text comes from the entry's stored date, while sorting prefers the moment of the Date
    // field, so neighbouring rows can look out of order when their time zones differ.
    return ShownListDate(date, entry->date.month);
}

// The Date column's tooltip: the message's own Date field, decoded.
QString date_tooltip(const MessageEntry *entry)
{
    char value[HEADER_VALUE_CAPACITY];
    if (entry->fields == nullptr ||
        !header_find_field(value, "Date", entry->fields, int32_t(strlen(entry->fields)), 0))
        return QStringLiteral("No Date field: the time of listing is shown");
    return TextFromUtf8(display_header_text(value, strlen(value)));
}

// Gives -1, 0 or 1 using only the < operator. Unlike a subtraction, it cannot overflow for sizes
// or 64-bit moments.
template <typename T>
int compare(const T &left, const T &right)
{
    return left < right ? -1 : right < left ? 1 : 0;
}

} // namespace

MessageTableModel::MessageTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// The reset leaves the model with no rows, and ShowNewEntries then inserts those of the new table.
// The model keeps the pointer without owning it, so the table must outlive its use here or be
// replaced by another call.
void MessageTableModel::SetTable(const ItemList *table)
{
    beginResetModel();
    Table = table;
    Keys.clear();
    endResetModel();
    ShowNewEntries();
}

void MessageTableModel::ShowNewEntries()
{
    // Keys.size() is the number of rows the views know about, so the entries past it are the new
    // ones. With 5 rows shown and 8 entries in the table, rows 5 to 7 are inserted. A table that
    // shrank is not noticed here; that takes Refresh.
    const int32_t shown = int32_t(Keys.size());
    const int32_t count = Table != nullptr ? list_count(Table) : 0;
    if (count <= shown)
        return;
    // Keys may grow only between the begin and end calls, because rowCount is its size and the
    // views must be told before it changes.
    beginInsertRows(QModelIndex(), shown, count - 1);
    Keys.reserve(size_t(count));
    for (int32_t i = shown; i < count; i++)
        Keys.push_back(KeysOf(EntryAt(i)));
    endInsertRows();
}

// Throws away all keys and builds them again, which also picks up changed senders, subjects and
// dates. Keys match entries by position, so after a removal the old ones would belong to the wrong
// messages.
void MessageTableModel::Refresh()
{
    beginResetModel();
    Keys.clear();
    endResetModel();
    ShowNewEntries();
}

void MessageTableModel::EntryChanged(int row)
{
    // The row is a table row, not a row as the sorted list shows it. One outside the shown range
    // is ignored.
    if (row < 0 || row >= rowCount())
        return;
    // The whole row is announced, since RuleRowData is asked for the colours of every cell, not
    // just the mark's. The keys stay as they are: they do not include the mark.
    emit dataChanged(index(row, 0), index(row, MESSAGE_COLUMN_COUNT - 1));
}

MessageEntry *MessageTableModel::EntryAt(int row) const
{
    return Table != nullptr ? static_cast<MessageEntry *>(list_get(Table, row)) : nullptr;
}

MessageTableModel::SortKeys MessageTableModel::KeysOf(const MessageEntry *entry)
{
    // The values must stand in the order of the SortKeys fields.
    return {from_text(entry), subject_text(entry), EntryMoment(entry)};
}

bool MessageTableModel::RowLess(int left, int right, int column) const
{
    const MessageEntry *a = EntryAt(left);
    const MessageEntry *b = EntryAt(right);
    // An entry may already be in the table without having its keys yet; table order then decides,
    // and Keys is not read past its end.
    if (a == nullptr || b == nullptr || left >= rowCount() || right >= rowCount())
        return left < right;
    const SortKeys &ka = Keys[size_t(left)];
    const SortKeys &kb = Keys[size_t(right)];
    int order = 0;
    switch (column) {
    case COLUMN_MARK:
        // Marks compare as 0 or 1, so different nonzero marks are equal and unmarked rows come
        // first in ascending order.
        order = compare(int(a->mark != 0), int(b->mark != 0));
        break;
    case COLUMN_FROM:
        order = ka.from.compare(kb.from, Qt::CaseInsensitive);
        break;
    case COLUMN_SIZE:
        order = compare(a->size, b->size);
        break;
    case COLUMN_DATE:
        // With the time zone applied, 10:00 +0200 is 08:00 UTC and comes before 09:00 +0000 of the
        // same day.
        order = compare(ka.moment, kb.moment);
        break;
    case COLUMN_SUBJECT:
        order = ka.subject.compare(kb.subject, Qt::CaseInsensitive);
        break;
    default:
        break;
    }
    if (order != 0)
        return order < 0;
    // Rows equal in the column are ordered by message number, as are all rows for an unknown
    // column.
    return a->number < b->number;
}

int MessageTableModel::rowCount(const QModelIndex &parent) const
{
    // Counts the keys, not the table's entries, so an entry still to be announced by
    // ShowNewEntries is no row yet. A valid parent has no rows because the table is flat.
    return parent.isValid() ? 0 : int(Keys.size());
}

int MessageTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : MESSAGE_COLUMN_COUNT;
}

QVariant MessageTableModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against rowCount before use, which also keeps the access to Keys below in
    // range.
    const MessageEntry *entry =
        index.isValid() && index.row() < rowCount() ? EntryAt(index.row()) : nullptr;
    if (entry == nullptr)
        return QVariant();
    const SortKeys &keys = Keys[size_t(index.row())];
    // Sender and subject come decoded from the keys, as painting asks for them often. Mark, size
    // and date are read from the entry at each call, so a new mark shows without a Refresh.
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case COLUMN_MARK:
            return QString::fromLatin1(text_of(entry->mark != 0 ? TEXT_MARKED : TEXT_UNMARKED));
        case COLUMN_FROM:
            return keys.from;
        case COLUMN_SIZE:
            return size_text(entry);
        case COLUMN_DATE:
            return date_text(entry);
        case COLUMN_SUBJECT:
            return keys.subject;
        default:
            return QVariant();
        }
    }
    // RuleRowData is asked first and wins when it returns a valid value. For a tooltip it also
    // gets the text the cell would offer, which is left empty for the mark column.
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole || role == Qt::ToolTipRole) {
        QString shown;
        if (role == Qt::ToolTipRole && index.column() != COLUMN_MARK)
            shown = index.column() == COLUMN_DATE ? date_tooltip(entry)
                                                  : data(index, Qt::DisplayRole).toString();
        const QVariant ruled = RuleRowData(entry, role, shown);
        if (ruled.isValid())
            return ruled;
    }
    // Without an answer from the rules, only the Date column has a tooltip of its own.
    if (role == Qt::ToolTipRole && index.column() == COLUMN_DATE)
        return date_tooltip(entry);
    return QVariant();
}

QVariant MessageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The section is checked here because it indexes COLUMN_TITLES directly.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= MESSAGE_COLUMN_COUNT)
        return QVariant();
    return QString::fromLatin1(COLUMN_TITLES[section]);
}

MessageSortProxy::MessageSortProxy(MessageTableModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), Source(source)
{
    // Rows move only when the user sorts, or the list is rebuilt: not under the cursor when a
    // mark changes.
    setDynamicSortFilter(false);
    setSourceModel(source);
}

bool MessageSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Both indexes belong to the source model and carry the sorted column, so their rows can go to
    // RowLess unmapped.
    return Source->RowLess(left.row(), right.row(), left.column());
}

int64_t EntryMoment(const MessageEntry *entry)
{
    char value[HEADER_VALUE_CAPACITY];
    int64_t seconds = 0;
    // The steps run in order and stop at the first failure: header fields present, a Date field
    // found, its value understood. Any failure leads to the listed date below.
    if (entry->fields != nullptr &&
        header_find_field(value, "Date", entry->fields, int32_t(strlen(entry->fields)), 0) &&
        display_date_moment(value, strlen(value), &seconds))
        return seconds;
    return listed_moment(entry->date);
}

MessageEntry *EntryOfListRow(const QTreeView *list, int row)
{
    // A view without a model, or with one that is not a proxy, gives null.
    const auto *proxy = qobject_cast<const QSortFilterProxyModel *>(list->model());
    if (proxy == nullptr || row < 0 || row >= proxy->rowCount())
        return nullptr;
    const auto *source = static_cast<const MessageTableModel *>(proxy->sourceModel());
    // The shown row is mapped back to its table row: after a sort, row 0 of the list may be row 7
    // of the table.
    return source->EntryAt(proxy->mapToSource(proxy->index(row, 0)).row());
}

void SortMessageList(QTreeView *list, int column)
{
    QHeaderView *header = list->header();
    Qt::SortOrder order = Qt::AscendingOrder;
    // The old indicator must be read before it is set below. Clicking Date twice gives ascending,
    // then descending; clicking Size next starts ascending again.
    if (list->property(SORTED_PROPERTY).toBool() && header->sortIndicatorSection() == column)
        order = header->sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                   : Qt::AscendingOrder;
    list->setProperty(SORTED_PROPERTY, true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, order);
    // The proxy does not sort by itself, so it has to be told.
    list->model()->sort(column, order);
}

void ResortMessageList(QTreeView *list)
{
    if (!list->property(SORTED_PROPERTY).toBool())
        return;
    QHeaderView *header = list->header();
    // Repeats the header's column and direction without reversing them. Rows added since the last
    // sort find their place only through this call.
    list->model()->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
}
