// SPDX-License-Identifier: GPL-3.0-or-later
// How an account signs in, as the POP3 layer takes it: one place that turns the account's
// fields into Pop3Credentials, for the listing and the background check alike. No Qt here.
#pragma once

#include "pop3/pop3_auth.h"

struct Account;
struct Pop3Link;

// Room for a secret from a password command: an access token may be long.
constexpr int SIGN_IN_SECRET_SIZE = 4096;

// The credentials of one sign-in with the secret they borrow: the account's password, or
// what its password command printed (held here, wiped by account_sign_in_end).
struct AccountSignIn
{
    Pop3Credentials credentials;
    char secret[SIGN_IN_SECRET_SIZE];
};

// The account's user name, password, sign-in method and security. The texts are borrowed:
// valid while the account is.
[[nodiscard]] Pop3Credentials account_credentials(const Account *account);

// Fills `sign_in` for `account`, running its password command when it has one. 1 when ready;
// 0 when the command failed, recorded on the link as NET_ERROR_PASSWORD_COMMAND with the
// reason in the detail (NET_ERROR_CANCELLED when the operation was cancelled meanwhile).
[[nodiscard]] int account_sign_in_begin(const Account *account, AccountSignIn *sign_in,
                                        Pop3Link *link);

// Wipes the secret.
void account_sign_in_end(AccountSignIn *sign_in);
