// SPDX-License-Identifier: GPL-3.0-or-later
// One account's OAuth2 tokens over a run: the access token is held in memory and used while it
// lives, refreshed without asking once it is near its end, and only when the provider refuses
// the refresh token (or none is kept) is the user signed in through the browser, once per
// request. The refresh token lives with the keeper (the keyring) and never in the settings
// file; with no keeper it lasts the run, and the next run signs in again. No Qt here.
#pragma once

#include "session/oauth_flow.h"

#include <chrono>
#include <string>

// Where refresh tokens are kept between runs, by account key.
class OAuthTokenKeeper
{
  public:
    virtual ~OAuthTokenKeeper() = default;
    // False when nothing is kept under `key` (or the keeper cannot be read).
    [[nodiscard]] virtual bool load(const std::string &key, std::string *refresh_token) = 0;
    // Keeps `refresh_token` under `key`; an empty one removes what was kept.
    virtual void save(const std::string &key, const std::string &refresh_token) = 0;
};

// What the caller holds for one account between requests.
struct OAuthHeldTokens
{
    std::string access_token;
    std::chrono::steady_clock::time_point expires{};
    std::string refresh_token;
    bool asked_keeper = false;
};

// Puts into `access_token` a token for the account known as `key` at `provider`: the held one
// while it has life left, else one refreshed with the held or kept refresh token, else one
// from a browser sign-in through `open` (at most `sign_in_timeout_ms`). A refresh that fails
// for another reason than the provider's refusal (no network) fails the request rather than
// asking the user. `keeper` may be null.
[[nodiscard]] OAuthResult oauth_account_token(const OAuthProvider &provider, const std::string &key,
                                              OAuthTokenKeeper *keeper, const OAuthOpener &open,
                                              int sign_in_timeout_ms, OAuthHeldTokens *held,
                                              std::string *access_token);

// The server refused the held access token although it should have lived: drop it, so that
// the next request refreshes.
void oauth_account_token_refused(OAuthHeldTokens *held);
