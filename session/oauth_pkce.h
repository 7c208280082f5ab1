// SPDX-License-Identifier: GPL-3.0-or-later
// The secrets of one OAuth2 sign-in: the PKCE code verifier and its S256 challenge (RFC 7636)
// and the state that ties the browser's redirect to this sign-in. No Qt here.
#pragma once

#include <string>

struct OAuthPkce
{
    std::string verifier;  // 43 characters of base64url from 32 random bytes
    std::string challenge; // BASE64URL(SHA-256(verifier)), no padding
    std::string state;     // 22 characters of base64url from 16 random bytes
};

// Fills `pkce` from the system's random source. False when no random bytes could be had.
[[nodiscard]] bool oauth_pkce_make(OAuthPkce *pkce);

// base64url without padding (RFC 4648 section 5) of `size` bytes at `data`.
[[nodiscard]] std::string oauth_base64url(const unsigned char *data, size_t size);

// The S256 challenge of `verifier`.
[[nodiscard]] std::string oauth_s256(const std::string &verifier);
