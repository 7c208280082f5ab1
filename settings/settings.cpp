// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include "base/alloc.h"
#include "base/secure_memory.h"
#include "base/text_helpers.h"
#include "settings/record_file.h"

#include <cstdlib>
#include <cstring>

// The accounts list starts with room for this many accounts and grows by ACCOUNTS_STEP.
constexpr int32_t ACCOUNTS_INITIAL_CAPACITY = 20;
constexpr int32_t ACCOUNTS_STEP = 5;

// Adapts account_destroy to the void pointer the list's free hook takes; the cast holds only
// because the accounts list stores nothing but Account records.
static void free_account(void *item)
{
    account_destroy(static_cast<Account *>(item));
}

Settings *settings_create()
{
    Settings *settings = static_cast<Settings *>(alloc_or_exit(sizeof(Settings)));
    settings->lines_to_show = 0;
    // The hooks tie the list to Account: the first releases an item, the other two write and read
    // one.
    settings->accounts = list_create(ACCOUNTS_INITIAL_CAPACITY, ACCOUNTS_STEP, free_account,
                                     account_save, account_load);
    settings->current_account = 0;
    settings->show_about_at_start = 1;
    settings->connect_timeout_seconds = DEFAULT_CONNECT_TIMEOUT_SECONDS;
    settings->server_timeout_seconds = DEFAULT_SERVER_TIMEOUT_SECONDS;
    settings->close_to_tray = 0;
    settings->start_hidden = 0;
    settings->start_at_login = 0;
    settings->notification_sound = 1;
    return settings;
}

void settings_destroy(Settings *settings)
{
    if (settings == nullptr)
        return;
    // The list goes first, since its pointer is read from the record freed next.
    list_destroy(settings->accounts);
    free(settings);
}

// Touches only the extension block, so the port and the four allocated texts stay as they are. A
// field added to that block needs a line here and one in copy_extension_fields, or new and copied
// accounts would hold an unset value.
void account_extension_defaults(Account *account)
{
    account->security = SECURITY_NONE;
    // The whole array is zeroed, not just its first byte, because copy_extension_fields later
    // copies every byte of it.
    memset(account->trusted_fingerprint, 0, FINGERPRINT_TEXT_SIZE);
    account->pipelining = 1;
    account->check_minutes = 0;
    account->password_in_keyring = 0;
    account->auth_method = AUTH_AUTOMATIC;
    memset(account->password_command, 0, PASSWORD_COMMAND_SIZE);
    memset(account->new_mail_command, 0, COMMAND_TEXT_SIZE);
    memset(account->mail_program, 0, COMMAND_TEXT_SIZE);
    account->protocol = PROTOCOL_POP3;
    memset(account->imap_folder, 0, TEXT_CAPACITY);
    // sizeof counts the terminator, so 6 bytes are copied for INBOX.
    memcpy(account->imap_folder, DEFAULT_IMAP_FOLDER, sizeof DEFAULT_IMAP_FOLDER);
    account->imap_delete = IMAP_DELETE_TO_TRASH;
}

// Copies the fields of the extension block from `source`, or sets their defaults when it is null.
static void copy_extension_fields(Account *target, const Account *source)
{
    if (source == nullptr) {
        account_extension_defaults(target);
        return;
    }
    target->security = source->security;
    memcpy(target->trusted_fingerprint, source->trusted_fingerprint, FINGERPRINT_TEXT_SIZE);
    // memcpy takes the bytes as they come, so the last one is set to zero: even a source array
    // with no terminator gives a text that ends inside the array. The other arrays below get the
    // same treatment.
    target->trusted_fingerprint[FINGERPRINT_TEXT_SIZE - 1] = '\0';
    target->pipelining = source->pipelining;
    target->check_minutes = source->check_minutes;
    target->password_in_keyring = source->password_in_keyring;
    target->auth_method = source->auth_method;
    memcpy(target->password_command, source->password_command, PASSWORD_COMMAND_SIZE);
    target->password_command[PASSWORD_COMMAND_SIZE - 1] = '\0';
    memcpy(target->new_mail_command, source->new_mail_command, COMMAND_TEXT_SIZE);
    target->new_mail_command[COMMAND_TEXT_SIZE - 1] = '\0';
    memcpy(target->mail_program, source->mail_program, COMMAND_TEXT_SIZE);
    target->mail_program[COMMAND_TEXT_SIZE - 1] = '\0';
    target->protocol = source->protocol;
    memcpy(target->imap_folder, source->imap_folder, TEXT_CAPACITY);
    target->imap_folder[TEXT_CAPACITY - 1] = '\0';
    target->imap_delete = source->imap_delete;
}

// Reserves the full TEXT_CAPACITY for an empty text, which is what lets account_assign later write
// up to 199 characters without reallocating.
static char *empty_text()
{
    char *text = static_cast<char *>(alloc_or_exit(TEXT_CAPACITY));
    text[0] = '\0';
    return text;
}

Account *account_create()
{
    Account *account = static_cast<Account *>(alloc_or_exit(sizeof(Account)));
    account->tag = 0;
    account->description = empty_text();
    account->host = empty_text();
    account->port = DEFAULT_POP3_PORT;
    account->user_name = empty_text();
    account->password = empty_text();
    copy_extension_fields(account, nullptr);
    return account;
}

static char *copy_whole(const char *text)
{
    return copy_text_or_exit(text, strlen(text));
}

// Each text is allocated anew, so either account can be destroyed without touching the other. The
// copy's texts have no spare room: a 4-character host cannot later take a longer one, so a clone
// must not be the target of account_assign.
Account *account_clone(const Account *account)
{
    Account *copy = static_cast<Account *>(alloc_or_exit(sizeof(Account)));
    copy->tag = account->tag;
    copy->description = copy_whole(account->description);
    copy->host = copy_whole(account->host);
    copy->port = account->port;
    copy->user_name = copy_whole(account->user_name);
    copy->password = copy_whole(account->password);
    copy_extension_fields(copy, account);
    return copy;
}

void account_assign(Account *target, const Account *source)
{
    target->tag = source->tag;
    // The limit leaves one byte for the terminator: a 250-character source keeps its first 199.
    copy_bounded(target->description, source->description, TEXT_CAPACITY - 1);
    copy_bounded(target->host, source->host, TEXT_CAPACITY - 1);
    target->port = source->port;
    copy_bounded(target->user_name, source->user_name, TEXT_CAPACITY - 1);
    copy_bounded(target->password, source->password, TEXT_CAPACITY - 1);
    copy_extension_fields(target, source);
}

void account_destroy(Account *account)
{
    if (account == nullptr)
        return;
    free(account->description);
    free(account->host);
    free(account->user_name);
    // The wipe needs the buffer while it is still allocated, because free does not clear what it
    // releases.
    secure_wipe_text(account->password);
    free(account->password);
    free(account);
}
