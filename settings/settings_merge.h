// SPDX-License-Identifier: GPL-3.0-or-later
// Merging two writers' settings: what this program read (the base), what it holds now (ours)
// and what another writer put in the file meanwhile (theirs).
//
// Accounts are matched by their mailbox: the host (letters in any case), the port and the user
// name, the n-th account of a mailbox with the n-th one of the same mailbox elsewhere. For each
// field, of an account and program-wide, ours is taken where we changed it since the base,
// theirs otherwise. An account only one side added is kept; one side removed stays removed
// unless the other side changed it, and then it is kept (nothing edited is dropped). The
// accounts come in the order of theirs, then ours that theirs does not hold.
#pragma once

#include "settings/settings.h"

// What a merge did, for telling the user.
struct SettingsMergeReport
{
    int theirs_added;   // accounts the other writer added, kept
    int theirs_removed; // accounts the other writer removed, left out
    int theirs_changed; // accounts (and the program-wide fields, as one) the other writer changed
    int both_changed;   // fields both sides changed to different values: ours were taken
};

// A new, independent copy of `settings`, each account made by account_create.
[[nodiscard]] Settings *settings_clone(const Settings *settings);

// The merged settings (the caller destroys them); `report` (may be null) says what came from
// theirs. None of the three is changed.
[[nodiscard]] Settings *settings_merge(const Settings *base, const Settings *ours,
                                       const Settings *theirs, SettingsMergeReport *report);
