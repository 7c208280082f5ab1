// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in with OAuth2 access tokens, all real parts: a local OpenID provider issues the
// tokens, Dovecot's oauth2 passdb checks them by introspection, and a token helper run as the
// account's password command signs in (authorization code with PKCE and a loopback redirect,
// the provider's pages completed by an HTTP client) and refreshes. Cases: the first sign-in
// lists the mailbox by either mechanism; an expired token is refused with the connection kept
// in step and a refreshed one signs in again; a revoked grant fails the command before
// anything is sent; a token the provider never issued is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "base/item_list.h"
#include "session/error_text.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "sign_in_test_support.h"
#include "tests/support/child_spawn.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/oidc_provider.h"

using namespace sign_in_test;

namespace {

const char USER[] = "bob";
constexpr int ACCESS_SECONDS = 3;

struct Listed
{
    int socket;
    int32_t rows;
    NetError error;
};

class OAuthTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!OidcProvider::installed(VARNOK_OAUTH_NODE_DIR) && !getenv("VARNOK_REQUIRE_NODE"))
            GTEST_SKIP() << "the test provider is not installed: npm ci in "
                         << VARNOK_OAUTH_NODE_DIR << " (scripts/test does it)";
        ASSERT_TRUE(provider_.start(VARNOK_OAUTH_NODE_DIR, ACCESS_SECONDS)) << provider_.error();
        server_.set_auth_mechanisms("xoauth2 oauthbearer");
        server_.set_token_introspection(provider_.introspection_url());
        server_.add_user(USER, "unused");
        ASSERT_TRUE(server_.add_message(USER, "Subject: one\n\nbody\n"));
        ASSERT_TRUE(server_.add_message(USER, "Subject: two\n\nbody\n"));
        ASSERT_TRUE(server_.start()) << server_.error();
        state_ = server_.directory() + "/refresh-token";
    }

    // The helper's command line for `what` ("sign-in" or "refresh").
    std::string helper(const std::string &what) const
    {
        std::string line =
            "/usr/bin/python3 '" VARNOK_OAUTH_HELPER "' " + what + " " + provider_.issuer() + " ";
        return line + (what == "sign-in" ? std::string(USER) + " " : "") + "'" + state_ + "'";
    }

    std::string run_helper(const std::string &what)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", VARNOK_OAUTH_HELPER, what,
                                         provider_.issuer()};
        if (what == "sign-in")
            argv.push_back(USER);
        argv.push_back(state_);
        int status = -1;
        std::string out = run_tool(argv, {"PATH=/usr/bin:/bin"}, 60000, &status);
        EXPECT_EQ(status, 0) << what;
        return out.substr(0, out.find('\n'));
    }

    Listed list(int method, const char *token, const std::string &command)
    {
        Account *account = local_account(server_.port(), USER, token, SECURITY_NONE, method);
        snprintf(account->password_command, PASSWORD_COMMAND_SIZE, "%s", command.c_str());
        Settings *settings = settings_create();
        ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
        Pop3Link link = fresh_link();
        ListingOutcome outcome{};
        Listed listed{};
        listed.socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
        listed.rows = list_count(table);
        if (listed.socket != -1)
            (void)mailbox_close(listed.socket, &link);
        listed.error = link.error;
        list_destroy(table);
        settings_destroy(settings);
        account_destroy(account);
        return listed;
    }

    OidcProvider provider_;
    DovecotServer server_;
    std::string state_;
};

TEST_F(OAuthTest, FirstSignInListsTheMailboxByEitherMechanism)
{
    const struct
    {
        int method;
        const char *command;
    } cases[] = {{AUTH_XOAUTH2, "AUTH XOAUTH2"}, {AUTH_OAUTHBEARER, "AUTH OAUTHBEARER"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const Listed listed = list(c.method, "", helper("sign-in"));
        EXPECT_NE(listed.socket, -1) << listed.error.detail << " " << listed.error.reply << "\n"
                                     << server_.log_text();
        EXPECT_EQ(listed.rows, 2);
        EXPECT_EQ(log_in_commands(), (Lines{c.command, "xxxx"}));
    }
}

TEST_F(OAuthTest, ExpiredTokenIsRefusedAndARefreshedOneSignsIn)
{
    const std::string token = run_helper("sign-in");
    ASSERT_FALSE(token.empty());
    for (int method : {AUTH_XOAUTH2, AUTH_OAUTHBEARER}) {
        SCOPED_TRACE(method);
        EXPECT_NE(list(method, token.c_str(), "").socket, -1) << server_.log_text();
    }

    // Past the token's life: polled, as the provider's clock and ours may differ a little.
    Listed expired{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        expired = list(AUTH_OAUTHBEARER, token.c_str(), "");
    } while (expired.socket != -1 && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(expired.socket, -1);
    EXPECT_EQ(expired.error.kind, NET_ERROR_LOGIN_REFUSED) << expired.error.detail;
    // The reason's challenge was answered (AQ==) before the refusal came.
    EXPECT_EQ(log_in_commands(), (Lines{"AUTH OAUTHBEARER", "xxxx", "xxxx"}));
    EXPECT_NE(std::string(expired.error.detail).find("refused the access token (invalid_token)"),
              std::string::npos)
        << expired.error.detail;
    // The box tells of the token, not of a password to check.
    ErrorBoxText box{};
    error_box_format(nullptr, &expired.error, nullptr, &box);
    EXPECT_NE(std::string(box.text).find("refused the access token"), std::string::npos)
        << box.text;
    EXPECT_EQ(std::string(box.text).find("user name and password"), std::string::npos) << box.text;

    const Listed xoauth2 = list(AUTH_XOAUTH2, token.c_str(), "");
    EXPECT_EQ(xoauth2.error.kind, NET_ERROR_LOGIN_REFUSED);
    EXPECT_EQ(log_in_commands(), (Lines{"AUTH XOAUTH2", "xxxx", "xxxx"}));

    const Listed refreshed = list(AUTH_XOAUTH2, token.c_str(), helper("refresh"));
    EXPECT_NE(refreshed.socket, -1) << refreshed.error.detail;
    EXPECT_EQ(refreshed.rows, 2);
}

TEST_F(OAuthTest, RevokedGrantFailsTheCommandBeforeAnythingIsSent)
{
    ASSERT_FALSE(run_helper("sign-in").empty());
    run_helper("revoke");
    const Listed listed = list(AUTH_XOAUTH2, "", helper("refresh"));
    EXPECT_EQ(listed.socket, -1);
    EXPECT_EQ(listed.error.kind, NET_ERROR_PASSWORD_COMMAND);
    EXPECT_NE(std::string(listed.error.detail).find("invalid_grant"), std::string::npos)
        << listed.error.detail;
    EXPECT_TRUE(shown_commands().empty());
}

TEST_F(OAuthTest, TokenTheProviderNeverIssuedIsRefused)
{
    for (int method : {AUTH_XOAUTH2, AUTH_OAUTHBEARER}) {
        SCOPED_TRACE(method);
        const Listed listed = list(method, "forged-token-0123456789", "");
        EXPECT_EQ(listed.socket, -1);
        EXPECT_EQ(listed.error.kind, NET_ERROR_LOGIN_REFUSED) << listed.error.detail;
        EXPECT_EQ(log_in_commands().size(), 3u);
    }
}

} // namespace
