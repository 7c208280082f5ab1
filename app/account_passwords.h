// SPDX-License-Identifier: GPL-3.0-or-later
// Where the accounts' passwords are kept: the desktop keyring when there is one, else the
// settings file (scrambled, as always).
//
// With a keyring, a save moves every password the keyring has confirmed out of the file: the
// account's password field is written empty and its password_in_keyring flag set. A password
// leaves the file only after the keyring confirmed the write, and a keyring entry goes only
// after the file no longer names it, so no step can lose a password. Without a keyring the
// file is written as it always was; accounts whose password is in the keyring keep it there.
// A keyring that refuses a write is not asked again this run (app/password_keyring.h).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include "app/password_keyring.h"

struct Account;
struct RecordContext;
struct Settings;

class AccountPasswords
{
  public:
    // `service` names the program's entries in the keyring.
    explicit AccountPasswords(const QString &service);
    ~AccountPasswords();

    // Whether a keyring answers (asked once).
    [[nodiscard]] bool keyring_available()
    {
        return keyring_.available();
    }

    // Reads from the keyring the password of every account whose password is kept there. An
    // account whose password cannot be read (no keyring, locked, refused) keeps an empty one:
    // see password_missing.
    void load(Settings *settings);

    // The first half of a save: moves every password the keyring can hold into it and returns
    // the copy of `settings` to write to the file, with those passwords emptied (the caller
    // destroys it). Sets each account's password_in_keyring to where its password now is.
    [[nodiscard]] Settings *prepare_for_file(Settings *settings);

    // The second half, once the file from prepare_for_file was written: removes the keyring
    // entries that no account of it uses any more (deleted accounts, changed user or server).
    void forget_unused();

    // prepare_for_file, settings_save with `context`, and forget_unused when the file was
    // written. Returns whether it was.
    [[nodiscard]] bool save(const char *path, Settings *settings, const RecordContext *context);

    // Reads the password of `account` from the keyring again (the keyring may show its unlock
    // prompt). True with account->password filled.
    [[nodiscard]] bool reload(Account *account);

    // An account whose password is in the keyring but could not be read this run (and that has
    // no password command to give it).
    [[nodiscard]] static bool password_missing(const Account *account);

    // Whether this run has had the keyring's answer (any answer, also none at all) for the
    // password of `account`; true for a password that is not kept in the keyring. While load()
    // waits for the keyring, the accounts it has not come to yet are false.
    [[nodiscard]] bool keyring_answered(const Account *account) const;

    // The key an account's password is stored under: user, host and port, which a new
    // description leaves alone.
    [[nodiscard]] static QString key_of(const Account *account);
    // The label of its keyring entry: the program, the account's description and its key.
    [[nodiscard]] static QString label_of(const Account *account);

    // From now on a save writes to and removes from the keyring nothing: a password this run
    // has in the keyring stays there, any other stays in the file. For the exit of a signal or
    // of the session's end, which the system may cut short.
    void keep_keyring_as_is()
    {
        keyring_.stop_changes();
    }

    [[nodiscard]] QString last_error() const
    {
        return keyring_.last_error();
    }

  private:
    PasswordKeyring keyring_;
    // What this run knows the keyring holds, by key.
    QHash<QString, QByteArray> stored_;
    // The keys the file last prepared names.
    QSet<QString> used_;
    // The keys whose read the keyring has answered this run, or that it never will.
    QSet<QString> answered_;
    // The label each keyring entry was given this run, by key.
    QHash<QString, QString> labelled_;
};
