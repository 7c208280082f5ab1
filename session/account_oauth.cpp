// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/account_oauth.h"

#include "net/pop3_link.h"
#include "session/oauth_account.h"
#include "session/oauth_flow.h"
#include "session/session_events.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#ifndef VARNOK_GOOGLE_CLIENT_ID
// The build can define this. An account with a client id of its own uses neither this nor the
// default secret.
#define VARNOK_GOOGLE_CLIENT_ID ""
#endif
#ifndef VARNOK_GOOGLE_CLIENT_SECRET
#define VARNOK_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef VARNOK_MICROSOFT_CLIENT_ID
#define VARNOK_MICROSOFT_CLIENT_ID ""
#endif

namespace {

// The scope asked of a provider found by discovery when the account names none.
const char DISCOVERED_SCOPE[] = "openid offline_access";

// What this run holds for one account. Its lock is held for a whole request, so the window's
// listing and the tray's check of one account never open two browser sign-ins.
struct HeldAccount
{
    std::mutex lock;
    OAuthProvider provider;
    // Set only once the provider is complete, so a failed discovery or a missing client id is
    // tried afresh at the next request.
    bool provider_ready = false;
    OAuthHeldTokens tokens;
};

// Guards the map and is held just for the lookup, so a long sign-in for one account does not hold
// up requests for the others.
std::mutex Registry;
std::map<std::string, std::unique_ptr<HeldAccount>> Held;

// The provider is part of the key, so the same mailbox with another provider gets a slot and
// tokens of its own.
std::string account_key(const Account *account)
{
    return std::string(account->user_name) + "@" + account->host + ":" +
           std::to_string(account->port) + " " + account->oauth_provider;
}

HeldAccount *held_for(const std::string &key)
{
    std::lock_guard<std::mutex> guard(Registry);
    // Adds an empty slot for a new key. The object sits behind a pointer, so its address stays the
    // same while other accounts are added.
    std::unique_ptr<HeldAccount> &slot = Held[key];
    if (!slot)
        slot = std::make_unique<HeldAccount>();
    return slot.get();
}

void apply_client(const Account *account, const char *default_id, const char *default_secret,
                  OAuthProvider *provider)
{
    // Id and secret are chosen together: an account's own id is never paired with the default
    // secret, even when the account gives no secret. The scope is replaced independently of both.
    const bool own = account->oauth_client_id[0] != '\0';
    provider->client_id = own ? account->oauth_client_id : default_id;
    provider->client_secret = own ? account->oauth_client_secret : default_secret;
    if (account->oauth_scope[0] != '\0')
        provider->scope = account->oauth_scope;
}

// Records why no token came; 0, for the caller to return.
int fail(Pop3Link *link, const OAuthResult &result)
{
    // A cancelled sign-in is recorded under its own error and without a reason, apart from real
    // failures.
    const bool cancelled = result.outcome == OAUTH_CANCELLED;
    net_record_error(link, cancelled ? NET_ERROR_CANCELLED : NET_ERROR_OAUTH,
                     cancelled ? nullptr : result.reason.c_str());
    return 0;
}

} // namespace

// A password command takes precedence: with one set, the account does not sign in here even if it
// names a provider.
bool account_uses_oauth(const Account *account)
{
    return (account->auth_method == AUTH_XOAUTH2 || account->auth_method == AUTH_OAUTHBEARER) &&
           account->password_command[0] == '\0' && account->oauth_provider[0] != '\0';
}

bool account_oauth_preset(const Account *account, OAuthProvider *provider)
{
    const OAuthPreset *preset = oauth_preset(account->oauth_provider);
    if (!preset)
        return false;
    oauth_provider_from_preset(*preset, provider);
    // Every preset other than "google" gets the Microsoft client id, so a new preset needs a
    // branch of its own.
    if (strcmp(preset->key, "google") == 0)
        apply_client(account, VARNOK_GOOGLE_CLIENT_ID, VARNOK_GOOGLE_CLIENT_SECRET, provider);
    else
        apply_client(account, VARNOK_MICROSOFT_CLIENT_ID, "", provider);
    return true;
}

// Returns 1 with the token in `secret`, or 0 with the error recorded on `link`. The provider is
// worked out once and then held; tokens are asked for on each call, with those already held passed
// along.
int account_oauth_token(const Account *account, char *secret, size_t size, Pop3Link *link)
{
    const std::string key = account_key(account);
    HeldAccount *held = held_for(key);
    std::lock_guard<std::mutex> guard(held->lock);
    if (!held->provider_ready) {
        OAuthProvider provider;
        if (!account_oauth_preset(account, &provider)) {
            job_set_status("Asking %s for its sign-in addresses", account->oauth_provider);
            // Set before apply_client, so that a scope named in the account replaces it.
            provider.scope = DISCOVERED_SCOPE;
            apply_client(account, "", "", &provider);
            const OAuthResult found = oauth_discover(account->oauth_provider, &provider);
            if (found.outcome != OAUTH_OK)
                return fail(link, found);
        }
        if (provider.client_id.empty())
            return fail(link, OAuthResult{OAUTH_FAILED,
                                          {},
                                          "no client id for " + provider.name +
                                              ": register one and enter it in the account"});
        held->provider = provider;
        held->provider_ready = true;
    }
    // Set only when the browser did open, so the closing job_browser_sign_in call below is made
    // just when an opening one was, whether or not the sign-in succeeded.
    bool began = false;
    const OAuthOpener open = [&](const std::string &url, std::string *reason) {
        if (!oauth_open_browser(url, reason))
            return false;
        began = true;
        job_browser_sign_in(held->provider.name.c_str(), true);
        return true;
    };
    std::string access;
    const OAuthResult result =
        oauth_account_token(held->provider, key, job_token_keeper(), open, OAUTH_SIGN_IN_TIMEOUT_MS,
                            &held->tokens, &access);
    if (began)
        job_browser_sign_in(held->provider.name.c_str(), false);
    if (result.outcome != OAUTH_OK)
        return fail(link, result);
    // Equality is refused too, because the terminating zero needs a byte: a buffer of 2048 takes a
    // token of up to 2047.
    if (access.size() >= size)
        return fail(link, OAuthResult{OAUTH_FAILED, {}, "the access token is too long"});
    memcpy(secret, access.c_str(), access.size() + 1);
    return 1;
}

// Takes the account's lock, so it waits for a request under way rather than changing the tokens in
// the middle of it.
void account_oauth_refused(const Account *account)
{
    HeldAccount *held = held_for(account_key(account));
    std::lock_guard<std::mutex> guard(held->lock);
    oauth_account_token_refused(&held->tokens);
}

void account_oauth_forget_all()
{
    std::lock_guard<std::mutex> guard(Registry);
    Held.clear();
}
