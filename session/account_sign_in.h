// SPDX-License-Identifier: GPL-3.0-or-later
// How an account signs in, as the POP3 layer takes it: one place that turns the account's
// fields into Pop3Credentials, for the listing and the background check alike. No Qt here.
#pragma once

#include "pop3/pop3_auth.h"

struct Account;

// The account's user name, password, sign-in method and security. The texts are borrowed:
// valid while the account is.
[[nodiscard]] Pop3Credentials account_credentials(const Account *account);
