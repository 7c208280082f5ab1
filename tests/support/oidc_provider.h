// SPDX-License-Identifier: GPL-3.0-or-later
// A local OAuth2 / OpenID Connect provider for tests: tests/auth/oauth/provider.mjs (the npm
// package oidc-provider) run by the machine's Node.js on 127.0.0.1 at a free port.
//
// The script and its node_modules live in one folder (VARNOK_OAUTH_NODE_DIR of the build,
// filled by `npm ci` from the committed lock file: scripts/test does it). The provider knows the
// users alice and bob, a public native client "varnok-desktop" (PKCE, any loopback redirect
// port) and the resource-server client "dovecot" for introspection. Every wait is bounded; the
// destructor ends the process. Plain C++ (no Qt, no GoogleTest).
#pragma once

#include <string>
#include <sys/types.h>

class OidcProvider
{
  public:
    OidcProvider() = default;
    ~OidcProvider();
    OidcProvider(const OidcProvider &) = delete;
    OidcProvider &operator=(const OidcProvider &) = delete;

    // Whether `node_dir` holds the provider and its installed packages.
    [[nodiscard]] static bool installed(const std::string &node_dir);

    // Starts the provider from `node_dir`, its access tokens living `access_seconds`; waits at
    // most 60 s for it to answer. False with error() on failure.
    [[nodiscard]] bool start(const std::string &node_dir, int access_seconds);

    // "http://127.0.0.1:<port>", valid after start().
    [[nodiscard]] const std::string &issuer() const
    {
        return issuer_;
    }
    // The introspection endpoint with Dovecot's client credentials in it.
    [[nodiscard]] std::string introspection_url() const;

    [[nodiscard]] const std::string &error() const
    {
        return error_;
    }

  private:
    pid_t pid_ = -1;
    std::string issuer_;
    std::string error_;
    std::string log_;
};
