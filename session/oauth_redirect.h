// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback redirect of a native OAuth2 sign-in (RFC 8252 section 7.3): a listener on
// 127.0.0.1 at a port the kernel picks, which takes the browser's one request to /callback and
// answers it with a short page. No Qt here.
#pragma once

#include <string>

// What came back on the redirect. Every field is percent-decoded.
struct OAuthRedirectAnswer
{
    std::string code;
    std::string state;
    std::string error;             // the provider's error code (access_denied, ...) or ""
    std::string error_description; // its words, or ""
};

enum OAuthRedirectOutcome {
    OAUTH_REDIRECT_ANSWERED,    // a request to /callback came and carries the expected state
    OAUTH_REDIRECT_WRONG_STATE, // a request to /callback with another state (or none): refused
    OAUTH_REDIRECT_CANCELLED,   // job_running() turned false
    OAUTH_REDIRECT_TIMED_OUT,   // nothing came within the time
    OAUTH_REDIRECT_FAILED,      // the listener could not be set up
};

class OAuthRedirect
{
  public:
    OAuthRedirect() = default;
    ~OAuthRedirect();
    OAuthRedirect(const OAuthRedirect &) = delete;
    OAuthRedirect &operator=(const OAuthRedirect &) = delete;

    // Starts listening on 127.0.0.1. False with `reason` when no socket could be had.
    [[nodiscard]] bool listen(std::string *reason);
    // "http://127.0.0.1:<port>/callback", valid after listen().
    [[nodiscard]] const std::string &uri() const
    {
        return uri_;
    }

    // Waits at most `timeout_ms` for the browser's request to /callback; requests to other
    // paths get 404 and the wait goes on. A request whose state is not `expected_state` is
    // answered 400 and ends the wait (whoever sent it is not the browser of this sign-in).
    // The cancel check (job_running) is polled every 100 ms.
    [[nodiscard]] OAuthRedirectOutcome wait(const std::string &expected_state, int timeout_ms,
                                            OAuthRedirectAnswer *answer);

  private:
    int fd_ = -1;
    std::string uri_;
};

// Decodes %XX and "+" of a query component; a malformed escape stays as it stands.
[[nodiscard]] std::string oauth_percent_decode(const std::string &text);
// Encodes every byte but the unreserved ones of RFC 3986.
[[nodiscard]] std::string oauth_percent_encode(const std::string &text);
