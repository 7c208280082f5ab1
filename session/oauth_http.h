// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP requests of OAuth2: a form posted to a token endpoint and a discovery document
// fetched, each answered by a JSON object, through libcurl. Plain http is allowed only to the
// loopback addresses; everything else must be https with a verified certificate. Every request
// is bounded in time and size and stops when the operation is cancelled. No Qt here.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// How long one request may take.
constexpr long OAUTH_HTTP_TIMEOUT_MS = 30000;
// An answer beyond this is refused: token answers and discovery documents are a few KB.
constexpr size_t OAUTH_HTTP_ANSWER_MAX = 256 * 1024;

struct OAuthHttpAnswer
{
    long status = 0; // HTTP status, 0 when no answer came
    // The answer's top-level members whose values are strings or numbers (numbers as written).
    std::map<std::string, std::string> fields;
    bool cancelled = false;
    std::string reason; // why no usable answer came: transport, size, not JSON; "" otherwise
};

using OAuthForm = std::vector<std::pair<std::string, std::string>>;

// Whether `url` may be asked: https, or http to 127.0.0.1, [::1] or localhost.
[[nodiscard]] bool oauth_url_allowed(const std::string &url);

// POSTs `form` (application/x-www-form-urlencoded) to `url`. With a non-empty `client_secret`
// the client authenticates by HTTP Basic (client_secret_basic) as `client_id`.
[[nodiscard]] OAuthHttpAnswer oauth_http_post(const std::string &url, const OAuthForm &form,
                                              const std::string &client_id,
                                              const std::string &client_secret);

// GETs `url`.
[[nodiscard]] OAuthHttpAnswer oauth_http_get(const std::string &url);
