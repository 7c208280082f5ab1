// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop keyring (the Secret Service, through QtKeychain) as a store of account passwords.
//
// Every call waits for the keyring's answer in a local event loop, so the keyring's own unlock
// prompt can show meanwhile. A keyring that does not answer within the time-out counts as
// failed. Needs a QCoreApplication.
#pragma once

#include <QByteArray>
#include <QString>

class PasswordKeyring
{
  public:
    enum Result {
        KEYRING_OK,        // done
        KEYRING_NOT_FOUND, // no entry for that key (also what a locked keyring answers a read)
        KEYRING_FAILED,    // no keyring, access refused, or no answer in time
    };

    // `service` names the program's entries in the keyring.
    explicit PasswordKeyring(const QString &service);

    // Whether a keyring answers at all: asked once, by reading an entry that does not exist.
    [[nodiscard]] bool available();

    // Reads the password stored under `key` into *password.
    [[nodiscard]] Result read(const QString &key, QByteArray *password);
    // Stores `password` under `key`; KEYRING_OK only once the keyring confirmed the write.
    [[nodiscard]] Result write(const QString &key, const QByteArray &password);
    // Gives the entry under `key` the label `label`, as the keyring's own tools (Seahorse,
    // secret-tool) show it: QtKeychain labels every entry with the service name alone. The
    // Secret Service only; false when the entry was not found there or kept its label.
    [[nodiscard]] bool set_label(const QString &key, const QString &label);
    // Removes the entry under `key` (KEYRING_NOT_FOUND when there was none).
    [[nodiscard]] Result remove(const QString &key);

    // The keyring's own words for the last failure, for messages.
    [[nodiscard]] QString last_error() const
    {
        return last_error_;
    }

  private:
    QString service_;
    QString last_error_;
    int availability_ = -1; // -1 not asked yet, 0 no, 1 yes
};
