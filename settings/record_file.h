// SPDX-License-Identifier: GPL-3.0-or-later
// Accounts and item lists in the settings file.
//
// account_save and account_load are the save and load hooks of the `accounts` list
// (settings_create wires them up); list_save and list_load write and read any ItemList through
// its hooks. An account record is: tag (16 bits), description and host (texts), port (16 bits),
// user_name (text), password (text scrambled with the context's password key). A list is its
// 16-bit signed count, then its items in order. The hooks read nothing program-wide: the key
// comes in the RecordContext the caller hands to list_save/list_load.
#pragma once

#include <cstdint>

#include "base/item_list.h"
#include "settings/bfile.h"

// What the account records need besides the file: the key that scrambles passwords. The
// program makes one at start-up from its readable texts ({PASSWORD_KEY} once texts_unscramble
// has run); a file written with one key can be read only with the same key.
struct RecordContext
{
    const char *password_key; // NUL-terminated; a null or empty key saves and loads nothing
};

// 1 when `context` holds a key that can scramble (not null, not empty), else 0.
[[nodiscard]] int record_context_usable(const RecordContext *context);

// Writes one account record for `account` (an Account) with the key of `context` (a
// RecordContext). Returns 1; write errors are left in the file's record for bfile_close to
// report. Returns 0 and writes nothing when the context has no usable key, so that a password
// is never written unscrambled.
int account_save(BFile *file, void *account, const void *context);

// Reads one account record with the key of `context` (a RecordContext) and returns a new
// Account owned by the caller, each text of exactly its own length (longer stored texts cut to
// 199 characters). Null when the record was cut or damaged, or the context has no usable key
// (nothing is left allocated then).
[[nodiscard]] void *account_load(BFile *file, const void *context);

// Writes the low 16 bits of the list's count as a signed 16-bit number, then each item through
// the save hook, which gets `context`. Returns the number of items written (0, with a count of 0
// in the file, for a list without a save hook).
int32_t list_save(const ItemList *list, BFile *file, const void *context);

// Reads a count and that many items through the load hook, which gets `context`, inserting them
// at positions 0, 1, 2, ... (ahead of what the list held). Returns the count stored in the file,
// or -1 when the
// file is damaged: the count was not read whole or is negative, an item could not be read
// whole, or it could not be stored. The items read whole before the damage stay in the list;
// nothing after it is read.
[[nodiscard]] int32_t list_load(ItemList *list, BFile *file, const void *context);
