// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own OAuth2 sign-in against a local OpenID provider and Dovecot's oauth2
// passdb: the provider found by discovery, the browser opened through the program's opener
// (VARNOK_BROWSER, here an HTTP client that fills the provider's pages or forges the redirect),
// the code traded with PKCE, the access token used for a listing and refreshed once expired,
// a revoked refresh token refused, an abandoned sign-in ended by cancel or time, and
// redirects that do not belong to the sign-in refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "base/item_list.h"
#include "session/account_oauth.h"
#include "session/error_text.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "session/oauth_account.h"
#include "session/oauth_flow.h"
#include "session/oauth_http.h"
#include "session/session_events.h"
#include "settings/settings.h"
#include "sign_in_test_support.h"
#include "tests/support/child_spawn.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/oidc_provider.h"

using namespace sign_in_test;
using Clock = std::chrono::steady_clock;

namespace {

const char USER[] = "bob";

// What a listing gave: the number of rows, or -1 when no session was opened, together with the
// link's error, so that a test can check both after the link is gone.
struct AccountListed
{
    int rows;
    NetError error;
};
// Short enough for a test to wait until a token expires, yet long enough to list the mailbox with
// it first.
constexpr int ACCESS_SECONDS = 3;

// Events whose operation is cancelled `after` from its start.
class CancelAfter : public SessionEvents
{
  public:
    // The deadline is fixed when the object is made, not when an operation begins, so the object
    // should be made right before the operation it is to end.
    explicit CancelAfter(std::chrono::milliseconds after) : end_(Clock::now() + after) {}
    // Turns false once the deadline has passed, and stays so because steady_clock never goes back.
    bool running() const override
    {
        return Clock::now() < end_;
    }
    void title(const char *) override {}
    void status(const char *) override {}
    void detail(const char *) override {}
    void progress(const char *, long, long) override {}
    void rows_arrived() override {}
    // Accepts no certificate; the accounts here are listed with SECURITY_NONE.
    bool trust_certificate(const char *, const NetCertificate *) override
    {
        return false;
    }

  private:
    Clock::time_point end_;
};

// Starts a provider and a mail server for each test and leaves `op_` discovered and ready. The
// browser is steered through environment variables, so a test picks its behaviour with browse()
// before it signs in.
class OAuthFlowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A machine without the provider's packages skips these tests. With VARNOK_REQUIRE_NODE
        // set the skip is off, so a missing provider fails at start() below instead of going
        // unnoticed.
        if (!OidcProvider::installed(VARNOK_OAUTH_NODE_DIR) && !getenv("VARNOK_REQUIRE_NODE"))
            GTEST_SKIP() << "the test provider is not installed: npm ci in "
                         << VARNOK_OAUTH_NODE_DIR << " (scripts/test does it)";
        // The provider has to run before the mail server is set up, because Dovecot is given its
        // introspection address to check the tokens with.
        ASSERT_TRUE(provider_.start(VARNOK_OAUTH_NODE_DIR, access_seconds_)) << provider_.error();
        server_.set_auth_mechanisms("xoauth2 oauthbearer");
        server_.set_token_introspection(provider_.introspection_url());
        server_.add_user(USER, "unused");
        // Two messages, which is why a log-in that works is expected to list 2 rows throughout.
        ASSERT_TRUE(server_.add_message(USER, "Subject: one\n\nbody\n"));
        ASSERT_TRUE(server_.add_message(USER, "Subject: two\n\nbody\n"));
        ASSERT_TRUE(server_.start()) << server_.error();
        browser_log_ = server_.directory() + "/browser.log";
        setenv("VARNOK_BROWSER", VARNOK_OAUTH_BROWSER, 1);
        setenv("VARNOK_TEST_USER", USER, 1);
        setenv("VARNOK_TEST_BROWSER_LOG", browser_log_.c_str(), 1);
        browse("sign-in");

