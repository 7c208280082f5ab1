// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/record_file.h"

#include "base/alloc.h"
#include "settings/settings.h"

#include <cstdlib>

int record_context_usable(const RecordContext *context)
{
    // The order matters: the context is tested before its key, and the key before its first
    // character.
    return context != nullptr && context->password_key != nullptr &&
                   context->password_key[0] != '\0'
               ? 1
               : 0;
}

int account_save(BFile *file, void *item, const void *context)
{
    const RecordContext *record = static_cast<const RecordContext *>(context);
    // Tested before the first write, so a refused account leaves no part of a record behind.
    if (!record_context_usable(record))
        return 0;
    const Account *account = static_cast<const Account *>(item);
    // Single results are not looked at: a failed write is kept in the file's record and
    // reported by bfile_close.
    bfile_write_uint16(file, account->tag);
    bfile_write_text(file, account->description);
    bfile_write_text(file, account->host);
    // Stored as its 16-bit pattern: -25536 is written as 40000, and the cast in account_load turns
    // it back.
    bfile_write_uint16(file, static_cast<uint16_t>(account->port));
    bfile_write_text(file, account->user_name);
    bfile_write_scrambled(file, account->password, record->password_key);
    return 1;
}

void *account_load(BFile *file, const void *context)
{
    const RecordContext *record = static_cast<const RecordContext *>(context);
    if (!record_context_usable(record))
        return nullptr;
    Account *account = static_cast<Account *>(alloc_or_exit(sizeof(Account)));
    // account_destroy may get a half-read account, so every text pointer is null before the first
    // read can fail.
    account->description = nullptr;
    account->host = nullptr;
    account->user_name = nullptr;
    account->password = nullptr;
    // The extension block, read after every account, may change these.
    account_extension_defaults(account);
    uint16_t tag = 0;
    uint16_t port = 0;

    // Each step runs only when the ones before it read whole: a cut record reads no further.
    bool whole = bfile_read_uint16(file, &tag) &&
                 (account->description = bfile_read_text(file, TEXT_CAPACITY)) != nullptr &&
                 (account->host = bfile_read_text(file, TEXT_CAPACITY)) != nullptr &&
                 bfile_read_uint16(file, &port) &&
                 (account->user_name = bfile_read_text(file, TEXT_CAPACITY)) != nullptr &&
                 (account->password =
                      bfile_read_scrambled(file, TEXT_CAPACITY, record->password_key)) != nullptr;
    // The texts read so far belong to the account and go with it.
    if (!whole) {
        account_destroy(account);
        return nullptr;
    }
    account->tag = tag;
    account->port = static_cast<int16_t>(port);
    return account;
}

int32_t list_save(const ItemList *list, BFile *file, const void *context)
{
    // The format has 16 signed bits for the count; counts up to 32767 go out unchanged.
    int16_t n = list->save_hook != nullptr ? static_cast<int16_t>(list->count & 0xFFFF) : 0;
    bfile_write_uint16(file, static_cast<uint16_t>(n));
    // Bounded by the number written above, not by list->count, so that the items match the count a
    // reader finds.
    for (int32_t i = 0; i < n; i++)
        list->save_hook(file, list->items[i], context);
    return n;
}

int32_t list_load(ItemList *list, BFile *file, const void *context)
{
    uint16_t raw;
    if (!bfile_read_uint16(file, &raw))
        return -1;
    // Read as signed, as list_save wrote it: the bytes FF FF give -1, which is refused below.
    int32_t n = static_cast<int16_t>(raw);
    // An empty list needs no load hook; with items to read and no hook, the load fails before the
    // first one.
    if (n < 0 || (n > 0 && list->load_hook == nullptr))
        return -1;
    for (int32_t i = 0; i < n; i++) {
        void *item = list->load_hook(file, context);
        if (item == nullptr)
            return -1;
        // An item that was not inserted still belongs to this function, so it is freed here; the
        // earlier ones stay with the list.
        if (list_insert(list, i, item) < 0) {
            if (list->free_hook != nullptr)
                list->free_hook(item);
            return -1;
        }
    }
    return n;
}
