// SPDX-License-Identifier: GPL-3.0-or-later
// OAuth2 sign-in of a desktop program: the authorization code flow with PKCE (RFC 7636) and a
// loopback redirect (RFC 8252), opened in the user's browser; the refresh of an access token;
// the endpoints of Google and Microsoft, and any other provider's by OpenID discovery. Runs on
// the operation's thread and stops when it is cancelled (job_running). No Qt here.
#pragma once

#include <functional>
#include <string>

// How long the browser sign-in may take: the user reads, types and perhaps confirms on a phone.
constexpr int OAUTH_SIGN_IN_TIMEOUT_MS = 5 * 60 * 1000;

struct OAuthProvider
{
    std::string name; // for the user: "Google", "Microsoft", or the issuer
    std::string authorization_endpoint;
    std::string token_endpoint;
    std::string scope;
    std::string client_id;
    std::string client_secret; // "" for a public client
    // More of the authorization request, already encoded ("access_type=offline"), or "".
    std::string extra_parameters;
};

struct OAuthPreset
{
    const char *key; // "google", "microsoft"
    const char *name;
    const char *authorization_endpoint;
    const char *token_endpoint;
    const char *scope;
    const char *extra_parameters;
};

// The preset named `key`, or null.
[[nodiscard]] const OAuthPreset *oauth_preset(const char *key);

enum OAuthOutcome {
    OAUTH_OK,
    OAUTH_CANCELLED,   // the user cancelled, or closed the question
    OAUTH_REFUSED,     // the provider said no (error holds its code: invalid_grant, ...)
    OAUTH_WRONG_STATE, // the redirect did not belong to this sign-in
    OAUTH_FAILED,      // no browser, no answer in time, a network or malformed answer
};

struct OAuthResult
{
    OAuthOutcome outcome = OAUTH_FAILED;
    std::string error;  // the provider's error code, or ""
    std::string reason; // one line for the user, "" on success
};

struct OAuthTokens
{
    std::string access_token;
    std::string refresh_token; // "" when the provider gave none
    long expires_in = 0;       // seconds, 0 when not told
};

// Opens `url` in the user's browser; false with `reason` when it could not be started.
using OAuthOpener = std::function<bool(const std::string &url, std::string *reason)>;

// The program's own opener: the program named by $VARNOK_BROWSER, else xdg-open, started
// directly (no shell reads the address) and left running on its own.
[[nodiscard]] bool oauth_open_browser(const std::string &url, std::string *reason);

// Fills `provider` from the preset: name, endpoints, scope, parameters.
void oauth_provider_from_preset(const OAuthPreset &preset, OAuthProvider *provider);

// Reads `issuer`'s OpenID discovery document and fills the endpoints of `provider` (the
// document must name the same issuer). A refresh token is asked for by consent when the scope
// holds offline_access.
[[nodiscard]] OAuthResult oauth_discover(const std::string &issuer, OAuthProvider *provider);

// Signs in through the browser: listens on 127.0.0.1, has `open` show the provider's page
// and waits at most `timeout_ms` for the redirect, checks its state and trades the code (with
// the PKCE verifier) for the tokens.
[[nodiscard]] OAuthResult oauth_sign_in(const OAuthProvider &provider, const OAuthOpener &open,
                                        int timeout_ms, OAuthTokens *tokens);

// Trades `refresh_token` for a new access token. When the provider sends no new refresh
// token, the one given is kept in `tokens`.
[[nodiscard]] OAuthResult oauth_refresh(const OAuthProvider &provider,
                                        const std::string &refresh_token, OAuthTokens *tokens);
