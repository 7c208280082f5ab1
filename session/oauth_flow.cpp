// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/oauth_flow.h"

#include "session/oauth_http.h"
#include "session/oauth_pkce.h"
#include "session/oauth_redirect.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Gets OAuth2 tokens for a provider whose endpoints come from the preset table or from OpenID
// discovery. A sign-in makes its PKCE secrets, binds the loopback listener, gives the finished
// address to the opener, waits for the redirect and posts the code it brings; a refresh posts just
// the stored token. Both posts end in read_tokens, which sorts the answer into an outcome and
// hands out tokens only on success. Calls share no state here, so what must last between them lies
// in the caller's OAuthProvider and OAuthTokens.
extern char **environ;

namespace {

// Values follow the member order of OAuthPreset. Scopes stand unencoded because oauth_sign_in
// encodes them (the space between Microsoft's two becomes %20), while the last member is appended
// as it is and must already be encoded.
const OAuthPreset PRESETS[] = {
    {"google", "Google", "https://accounts.google.com/o/oauth2/v2/auth",
     "https://oauth2.googleapis.com/token", "https://mail.google.com/",
     // Google gives a refresh token only for offline access, and again only with consent.
     "access_type=offline&prompt=consent"},
    {"microsoft", "Microsoft", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
     "https://login.microsoftonline.com/common/oauth2/v2.0/token",
     "https://outlook.office.com/POP.AccessAsUser.All offline_access", ""},
};

// Takes the reason before the error, the reverse of the order in OAuthResult. Only refusals pass
// an error code.
OAuthResult failed(OAuthOutcome outcome, std::string reason, std::string error = {})
{
    return OAuthResult{outcome, std::move(error), std::move(reason)};
}

// A missing member reads as "", and so does one that read_json dropped, such as null or a boolean.
std::string field(const OAuthHttpAnswer &answer, const char *name)
{
    const auto found = answer.fields.find(name);
    return found == answer.fields.end() ? std::string() : found->second;
}

// The result of a token endpoint's answer, and the tokens when it carries them.
OAuthResult read_tokens(const OAuthProvider &provider, const OAuthHttpAnswer &answer,
                        OAuthTokens *tokens)
{
    // Must come before the reason test: a cancelled request carries a reason too and would
    // otherwise be reported as OAUTH_FAILED.
    if (answer.cancelled)
        return failed(OAUTH_CANCELLED, "cancelled");
    if (!answer.reason.empty())
        return failed(OAUTH_FAILED, provider.name + ": " + answer.reason);
    // Read before the status, because a refusal usually comes with a status such as 400. With
    // error "invalid_grant" the result is OAUTH_REFUSED holding that code, not a bare "answered
    // 400".
    const std::string error = field(answer, "error");
    if (!error.empty()) {
        const std::string words = field(answer, "error_description");
        return failed(OAUTH_REFUSED,
                      provider.name + " refused the sign-in (" + error +
                          (words.empty() ? "" : ": " + words) + ")",
                      error);
    }
    const std::string access = field(answer, "access_token");
    if (answer.status != 200 || access.empty())
        return failed(OAUTH_FAILED, provider.name + " answered " + std::to_string(answer.status) +
                                        " without an access token");
    // Nothing below can fail, so `tokens` is untouched by any unsuccessful answer.
    tokens->access_token = access;
    tokens->refresh_token = field(answer, "refresh_token");
    // The lifetime is text here whether the JSON held 3600 or "3600". A missing one is "", which
    // strtol turns into 0, the value for "not told".
    tokens->expires_in = std::strtol(field(answer, "expires_in").c_str(), nullptr, 10);
    return OAuthResult{OAUTH_OK, {}, {}};
}

// Whether `program` can be run: a path that is executable, or a name found in PATH.
bool can_run(const std::string &program)
{
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char *path = getenv("PATH");
    // The default serves only an unset PATH. One that is set but empty counts as a single empty
    // entry, the current directory.
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    // The <= keeps a trailing empty entry: in "/bin:" (5 characters) the second round starts at 5
    // and tries ".", then `at` becomes 6 and the loop ends.
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

} // namespace

const OAuthPreset *oauth_preset(const char *key)
{
    // The match is exact, case included. The pointer returned leads into the static table, so it
    // stays valid and must not be freed.
    for (const OAuthPreset &preset : PRESETS) {
        if (strcmp(preset.key, key) == 0)
            return &preset;
    }
    return nullptr;
}

// Leaves client_id and client_secret alone; the caller supplies them.
void oauth_provider_from_preset(const OAuthPreset &preset, OAuthProvider *provider)
{
    provider->name = preset.name;
    provider->authorization_endpoint = preset.authorization_endpoint;
    provider->token_endpoint = preset.token_endpoint;
    provider->scope = preset.scope;
    provider->extra_parameters = preset.extra_parameters;
}

bool oauth_open_browser(const std::string &url, std::string *reason)
{
    const char *chosen = getenv("VARNOK_BROWSER");
    const std::string program = chosen && *chosen ? chosen : "xdg-open";
    // Looked up beforehand because the shell puts the opener in the background and would not pass
    // on that it is missing.
    if (!can_run(program)) {
        *reason = "no browser opener: " + program + " cannot be run";
        return false;
    }
    // A short-lived shell starts the opener in the background and ends, so the opener (and a
    // browser it becomes) is nobody's child here. The program and address are its arguments,
    // never part of the script.
    const char *argv[] = {"/bin/sh",       "-c",        "\"$0\" \"$1\" </dev/null &",
                          program.c_str(), url.c_str(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc). In the
    // script $0 is the program and $1 the address.
    const int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ);
    if (rc != 0) {
        *reason = std::string("cannot start the browser opener: ") + strerror(rc);
        return false;
    }
    int status = 0;
    // Collects the shell, which would otherwise remain as a zombie. The wait is short since the
    // shell does not wait for the opener; a signal merely restarts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// The scope must be set before the call, as it decides whether consent is asked for. Without
// offline_access in it, extra_parameters keeps its earlier value.
OAuthResult oauth_discover(const std::string &issuer, OAuthProvider *provider)
{
    std::string base = issuer;
    // Trailing slashes go, so that the path below is joined by exactly one and the issuers can be
    // compared.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    const OAuthHttpAnswer answer = oauth_http_get(base + "/.well-known/openid-configuration");
    if (answer.cancelled)
        return failed(OAUTH_CANCELLED, "cancelled");
    if (!answer.reason.empty())
        return failed(OAUTH_FAILED, "OpenID discovery: " + answer.reason);
    if (answer.status != 200)
        return failed(OAUTH_FAILED,
                      "OpenID discovery at " + base + " answered " + std::to_string(answer.status));
    // Trimmed like `base`; beyond that the names must match exactly. This keeps a document written
    // for one issuer from setting the endpoints of another.
    std::string named = field(answer, "issuer");
    while (!named.empty() && named.back() == '/')
        named.pop_back();
    if (named != base)
        return failed(OAUTH_FAILED, "OpenID discovery at " + base + " names another issuer (" +
                                        field(answer, "issuer") + ")");
    const std::string authorization = field(answer, "authorization_endpoint");
    const std::string token = field(answer, "token_endpoint");
    // An endpoint missing from the document is "" and fails here as well. Both are checked before
    // the first write, so a failure leaves `provider` as it was.
    if (!oauth_url_allowed(authorization) || !oauth_url_allowed(token))
        return failed(OAUTH_FAILED, "OpenID discovery at " + base +
                                        " gives no usable authorization and token endpoints");
    provider->authorization_endpoint = authorization;
    provider->token_endpoint = token;
    if (provider->name.empty())
        provider->name = base;
    // OpenID Connect issues a refresh token for offline_access only after consent.
    if (provider->scope.find("offline_access") != std::string::npos)
        provider->extra_parameters = "prompt=consent";
    return OAuthResult{OAUTH_OK, {}, {}};
}

OAuthResult oauth_sign_in(const OAuthProvider &provider, const OAuthOpener &open, int timeout_ms,
                          OAuthTokens *tokens)
{
    OAuthPkce pkce;
    if (!oauth_pkce_make(&pkce))
        return failed(OAUTH_FAILED, "no random numbers for the sign-in");
    // Lives until the function returns, and its destructor then closes the listener. It must
    // listen before the address is built, because uri() holds the port chosen by the system.
    OAuthRedirect redirect;
    std::string reason;
    if (!redirect.listen(&reason))
        return failed(OAUTH_FAILED, reason);

    std::string url = provider.authorization_endpoint;
    // An endpoint may already have a query of its own, which is then continued with '&'.
    url += url.find('?') == std::string::npos ? '?' : '&';
    // State and challenge go in unencoded: base64url uses only letters, digits, '-' and '_'.
    url += "response_type=code&client_id=" + oauth_percent_encode(provider.client_id) +
           "&redirect_uri=" + oauth_percent_encode(redirect.uri()) +
           "&scope=" + oauth_percent_encode(provider.scope) + "&state=" + pkce.state +
           "&code_challenge=" + pkce.challenge + "&code_challenge_method=S256";
    if (!provider.extra_parameters.empty())
        url += "&" + provider.extra_parameters;
    if (!open(url, &reason))
        return failed(OAUTH_FAILED, reason);

    OAuthRedirectAnswer answer;
    switch (redirect.wait(pkce.state, timeout_ms, &answer)) {
    case OAUTH_REDIRECT_ANSWERED:
        break;
    case OAUTH_REDIRECT_WRONG_STATE:
        return failed(OAUTH_WRONG_STATE,
                      "the browser's answer does not belong to this sign-in; nothing was used");
    case OAUTH_REDIRECT_CANCELLED:
        return failed(OAUTH_CANCELLED, "cancelled");
    case OAUTH_REDIRECT_TIMED_OUT:
        return failed(OAUTH_FAILED, "the sign-in in the browser was not completed in time");
    case OAUTH_REDIRECT_FAILED:
        return failed(OAUTH_FAILED, "waiting for the browser's answer failed");
    }
    // The state has matched by now, so this refusal does answer this sign-in.
    if (!answer.error.empty())
        return failed(
            OAUTH_REFUSED,
            provider.name + " did not sign you in (" + answer.error +
                (answer.error_description.empty() ? "" : ": " + answer.error_description) + ")",
            answer.error);
    if (answer.code.empty())
        return failed(OAUTH_FAILED, "the browser's answer carries no code");

    // The redirect_uri must repeat the one in the authorization request, or the provider rejects
    // the code. The verifier is sent here for the first time; the browser saw only its hash.
    OAuthForm form = {{"grant_type", "authorization_code"},
                      {"code", answer.code},
                      {"redirect_uri", redirect.uri()},
                      {"code_verifier", pkce.verifier}};
    // A public client names itself in the form; one with a secret does so in the Basic header
    // instead.
    if (provider.client_secret.empty())
        form.emplace_back("client_id", provider.client_id);
    return read_tokens(
        provider,
        oauth_http_post(provider.token_endpoint, form, provider.client_id, provider.client_secret),
        tokens);
}

OAuthResult oauth_refresh(const OAuthProvider &provider, const std::string &refresh_token,
                          OAuthTokens *tokens)
{
    OAuthForm form = {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}};
    if (provider.client_secret.empty())
        form.emplace_back("client_id", provider.client_id);
    // Filled apart from `tokens`, so a failed refresh leaves the caller's tokens intact. As
    // `tokens` is written last, `refresh_token` may even refer to the string inside it.
    OAuthTokens fresh;
    const OAuthResult result = read_tokens(
        provider,
        oauth_http_post(provider.token_endpoint, form, provider.client_id, provider.client_secret),
        &fresh);
    if (result.outcome != OAUTH_OK)
        return result;
    if (fresh.refresh_token.empty())
        fresh.refresh_token = refresh_token;
    *tokens = fresh;
    return result;
}
