// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the tray: tooltip lines, notification texts, failure texts.
#pragma once

#include <QString>
#include <QTime>

#include "net/pop3_link.h"
#include "session/mail_check.h"

// A header value as the tray shows it, decoded (an address field as addresses, with `address`).
// The one place that turns a server's bytes into display text.
[[nodiscard]] QString DisplayHeaderText(const char *value, bool address);

// "Ann <ann@example.test>: Subject", or the one that is there.
[[nodiscard]] QString NewMessageLine(const CheckedMessage &message);

// "1 new message in Work", "3 new messages in Work".
[[nodiscard]] QString NewMailSummary(long count, const QString &account);

// Why a check failed, in words, from what the link recorded.
[[nodiscard]] QString FailureText(const NetError &error);

struct AccountLine
{
    bool checked; // false: no check has ended yet
    QString description;
    long count;
    long new_count;
    bool by_uidl;
    bool failing;
    bool open_in_window;
    QString failure;
    QTime when;
    bool late; // a check fell due while the one before was still queued or running
};

// One account's tooltip line: "Work: 3 messages, 1 new (14:05)", "Work: failed at 14:05: ...",
// "Work: not checked yet", and a note when new mail is told by the count only or when the checks
// are late.
[[nodiscard]] QString AccountToolTipLine(const AccountLine &line);

// Why an account is not checked in the background.
enum PasswordWait {
    PASSWORD_WAIT_KEYRING,  // the keyring has not answered yet
    PASSWORD_WAIT_REFUSED,  // the keyring answered without the password (locked, no keyring)
    PASSWORD_WAIT_NOT_SAVED // no password saved for the account
};

// The tooltip line of an account that is not checked until its password is at hand:
// "Work: not checked yet: waiting for the keyring".
[[nodiscard]] QString AccountWaitingLine(const QString &description, PasswordWait wait);
