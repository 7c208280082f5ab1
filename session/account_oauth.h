// SPDX-License-Identifier: GPL-3.0-or-later
// An account's access token by its own OAuth2 sign-in: the provider from the account's fields
// (a preset, or an issuer found by discovery), the client id and secret the account names or
// the ones this build was made with, the tokens held for the run by account, the refresh
// token with the events' keeper (the keyring). No Qt here.
#pragma once

#include <cstddef>

struct Account;
struct OAuthProvider;
struct Pop3Link;

// Whether `account` signs in through the browser: XOAUTH2 or OAUTHBEARER, a provider set and
// no password command (which, when set, gives the token itself).
[[nodiscard]] bool account_uses_oauth(const Account *account);

// Fills `provider` for `account` without asking the network (no discovery). False when the
// account's provider is an issuer, which needs discovery.
[[nodiscard]] bool account_oauth_preset(const Account *account, OAuthProvider *provider);

// Puts the account's access token into `secret` (room `size`), refreshing or signing in as
// needed. 1 when ready; 0 with NET_ERROR_OAUTH on the link and the reason in its detail
// (NET_ERROR_CANCELLED when the operation was cancelled).
[[nodiscard]] int account_oauth_token(const Account *account, char *secret, size_t size,
                                      Pop3Link *link);

// The server refused the access token held for `account`: the next request refreshes.
void account_oauth_refused(const Account *account);

// Forgets the tokens and endpoints held for every account in this run.
void account_oauth_forget_all();
