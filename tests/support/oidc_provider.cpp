// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/oidc_provider.h"

#include "tests/support/child_spawn.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

// Runs a Node.js script as a child process and derives the provider's URLs from the line it
// reports when ready. start() passes settings through the environment and fills pid_, log_ and
// issuer_; the destructor uses the first two to end the process and delete the log.
extern char **environ;

namespace {

const char NODE[] = "/usr/bin/node";

bool exists(const std::string &path)
{
    return access(path.c_str(), R_OK) == 0;
}

} // namespace

OidcProvider::~OidcProvider()
{
    end_process(pid_);
    if (!log_.empty())
        unlink(log_.c_str());
}

bool OidcProvider::installed(const std::string &node_dir)
{
    return exists(NODE) && exists(node_dir + "/provider.mjs") &&
           exists(node_dir + "/node_modules/oidc-provider/package.json");
}

bool OidcProvider::start(const std::string &node_dir, int access_seconds)
{
    if (!installed(node_dir)) {
        error_ = "the provider is not installed in " + node_dir + " (npm ci there)";
        return false;
    }
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.emplace_back(*e);
    env.push_back("OP_AT_TTL=" + std::to_string(access_seconds));
    env.push_back("OP_PORT=0");
    env.push_back("OP_READY_FD=3");
    char log_name[] = "/tmp/varnok-oidc-XXXXXX";
    const int fd = mkstemp(log_name);
    if (fd >= 0)
        close(fd);
    // Without a log file the name stays empty, and the destructor then has nothing to delete.
    log_ = fd >= 0 ? log_name : "";
    std::string line;
    pid_ = spawn_until_ready({NODE, node_dir + "/provider.mjs"}, &env, log_, 60000, &line, &error_);
    if (pid_ < 0)
        return false;
    if (line.rfind("READY ", 0) != 0) {
        error_ = "the provider said: " + line;
        end_process(pid_);
        return false;
    }
    // Drops the six characters of "READY ", leaving the address.
    issuer_ = line.substr(6);
    return true;
}

std::string OidcProvider::introspection_url() const
{
    return "http://dovecot:dovecot-secret@" + issuer_.substr(7) + "/token/introspection";
}
