// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/account_passwords.h"

#include <algorithm>
#include <cstdlib>

#include "base/alloc.h"
#include "base/item_list.h"
#include "base/secure_memory.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace {

Account *account_at(const Settings *settings, int32_t index)
{
    return static_cast<Account *>(list_get(settings->accounts, index));
}

// Makes `password` (cut to TEXT_CAPACITY - 1 bytes) the account's password and wipes the
// caller's copy. A loaded account's texts have room for exactly their own length, so the old
// text is replaced, not written over.
void take_password(Account *account, QByteArray *password)
{
    size_t length = std::min(size_t(password->size()), size_t(TEXT_CAPACITY - 1));
    secure_wipe_text(account->password);
    free(account->password);
    account->password = copy_text_or_exit(password->constData(), length);
    secure_wipe(password->data(), size_t(password->size()));
}

// A copy of `settings` for the file: the same values, clones of the accounts.
Settings *copy_for_file(const Settings *settings)
{
    Settings *copy = settings_create();
    ItemList *accounts = copy->accounts;
    *copy = *settings;
    copy->accounts = accounts;
    for (int32_t i = 0; i < list_count(settings->accounts); i++)
        list_append(copy->accounts, account_clone(account_at(settings, i)));
    return copy;
}

} // namespace

AccountPasswords::AccountPasswords(const QString &service) : keyring_(service) {}

AccountPasswords::~AccountPasswords()
{
    for (QByteArray &password : stored_)
        secure_wipe(password.data(), size_t(password.size()));
}

QString AccountPasswords::key_of(const Account *account)
{
    return QStringLiteral("%1@%2:%3")
        .arg(QString::fromUtf8(account->user_name), QString::fromUtf8(account->host))
        .arg(uint16_t(account->port));
}

QString AccountPasswords::label_of(const Account *account)
{
    return QStringLiteral("Varnok Email Checker: %1 (%2)")
        .arg(QString::fromUtf8(account->description), key_of(account));
}

bool AccountPasswords::password_missing(const Account *account)
{
    // A password command gives the secret at each sign-in: there is nothing to ask for.
    return account->password_in_keyring != 0 && account->password[0] == '\0' &&
           account->password_command[0] == '\0';
}

void AccountPasswords::load(Settings *settings)
{
    for (int32_t i = 0; i < list_count(settings->accounts); i++) {
        Account *account = account_at(settings, i);
        if (account->password_in_keyring == 0)
            continue;
        if (keyring_.available())
            (void)reload(account);
        else
            answered_.insert(key_of(account)); // no keyring: this run has no more to wait for
    }
}

bool AccountPasswords::keyring_answered(const Account *account) const
{
    return account->password_in_keyring == 0 || answered_.contains(key_of(account));
}

bool AccountPasswords::reload(Account *account)
{
    QString key = key_of(account);
    QByteArray password;
    const PasswordKeyring::Result read = keyring_.read(key, &password);
    answered_.insert(key);
    if (read != PasswordKeyring::KEYRING_OK || password.isEmpty())
        return false;
    stored_.insert(key, password);
    take_password(account, &password);
    return true;
}

Settings *AccountPasswords::prepare_for_file(Settings *settings)
{
    Settings *file = copy_for_file(settings);
    used_.clear();
    for (int32_t i = 0; i < list_count(settings->accounts); i++) {
        Account *account = account_at(settings, i);
        Account *written = account_at(file, i);
        QString key = key_of(account);
        if (password_missing(account)) {
            used_.insert(key); // still in the keyring, unread this run
            continue;
        }
        if (account->password[0] == '\0' || used_.contains(key)) {
            // Two accounts of one user on one server: the second keeps its password in the file.
            account->password_in_keyring = 0;
            written->password_in_keyring = 0;
            continue;
        }
        QByteArray password(account->password);
        // What this run read or wrote is in the keyring, also once the keyring stops taking
        // writes; any other password goes to the file when it cannot be written.
        auto known = stored_.constFind(key);
        bool confirmed = known != stored_.constEnd() && *known == password;
        if (!confirmed && keyring_.may_change() &&
            keyring_.write(key, password) == PasswordKeyring::KEYRING_OK) {
            stored_.insert(key, password);
            confirmed = true;
        }
        secure_wipe(password.data(), size_t(password.size()));
        account->password_in_keyring = confirmed ? 1 : 0;
        written->password_in_keyring = account->password_in_keyring;
        if (confirmed) {
            used_.insert(key);
            secure_wipe_text(written->password);
            // Once a run, and again after a rename: the label names the account.
            const QString label = label_of(account);
            if (labelled_.value(key) != label && keyring_.set_label(key, label))
                labelled_.insert(key, label);
        }
    }
    return file;
}

void AccountPasswords::forget_unused()
{
    if (!keyring_.may_change())
        return; // the entries stay until a run that may change the keyring
    for (auto it = stored_.begin(); it != stored_.end();) {
        if (used_.contains(it.key()) ||
            keyring_.remove(it.key()) == PasswordKeyring::KEYRING_FAILED) {
            ++it;
            continue;
        }
        secure_wipe(it->data(), size_t(it->size()));
        it = stored_.erase(it);
    }
}

bool AccountPasswords::save(const char *path, Settings *settings, const RecordContext *context)
{
    Settings *file = prepare_for_file(settings);
    bool saved = settings_save(path, file, context) != SETTINGS_SAVE_FAILED;
    settings_destroy(file);
    // Only now does no file name the entries of deleted or changed accounts.
    if (saved)
        forget_unused();
    return saved;
}
