// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/list_view.h"

#include <QTreeWidget>

void SetFullRowSelect(QTreeWidget *list)
{
    if (list == nullptr)
        return;
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
}
