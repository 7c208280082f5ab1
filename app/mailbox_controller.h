// SPDX-License-Identifier: GPL-3.0-or-later
// MailboxController: the one owner of the open session's state: the connection to the listed
// account, its message table, whether it is listed or being listed, and how many messages
// were deleted in it. The main window runs its commands on it; the title, the status bar, the
// message list, the tray and the background checks read it, so none of them keeps a state of
// its own that could disagree with it. The listed account is the settings' current account
// while the session is on.
#pragma once

#include <cstdint>

struct ItemList;

class MailboxController
{
  public:
    MailboxController() = default;
    ~MailboxController();
    MailboxController(const MailboxController &) = delete;
    MailboxController &operator=(const MailboxController &) = delete;

    int32_t Socket = -1;       // the open POP3 connection, -1 when there is none
    ItemList *Table = nullptr; // of MessageEntry, owned; LVMsg shows one row per entry
    bool Connected = false;    // a mailbox is open and listed
    bool Connecting = false;   // the current account's listing runs
    int32_t Deleted = 0;       // messages deleted since connecting

    // Whether the session of account `index` is open or being opened, `current` being the
    // settings' current account: its listing counts for it, and no other connection may
    // compete with it.
    [[nodiscard]] bool SessionOn(int index, int current) const;
    // Replaces the table with `table` (owned from now on) and gives the old one back.
    [[nodiscard]] ItemList *SwapTable(ItemList *table);
};