        // The client and scope are the test's own; discovery supplies the endpoints from the
        // issuer's address.
        op_.client_id = "varnok-desktop";
        op_.scope = "openid offline_access email";
        const OAuthResult found = oauth_discover(provider_.issuer(), &op_);
        ASSERT_EQ(found.outcome, OAUTH_OK) << found.reason;
    }

    // Drops the opener and its mode so that a later test in this process does not inherit them.
    void TearDown() override
    {
        unsetenv("VARNOK_BROWSER");
        unsetenv("VARNOK_TEST_BROWSER_MODE");
    }

    static void browse(const char *mode)
    {
        setenv("VARNOK_TEST_BROWSER_MODE", mode, 1);
    }

    // The browser's log, for failure messages; empty when the browser never wrote one.
    std::string browser_said() const
    {
        std::ifstream in(browser_log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs a whole sign-in through the program's real opener. The timeout of 60 s is far above
    // what the scripted browser needs, so a test that wants to see the time limit passes its own.
    OAuthResult sign_in(OAuthTokens *tokens, int timeout_ms = 60000)
    {
        return oauth_sign_in(op_, oauth_open_browser, timeout_ms, tokens);
    }

    // Rows listed with `token`, -1 when the log-in failed.
    int list_with(const std::string &token)
    {
        // The access token goes in the place of the password, with XOAUTH2 as the method, so the
        // listing shows whether the mail server itself accepts the token.
        Account *account =
            local_account(server_.port(), USER, token.c_str(), SECURITY_NONE, AUTH_XOAUTH2);
        Settings *settings = settings_create();
        ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
        Pop3Link link = fresh_link();
        ListingOutcome outcome{};
        const int socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
        // The rows are counted before the table is destroyed, and the session is closed only when
        // one was opened.
        const int rows = socket == -1 ? -1 : list_count(table);
        if (socket != -1)
            (void)mailbox_close(socket, &link);
        list_destroy(table);
        settings_destroy(settings);
        account_destroy(account);
        return rows;
    }

    // Read by SetUp when it starts the provider, so a derived fixture has to change it in its
    // constructor.
    int access_seconds_ = ACCESS_SECONDS;
    OidcProvider provider_;
    DovecotServer server_;
    OAuthProvider op_;
    std::string browser_log_;
};

// Checks the chain from discovery to listing: the endpoints must be those of the issuer, and the
// token must open the mailbox, not merely be present.
TEST_F(OAuthFlowTest, FirstSignInInTheBrowserGivesTokensThatListTheMailbox)
{
    EXPECT_EQ(op_.authorization_endpoint, provider_.issuer() + "/auth");
    EXPECT_EQ(op_.token_endpoint, provider_.issuer() + "/token");
    OAuthTokens tokens;
    const OAuthResult result = sign_in(&tokens);
    ASSERT_EQ(result.outcome, OAUTH_OK) << result.reason << "\n" << browser_said();
    EXPECT_FALSE(tokens.refresh_token.empty());
    EXPECT_EQ(tokens.expires_in, ACCESS_SECONDS);
    EXPECT_EQ(list_with(tokens.access_token), 2) << server_.log_text();
}

TEST_F(OAuthFlowTest, ExpiredAccessTokenIsRefreshedWithoutTheBrowser)
{
    OAuthTokens first;
    ASSERT_EQ(sign_in(&first).outcome, OAUTH_OK) << browser_said();
    ASSERT_EQ(list_with(first.access_token), 2);
    // Past the token's life: polled, as the provider's clock and ours may differ a little.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // Each round logs in anew until the server refuses the token. The loop ends after 60 s at the
    // latest, and the assertion that follows tells an expired token from a loop that ran out of
    // time.
    while (list_with(first.access_token) != -1 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(list_with(first.access_token), -1);

    browse("ignore"); // a refresh that opened the browser would not sign in
    OAuthTokens second;
    const OAuthResult refreshed = oauth_refresh(op_, first.refresh_token, &second);
    ASSERT_EQ(refreshed.outcome, OAUTH_OK) << refreshed.reason;
    EXPECT_EQ(list_with(second.access_token), 2);
    // The provider rotates refresh tokens: the new one must be kept, the old one is spent.
    ASSERT_FALSE(second.refresh_token.empty());
    EXPECT_NE(second.refresh_token, first.refresh_token);
    OAuthTokens third;
    // Only a second refresh shows that the rotated token is usable. The first token is tried after
    // that and must be refused, as it was used up by the earlier refresh.
    EXPECT_EQ(oauth_refresh(op_, second.refresh_token, &third).outcome, OAUTH_OK);
    const OAuthResult spent = oauth_refresh(op_, first.refresh_token, &third);
    EXPECT_EQ(spent.outcome, OAUTH_REFUSED);
    EXPECT_EQ(spent.error, "invalid_grant");
}

TEST_F(OAuthFlowTest, RevokedRefreshTokenIsRefusedAndASecondSignInWorks)
{
    OAuthTokens tokens;
    ASSERT_EQ(sign_in(&tokens).outcome, OAUTH_OK) << browser_said();
    // The helper reads the token from a file, whose path is its last argument. The stream is a
    // temporary, so the file is flushed and closed before the helper starts.
    const std::string kept = server_.directory() + "/refresh-token";
    std::ofstream(kept) << tokens.refresh_token;
    int status = -1;
    run_tool({"/usr/bin/python3", VARNOK_OAUTH_HELPER, "revoke", provider_.issuer(), kept},
             {"PATH=/usr/bin:/bin"}, 60000, &status);
    // If the revocation itself failed, the refresh below would succeed for a reason that has
    // nothing to do with the program.
    ASSERT_EQ(status, 0);

    OAuthTokens refreshed;
    const OAuthResult refused = oauth_refresh(op_, tokens.refresh_token, &refreshed);
    EXPECT_EQ(refused.outcome, OAUTH_REFUSED);
    EXPECT_EQ(refused.error, "invalid_grant");
    // The provider's error code must also be in the reason, the text meant for people, and no
    // access token may be left behind by the refusal.
    EXPECT_NE(refused.reason.find("invalid_grant"), std::string::npos) << refused.reason;
    EXPECT_TRUE(refreshed.access_token.empty());

    // Revoking ends one grant, not the client: a fresh sign-in must give a token that lists the
    // mailbox again.
    OAuthTokens again;
    ASSERT_EQ(sign_in(&again).outcome, OAUTH_OK) << browser_said();
    EXPECT_EQ(list_with(again.access_token), 2);
}

TEST_F(OAuthFlowTest, RedirectThatIsNotTheProvidersAnswerIsRefused)
{
    // The browser's mode decides what comes back. A wrong state is found by the program itself, so
    // there is no provider error; a wrong code fails when it is traded, and a denial arrives in
    // the redirect.
    const struct
    {
        const char *mode;
        OAuthOutcome outcome;
        const char *error;
    } cases[] = {
        {"wrong-state", OAUTH_WRONG_STATE, ""},
        {"wrong-code", OAUTH_REFUSED, "invalid_grant"},
        {"deny", OAUTH_REFUSED, "access_denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        browse(c.mode);
        OAuthTokens tokens;
        const OAuthResult result = sign_in(&tokens);
        EXPECT_EQ(result.outcome, c.outcome) << result.reason << "\n" << browser_said();
        EXPECT_EQ(result.error, c.error);
        // Whatever the cause, the user must get a reason and the caller must get no token.
        EXPECT_FALSE(result.reason.empty());
        EXPECT_TRUE(tokens.access_token.empty());
    }
}

TEST_F(OAuthFlowTest, AbandonedSignInEndsWhenCancelledOrOutOfTime)
{
    browse("ignore");
    // The browser does nothing, so only the events can end this sign-in. They stop it after 300
    // ms, and the 10 s bound lies well below the 60 s timeout, which proves that the cancel ended
    // it.
    CancelAfter events(std::chrono::milliseconds(300));
    SessionEvents *before = session_set_events(&events);
    auto start = Clock::now();
    OAuthTokens tokens;
    EXPECT_EQ(sign_in(&tokens).outcome, OAUTH_CANCELLED);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    // The old events must be back before the second half: the deadline in `events` has passed, so
    // they would cancel the next sign-in before its own 500 ms ran out.
    session_set_events(before);

    start = Clock::now();
    // Running out of time is a failure with a reason, told apart from the user's cancel.
    const OAuthResult late = sign_in(&tokens, 500);
    EXPECT_EQ(late.outcome, OAUTH_FAILED);
    EXPECT_NE(late.reason.find("not completed in time"), std::string::npos) << late.reason;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST_F(OAuthFlowTest, MissingOpenerFailsBeforeWaiting)
{
    // Replaces the opener that SetUp chose with a path that does not exist; the reason must name
    // it, so that the user can see which setting to correct.
    setenv("VARNOK_BROWSER", "/nonexistent/browser", 1);
    OAuthTokens tokens;
    const OAuthResult result = sign_in(&tokens);
    EXPECT_EQ(result.outcome, OAUTH_FAILED);
    EXPECT_NE(result.reason.find("/nonexistent/browser"), std::string::npos) << result.reason;
}

// What a keyring keeps, in memory: the keeper's side of the contract only.
class MemoryKeeper : public OAuthTokenKeeper
{
  public:
    // A missing key returns false and leaves the output untouched, which is how the caller learns
    // that nothing is stored.
    bool load(const std::string &key, std::string *refresh_token) override
    {
        const auto found = kept.find(key);
        if (found == kept.end())
            return false;
        *refresh_token = found->second;
        return true;
    }
    void save(const std::string &key, const std::string &refresh_token) override
    {
        // An empty token means forget: the entry is removed, not stored empty, so a later load
        // reports that there is none.
        if (refresh_token.empty())
            kept.erase(key);
        else
            kept[key] = refresh_token;
        saves++;
    }
    std::map<std::string, std::string> kept;
    int saves = 0;
};

// Tests the layer that chooses between a held token, a refresh and the browser. The fixture counts
// how often the browser is opened, as that is what the user would notice.
class OAuthAccountTest : public OAuthFlowTest
{
  protected:
    OAuthResult token(OAuthTokenKeeper *keeper, OAuthHeldTokens *held, std::string *access)
    {
        // Counts before opening, so an attempt that fails is counted too. The lambda captures
        // `this`, which is fine as it is only used during the call.
        const OAuthOpener counting = [this](const std::string &url, std::string *reason) {
            opened_++;
            return oauth_open_browser(url, reason);
        };
        return oauth_account_token(op_, KEY, keeper, counting, 60000, held, access);
    }

    // Names the entry in the keeper; the tests look up the same key to see what was stored.
    static constexpr const char *KEY = "bob@127.0.0.1";
    int opened_ = 0;
};

// Two OAuthHeldTokens stand for two runs of the program, and the keyring is all that passes from
// one to the other.
TEST_F(OAuthAccountTest, SignsInOnceThenRefreshesWithoutAskingAcrossRuns)
{
    MemoryKeeper keyring;
    OAuthHeldTokens run1;
    std::string access;
    ASSERT_EQ(token(&keyring, &run1, &access).outcome, OAUTH_OK) << browser_said();
    EXPECT_EQ(opened_, 1);
    EXPECT_EQ(keyring.kept[KEY], run1.refresh_token);
    // Its life is 3 s, renewed after 2: within it the held token is used as it stands.
    std::string again;
    // An equal token shows that this call neither refreshed nor signed in.
    ASSERT_EQ(token(&keyring, &run1, &again).outcome, OAUTH_OK);
    EXPECT_EQ(again, access);
    EXPECT_EQ(list_with(access), 2);

    // A new run has only the keyring: the token is refreshed, the browser stays shut, and the
    // rotated refresh token replaces the spent one.
    browse("ignore");
    // Noted before the refresh, as the keeper's entry is about to be replaced.
    const std::string spent = keyring.kept[KEY];
    OAuthHeldTokens run2;
    std::string refreshed;
    const OAuthResult result = token(&keyring, &run2, &refreshed);
    ASSERT_EQ(result.outcome, OAUTH_OK) << result.reason;
    EXPECT_EQ(opened_, 1);
    // A different token with the browser count still at 1 means that the refresh path was taken.
    EXPECT_NE(refreshed, access);
    EXPECT_EQ(list_with(refreshed), 2);
    EXPECT_NE(keyring.kept[KEY], spent);
    EXPECT_EQ(keyring.kept[KEY], run2.refresh_token);

    // A token the server refused is not offered again.
    oauth_account_token_refused(&run2);
    // The refused token has not necessarily expired, so without the mark set above the held one
    // could be handed out again. A new one must come by refresh, with the browser count unchanged.
    std::string renewed;
    ASSERT_EQ(token(&keyring, &run2, &renewed).outcome, OAUTH_OK);
    EXPECT_NE(renewed, refreshed);
    EXPECT_EQ(opened_, 1);
}

TEST_F(OAuthAccountTest, RevokedGrantAsksForOneSignInAndAFailedOneIsNotRepeated)
{
    MemoryKeeper keyring;
    // A refresh token that the provider does not know gets the same answer as a revoked one: the
    // refresh is refused and one browser sign-in takes its place.
    keyring.kept[KEY] = "a-refresh-token-the-provider-never-issued";
    OAuthHeldTokens held;
    std::string access;
    ASSERT_EQ(token(&keyring, &held, &access).outcome, OAUTH_OK) << browser_said();
    EXPECT_EQ(opened_, 1);
    EXPECT_EQ(list_with(access), 2);
    // The useless entry must have been overwritten by the token from the new sign-in.
    EXPECT_EQ(keyring.kept[KEY], held.refresh_token);

    browse("deny");
    // Empty held tokens force the call back to the keyring, where another bad refresh token is
    // waiting, and this time the sign-in is denied as well.
    OAuthHeldTokens next_run;
    keyring.kept[KEY] = "spent-as-well";
    const OAuthResult denied = token(&keyring, &next_run, &access);
    EXPECT_EQ(denied.outcome, OAUTH_REFUSED);
    EXPECT_EQ(denied.error, "access_denied");
    // One opening from the first half and exactly one here: a denied sign-in is not tried again
    // within the call.
    EXPECT_EQ(opened_, 2);
    EXPECT_EQ(keyring.kept.count(KEY), 0u) << "a refused grant stays in the keyring";
}

TEST_F(OAuthAccountTest, WithoutAKeyringEachRunSignsIn)
{
    // The held tokens live inside the loop, so each round starts with nothing, and with a null
    // keeper there is nothing to refresh from. The browser count therefore equals the number of
    // the run.
    for (int run = 1; run <= 2; run++) {
        OAuthHeldTokens held;
        std::string access;
        ASSERT_EQ(token(nullptr, &held, &access).outcome, OAUTH_OK) << browser_said();
        EXPECT_EQ(opened_, run);
        EXPECT_EQ(list_with(access), 2);
    }
}

// The whole account path: the account's fields name the provider, the listing signs in.
class AccountEvents : public CancelAfter
{
  public:
    // Five minutes is only a last resort that keeps a hung test from running for ever; these tests
    // are not about cancelling.
    AccountEvents() : CancelAfter(std::chrono::minutes(5)) {}
    void browser_sign_in(const char *provider, bool begins) override
    {
        // Records the begin and the end of each browser sign-in in order, so an empty list proves
        // that no browser was asked for.
        told.push_back(std::string(begins ? "begins " : "ends ") + provider);
    }
    OAuthTokenKeeper *token_keeper() override
    {
        // The keeper belongs to this object, so the object has to outlive each listing that uses
        // it.
        return &keyring;
    }
    MemoryKeeper keyring;
    Lines told;
};

// Works through a whole Account and a listing, where the fixtures above call the OAuth functions
// directly.
class AccountOAuthTest : public OAuthFlowTest
{
  protected:
    // Long-lived access tokens: a held token is only renewed because the server refused it.
    AccountOAuthTest()
    {
        // Set in the constructor because SetUp, which hands the value to the provider, runs after
        // it. With 600 s a token does not expire during a test, unlike the 3 s of the base
        // fixture.
        access_seconds_ = 600;
    }

    void TearDown() override
    {
        // Tokens are held outside the fixture and would otherwise be there for the next test,
        // which expects to sign in from nothing.
        account_oauth_forget_all();
        OAuthFlowTest::TearDown();
    }

    // The password stays empty, as the token has to come from the provider fields. snprintf cuts a
    // value too long for its field and still terminates it. The caller destroys the account.
    Account *oauth_account(int method, const char *provider, const char *client_id)
    {
        Account *account = local_account(server_.port(), USER, "", SECURITY_NONE, method);
        snprintf(account->oauth_provider, OAUTH_FIELD_SIZE, "%s", provider);
        snprintf(account->oauth_client_id, OAUTH_FIELD_SIZE, "%s", client_id);
        snprintf(account->oauth_scope, OAUTH_FIELD_SIZE, "openid offline_access email");
        return account;
    }

    AccountListed list(Account *account, SessionEvents *events)
    {
        // The events are installed for this one listing and the former ones put back at the end,
        // so no pointer to the test's local object remains in the session.
        SessionEvents *before = session_set_events(events);
        Settings *settings = settings_create();
        ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
        Pop3Link link = fresh_link();
        ListingOutcome outcome{};
        AccountListed listed{};
        const int socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
        listed.rows = socket == -1 ? -1 : list_count(table);
        if (socket != -1)
            (void)mailbox_close(socket, &link);
        // Copied out because the link is local to this function and the tests look at the error
        // after it has returned.
        listed.error = link.error;
        list_destroy(table);
        settings_destroy(settings);
        session_set_events(before);
        return listed;
    }
};

TEST_F(AccountOAuthTest, ListingSignsInOnceAndTheNextRunRefreshesFromTheKeeper)
{
    // Each method gets new events with an empty keyring, and held tokens are dropped at the end of
    // a round, so the second method has to sign in by itself too.
    for (int method : {AUTH_XOAUTH2, AUTH_OAUTHBEARER}) {
        SCOPED_TRACE(method);
        browse("sign-in");
        AccountEvents events;
        Account *account = oauth_account(method, provider_.issuer().c_str(), "varnok-desktop");
        const AccountListed first = list(account, &events);
        EXPECT_EQ(first.rows, 2) << first.error.detail << "\n" << browser_said();
        const std::string name = provider_.issuer();
        EXPECT_EQ(events.told, (Lines{"begins " + name, "ends " + name}));
        EXPECT_EQ(events.keyring.kept.size(), 1u);

        // The next run: nothing held, the keeper's refresh token, no browser.
        account_oauth_forget_all();
        // A browser that ignores the page makes the second listing fail if it tried to sign in
        // instead of refreshing.
        browse("ignore");
        events.told.clear();
        const AccountListed second = list(account, &events);
        EXPECT_EQ(second.rows, 2) << second.error.detail;
        EXPECT_TRUE(events.told.empty());
        account_destroy(account);
        account_oauth_forget_all();
    }
}

TEST_F(AccountOAuthTest, TokenRefusedAfterARevokedGrantLeadsToOneSignInAgain)
{
    AccountEvents events;
    Account *account = oauth_account(AUTH_XOAUTH2, provider_.issuer().c_str(), "varnok-desktop");
    ASSERT_EQ(list(account, &events).rows, 2) << browser_said();
    ASSERT_EQ(events.keyring.kept.size(), 1u);
    // The user revokes the program's access at the provider: the grant and its tokens go.
    const std::string kept = server_.directory() + "/refresh-token";
    // The keyring holds just one entry, checked above, so its first value is the token to revoke.
    std::ofstream(kept) << events.keyring.kept.begin()->second;
    int status = -1;
    run_tool({"/usr/bin/python3", VARNOK_OAUTH_HELPER, "revoke", provider_.issuer(), kept},
             {"PATH=/usr/bin:/bin"}, 60000, &status);
    ASSERT_EQ(status, 0);

    // The held access token still looks alive here, and the server refuses it.
    events.told.clear();
    // The first listing after the revocation fails as a refused log-in and does not open a browser
    // by itself. It does make the program drop the token, which the next listing depends on.
    const AccountListed refused = list(account, &events);
    EXPECT_EQ(refused.rows, -1);
    EXPECT_EQ(refused.error.kind, NET_ERROR_LOGIN_REFUSED) << refused.error.detail;
    EXPECT_TRUE(events.told.empty());
    // The next listing refreshes, is refused the grant, and signs in once in the browser.
    const AccountListed again = list(account, &events);
    EXPECT_EQ(again.rows, 2) << again.error.detail << "\n" << browser_said();
    // One pair of begin and end: the refused refresh led to a single sign-in, not to several.
    EXPECT_EQ(events.told, (Lines{"begins " + provider_.issuer(), "ends " + provider_.issuer()}));
    account_destroy(account);
}

TEST_F(AccountOAuthTest, FailuresAreToldAsTheSignInsWithTheirReason)
{
    // A null provider stands for the test's own issuer, whose address is only known once it runs.
    // Each row fails at another stage: before any request, at discovery, and in the browser.
    const struct
    {
        const char *name;
        const char *provider;
        const char *client_id;
        const char *mode;
        const char *reason;
    } cases[] = {
        {"a preset without a client id", "google", "", "sign-in", "no client id for Google"},
        {"an issuer that is not one", "http://127.0.0.1:1", "varnok-desktop", "sign-in",
         "OpenID discovery"},
        {"the user refused", nullptr, "varnok-desktop", "deny", "access_denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        browse(c.mode);
        AccountEvents events;
        Account *account = oauth_account(
            AUTH_XOAUTH2, c.provider ? c.provider : provider_.issuer().c_str(), c.client_id);
        const AccountListed listed = list(account, &events);
        EXPECT_EQ(listed.rows, -1);
        // The error kind must be the sign-in's own, not that of a log-in the mail server refused,
        // or the user would be told to look at the wrong thing.
        EXPECT_EQ(listed.error.kind, NET_ERROR_OAUTH);
        EXPECT_NE(std::string(listed.error.detail).find(c.reason), std::string::npos)
            << listed.error.detail;
        EXPECT_TRUE(shown_commands().empty()) << "nothing is sent without a token";
        ErrorBoxText box{};
        // The text shown to the user has to speak of OAuth2 too, since the kind alone does not
        // reach them.
        error_box_format(account, &listed.error, nullptr, &box);
        EXPECT_NE(std::string(box.text).find("OAuth2"), std::string::npos) << box.text;
        account_destroy(account);
        account_oauth_forget_all();
    }
}

// Secrets travel over https only, or over http to this machine.
TEST(OAuthHttpTest, PlainHttpOnlyToLoopback)
{
    // The hosts that merely begin with a loopback name are other machines, so the whole host must
    // be compared and not its start. The last row has an allowed scheme but no host at all.
    const struct
    {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://oauth2.googleapis.com/token", true},
        {"http://127.0.0.1:4000/token", true},
        {"http://[::1]/token", true},
        {"http://localhost", true},
        {"http://127.0.0.1.example.net/token", false},
        {"http://localhost.example.net/token", false},
        {"http://oauth2.googleapis.com/token", false},
        {"ftp://127.0.0.1/token", false},
        {"https://", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(oauth_url_allowed(c.url), c.allowed) << c.url;
    // The rule must hold in the request function as well, not only in the check: status 0 means
    // there was no HTTP answer, and the reason names the missing https.
    const OAuthHttpAnswer refused = oauth_http_get("http://example.net/.well-known/x");
    EXPECT_EQ(refused.status, 0);
    EXPECT_NE(refused.reason.find("not https"), std::string::npos) << refused.reason;
}

} // namespace
