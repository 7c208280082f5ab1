// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/list_view.h"

#include <QTreeView>

void SetFullRowSelect(QTreeView *list)
{
    if (list == nullptr)
        return;
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Row selection alone would still draw the focus frame around one cell only.
    list->setAllColumnsShowFocus(true);
}
