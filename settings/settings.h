// Settings and Account: the program's one settings record and its POP3 accounts.
//
// The program keeps exactly one Settings for its whole run. It owns the `accounts` list, and
// the list owns every Account in it (free hook account_destroy; save and load hooks
// account_save and account_load of settings/record_file.h). Texts are NUL-terminated 8-bit
// strings of at most TEXT_CAPACITY - 1 characters. Every allocation goes through alloc_or_exit;
// nothing here returns an error.
#pragma once

#include <cstdint>

#include "base/item_list.h"

// Room for an account text: 199 characters and the terminator.
constexpr int TEXT_CAPACITY = 200;

// The POP3 port an account gets when nothing else is said.
constexpr int16_t DEFAULT_POP3_PORT = 110;

struct Account
{
    uint16_t tag;      // carried along and saved; nothing shows or changes it
    char *description; // the account's name in the lists
    char *host;        // POP3 server name or dotted address
    int16_t port;      // TCP port; no dialog changes it
    char *user_name;
    char *password; // plain in memory, scrambled only in the settings file
};

struct Settings
{
    int16_t lines_to_show;       // body lines asked for with TOP; 0 means headers only
    ItemList *accounts;          // of Account
    int16_t current_account;     // index into accounts; 0 when the list is empty
    uint8_t show_about_at_start; // 0 or 1
};

// A new Settings with the defaults: no accounts (capacity 20, step 5), lines_to_show 0,
// current_account 0, show_about_at_start 1.
[[nodiscard]] Settings *settings_create();

// Destroys the accounts and the record. Null does nothing.
void settings_destroy(Settings *settings);

// A new Account: tag 0, port 110, four empty texts each with room for 199 characters.
[[nodiscard]] Account *account_create();

// A new, independent copy; each text gets storage of exactly its own length.
[[nodiscard]] Account *account_clone(const Account *account);

// Copies all six fields of `source` into `target`, the texts into the target's own storage,
// each cut to 199 characters. The target must come from account_create.
void account_assign(Account *target, const Account *source);

// Releases the texts and the record. Null does nothing.
void account_destroy(Account *account);
