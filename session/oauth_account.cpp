// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/oauth_account.h"

#include "session/session_events.h"

namespace {

using Clock = std::chrono::steady_clock;

// An access token is renewed this long before its end, so that it does not run out between
// the check and the server's reading it; at most half its life, for short-lived ones.
constexpr long RENEW_AHEAD_SECONDS = 60;

void hold(const OAuthTokens &tokens, OAuthHeldTokens *held)
{
    held->access_token = tokens.access_token;
    held->refresh_token = tokens.refresh_token;
    // A provider that does not say how long the token lives: take an hour, the usual.
    const long life = tokens.expires_in > 0 ? tokens.expires_in : 3600;
    const long ahead = life / 2 < RENEW_AHEAD_SECONDS ? life / 2 : RENEW_AHEAD_SECONDS;
    held->expires = Clock::now() + std::chrono::seconds(life - ahead);
}

} // namespace

OAuthResult oauth_account_token(const OAuthProvider &provider, const std::string &key,
                                OAuthTokenKeeper *keeper, const OAuthOpener &open,
                                int sign_in_timeout_ms, OAuthHeldTokens *held,
                                std::string *access_token)
{
    if (!held->access_token.empty() && Clock::now() < held->expires) {
        *access_token = held->access_token;
        return OAuthResult{OAUTH_OK, {}, {}};
    }
    if (held->refresh_token.empty() && keeper && !held->asked_keeper) {
        held->asked_keeper = true;
        if (!keeper->load(key, &held->refresh_token))
            held->refresh_token.clear();
    }
    OAuthTokens tokens;
    if (!held->refresh_token.empty()) {
        job_set_status("Refreshing the access token");
        const OAuthResult refreshed = oauth_refresh(provider, held->refresh_token, &tokens);
        if (refreshed.outcome == OAUTH_OK) {
            const bool rotated = tokens.refresh_token != held->refresh_token;
            hold(tokens, held);
            if (keeper && rotated)
                keeper->save(key, held->refresh_token);
            *access_token = held->access_token;
            return refreshed;
        }
        if (refreshed.outcome != OAUTH_REFUSED)
            return refreshed;
        // The grant is gone (revoked, expired, password changed): forget it and sign in.
        held->refresh_token.clear();
        if (keeper)
            keeper->save(key, "");
    }
    held->access_token.clear();
    job_set_status("Sign in with %s in your browser", provider.name.c_str());
    const OAuthResult signed_in = oauth_sign_in(provider, open, sign_in_timeout_ms, &tokens);
    if (signed_in.outcome != OAUTH_OK)
        return signed_in;
    hold(tokens, held);
    if (keeper && !held->refresh_token.empty())
        keeper->save(key, held->refresh_token);
    *access_token = held->access_token;
    return signed_in;
}

void oauth_account_token_refused(OAuthHeldTokens *held)
{
    held->access_token.clear();
}
