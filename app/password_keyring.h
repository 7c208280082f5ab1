// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop keyring (the Secret Service, through QtKeychain) as a store of account passwords.
//
// Every call waits for the keyring's answer in a local event loop, so the keyring's own unlock
// prompt can show meanwhile, and at most its time-out. A keyring that does not answer in time,
// or that refuses a write (a locked or missing collection), is taken as unavailable for the
// rest of the run: every later call fails at once instead of costing a round trip each.
// Needs a QCoreApplication.
#pragma once

#include <QByteArray>
#include <QString>

namespace QKeychain {
class Job;
}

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
    // False from the first refused write or unanswered call on.
    [[nodiscard]] bool available();

    // From now on write and remove fail at once without asking the keyring (reads still ask):
    // for an exit that the system may cut short.
    void stop_changes()
    {
        changes_stopped_ = true;
    }

    // Whether a write would be sent to the keyring: changes not stopped, and available()
    // (which asks the keyring only when changes are not stopped).
    [[nodiscard]] bool may_change()
    {
        return !changes_stopped_ && available();
    }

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
    // Runs `job` with the call time-out; no answer in time makes the keyring unavailable.
    Result run(QKeychain::Job *job);
    // False, with last_error_ set, when a write or remove must not be sent.
    bool may_send_change();

    QString service_;
    QString last_error_;
    int availability_ = -1; // -1 not asked yet, 0 no, 1 yes
    bool changes_stopped_ = false;
};
