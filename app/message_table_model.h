// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's message list as a model over the message table: one row per MessageEntry,
// in table (server) order. What a row shows is read from its entry in data(), and nowhere else;
// the list sorts through MessageSortProxy, so that every command finds the entry of the row it
// acts on whatever order the list shows.
//
// Rows compare by the column the list is sorted by: the mark; From and Subject by the text
// they show (decoded), ignoring letter case; Size by number; Date by the moment the message's
// Date field names, time zone applied, or, when the program cannot read it, by the date the
// row shows (the time of listing for a message without a date) as local time. Equal rows
// keep the server's order.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <cstdint>
#include <vector>

struct ItemList;
struct MessageEntry;
class QTreeView;

// The list's columns.
enum MessageColumn {
    COLUMN_MARK = 0,
    COLUMN_FROM = 1,
    COLUMN_SIZE = 2,
    COLUMN_DATE = 3,
    COLUMN_SUBJECT = 4,
    MESSAGE_COLUMN_COUNT = 5,
};

class MessageTableModel : public QAbstractTableModel
{
  public:
    explicit MessageTableModel(QObject *parent);

    // Shows `table` (may be null: no rows); its entries become rows as Refresh and
    // ShowNewEntries are called.
    void SetTable(const ItemList *table);
    // Rows for the entries appended to the table since the last call (a listing adds them
    // while it runs).
    void ShowNewEntries();
    // Shows the table as it is now, after entries were removed or the table emptied.
    void Refresh();
    // The entry of `row` changed (its mark).
    void EntryChanged(int row);

    // The entry of `row`, or null.
    [[nodiscard]] MessageEntry *EntryAt(int row) const;
    // Whether `left` sorts before `right` by `column` (rows of this model).
    [[nodiscard]] bool RowLess(int left, int right, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    // What sorting needs of a row, made once when the row appears: decoding a header for
    // every comparison would make sorting a large list slow.
    struct SortKeys
    {
        QString from;
        QString subject;
        int64_t moment; // seconds since 1970 UTC
    };
    [[nodiscard]] static SortKeys KeysOf(const MessageEntry *entry);

    const ItemList *Table = nullptr;
    std::vector<SortKeys> Keys; // one per shown row
};

// Sorts the rows of a MessageTableModel by MessageTableModel::RowLess.
class MessageSortProxy : public QSortFilterProxyModel
{
  public:
    explicit MessageSortProxy(MessageTableModel *source, QObject *parent);

  protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

  private:
    MessageTableModel *Source;
};

// The sort moment of `entry` (see above).
[[nodiscard]] int64_t EntryMoment(const MessageEntry *entry);

// The entry shown in row `row` of `list` (a view over a MessageSortProxy), in the order the list
// shows; null for none.
[[nodiscard]] MessageEntry *EntryOfListRow(const QTreeView *list, int row);

// A click on the header of `column`: sorts by it, ascending; a click on the column the list is
// already sorted by reverses the order.
void SortMessageList(QTreeView *list, int column);

// Sorts again as the last SortMessageList did, after rows were added or the table refreshed;
// rows stay in table order while no column was clicked.
void ResortMessageList(QTreeView *list);
