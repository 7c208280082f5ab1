// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's message list as a test meets it: rows in the order the list shows them
// (sorted or not), read and selected through the view, as a click or a key would.
#pragma once

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QRect>
#include <QString>
#include <QTreeView>

inline int row_count(const QTreeView *list)
{
    return list->model()->rowCount();
}

inline QString row_text(const QTreeView *list, int row, int column)
{
    return list->model()->index(row, column).data(Qt::DisplayRole).toString();
}

inline QString row_tooltip(const QTreeView *list, int row, int column)
{
    return list->model()->index(row, column).data(Qt::ToolTipRole).toString();
}

// Adds `row` to the selection, the current row staying.
inline void select_row(QTreeView *list, int row)
{
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

inline bool row_selected(const QTreeView *list, int row)
{
    return list->selectionModel()->isRowSelected(row, QModelIndex());
}

inline int selected_rows(const QTreeView *list)
{
    return int(list->selectionModel()->selectedRows().size());
}

// Makes `row` current; by default it alone is selected, as a click does.
inline void
set_current_row(QTreeView *list, int row,
                QItemSelectionModel::SelectionFlags how = QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows)
{
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), how);
}

// The current row, -1 for none.
inline int current_row(const QTreeView *list)
{
    const QModelIndex current = list->currentIndex();
    return current.isValid() ? current.row() : -1;
}

inline QRect row_rect(const QTreeView *list, int row)
{
    return list->visualRect(list->model()->index(row, 0));
}

// No row is current; the selection stays.
inline void clear_current_row(QTreeView *list)
{
    list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}
