// Accounts and item lists in the settings file.
//
// account_save and account_load are the save and load hooks of the `accounts` list
// (settings_create wires them up); list_save and list_load write and read any ItemList through
// its hooks. An account record is: tag (16 bits), description and host (texts), port (16 bits),
// user_name (text), password (text scrambled with PASSWORD_KEY). A list is its 16-bit signed
// count, then its items in order. texts_unscramble() must have run before an account is saved
// or loaded (the password key is one of the program's texts).
#pragma once

#include <cstdint>

#include "base/item_list.h"
#include "settings/bfile.h"

// Writes one account record for `account` (an Account). Returns 1; write errors are left in
// the file's record for bfile_close to report.
int account_save(BFile *file, void *account);

// Reads one account record and returns a new Account owned by the caller, each text of exactly
// its own length (longer stored texts cut to 199 characters). Null when the record was cut or
// damaged (nothing is left allocated then).
[[nodiscard]] void *account_load(BFile *file);

// Writes the low 16 bits of the list's count as a signed 16-bit number, then each item through
// the save hook. Returns the number of items written (0, with a count of 0 in the file, for a
// list without a save hook).
int32_t list_save(const ItemList *list, BFile *file);

// Reads a count and that many items through the load hook, inserting them at positions 0, 1,
// 2, ... (ahead of what the list held). Returns the count stored in the file, or -1 when the
// file is damaged: the count was not read whole or is negative, an item could not be read
// whole, or it could not be stored. The items read whole before the damage stay in the list;
// nothing after it is read.
[[nodiscard]] int32_t list_load(ItemList *list, BFile *file);
