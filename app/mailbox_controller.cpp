// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mailbox_controller.h"

#include "base/item_list.h"

// Keeps the session's message table: the destructor destroys the current one, while SwapTable
// leaves the old one to its caller.
MailboxController::~MailboxController()
{
    list_destroy(Table);
}

bool MailboxController::SessionOn(int index, int current) const
{
    return (Connected || Connecting) && index == current;
}

ItemList *MailboxController::SwapTable(ItemList *table)
{
    ItemList *before = Table;
    Table = table;
    return before;
}
