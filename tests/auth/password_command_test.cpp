// SPDX-License-Identifier: GPL-3.0-or-later
// The password command: what it prints is taken as the first line only, its words are split
// as the shell would yet no shell runs them, and every way it can fail comes back as a reason
// within its time limit. Then against a real Dovecot: the command's output signs in, and a
// failing command stops the listing before anything is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/item_list.h"
#include "session/account_sign_in.h"
#include "session/error_text.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "session/password_command.h"
#include "session/session_events.h"
#include "settings/settings.h"
#include "sign_in_test_support.h"
#include "tests/support/dovecot_server.h"

using namespace sign_in_test;

namespace {

struct CommandRun
{
    int ok;
    std::string secret;
    std::string reason;
    bool cancelled;
};

CommandRun run(const char *command, int timeout_ms = 20000, size_t size = 256)
{
    std::string secret(size, '\0');
    char reason[NET_ERROR_TEXT_SIZE];
    CommandRun r{};
    r.ok = password_command_run(command, timeout_ms, secret.data(), size, reason, sizeof reason,
                                &r.cancelled);
    r.secret = secret.c_str();
    r.reason = reason;
    return r;
}

TEST(PasswordCommand, TakesTheFirstLineOfWhatItPrints)
{
    setenv("VARNOK_TEST_SECRET", "from the environment", 1);
    struct Case
    {
        const char *command;
        const char *secret;
    };
    const Case cases[] = {
        {"printf 'hunter2\\nsecond line\\n'", "hunter2"},
        {"printf 'crlf\\r\\n'", "crlf"},
        {"printf 'no line end'", "no line end"},
        // Quotes keep blanks and the other kind of quote; nothing is read as a pattern.
        {"printf '%s\\n' 'a  b \"c\" *'", "a  b \"c\" *"},
        {"printf '%s\\n' \"$VARNOK_TEST_SECRET\"", "from the environment"},
        // Its input is empty: nothing of ours is fed to it.
        {"sh -c 'if read x; then echo got; else echo nothing; fi'", "nothing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const CommandRun r = run(c.command);
        EXPECT_EQ(r.ok, 1) << r.reason;
        EXPECT_EQ(r.secret, c.secret);
    }
}

TEST(PasswordCommand, EveryFailureSaysWhy)
{
    struct Case
    {
        const char *command;
        const char *reason_holds;
    };
    const Case cases[] = {
        {"sh -c 'echo no such entry >&2; exit 3'", "ended with status 3: no such entry"},
        {"sh -c 'kill -9 $$'", "ended by signal 9"},
        {"true", "printed no password"},
        {"printf '\\nlater\\n'", "printed no password"},
        {"/nonexistent/token-helper", "cannot be started"},
        {"", "it is empty"},
        // No shell of ours: its operators and substitutions are refused, not run.
        {"echo secret | cat", "holds |"},
        {"echo $(id -u)", "command substitution"},
        {"echo `id -u`", "command substitution"},
        {"printf 'open", "quotes do not close"},
        {"sh -c 'printf \"%0300d\\n\" 0'", "longer than 255 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const CommandRun r = run(c.command);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.secret, "");
        EXPECT_NE(r.reason.find(c.reason_holds), std::string::npos) << r.reason;
        EXPECT_FALSE(r.cancelled);
    }
}

TEST(PasswordCommand, TimeLimitEndsTheCommandAndWhatItStarted)
{
    // The background sleep keeps the output open: only killing the group ends the wait.
    const auto start = std::chrono::steady_clock::now();
    const CommandRun r = run("sh -c 'sleep 60 & sleep 60'", 500);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.ok, 0);
    EXPECT_NE(r.reason.find("did not end within 1 s"), std::string::npos) << r.reason;
    EXPECT_LT(took, std::chrono::seconds(15));
}

class Cancelled : public SessionEvents
{
  public:
    bool running() const override
    {
        return false;
    }
    void title(const char *) override {}
    void status(const char *) override {}
    void detail(const char *) override {}
    void progress(const char *, long, long) override {}
    void rows_arrived() override {}
    bool trust_certificate(const char *, const NetCertificate *) override
    {
        return false;
    }
};

TEST(PasswordCommand, CancellingTheOperationEndsIt)
{
    Cancelled events;
    SessionEvents *before = session_set_events(&events);
    const auto start = std::chrono::steady_clock::now();
    const CommandRun r = run("sleep 60");
    const auto took = std::chrono::steady_clock::now() - start;
    session_set_events(before);
    EXPECT_EQ(r.ok, 0);
    EXPECT_TRUE(r.cancelled);
    EXPECT_LT(took, std::chrono::seconds(15));
}

const char USER[] = "erin";
const char PASSWORD[] = "kept elsewhere";

struct Listed
{
    int socket;
    int32_t rows;
    NetError error;
    ErrorBoxText box;
};

Listed list_with_command(int port, const char *command)
{
    // The stored password is wrong: only the command's can sign in.
    Account *account = local_account(port, USER, "stale", SECURITY_NONE, AUTH_AUTOMATIC);
    snprintf(account->password_command, PASSWORD_COMMAND_SIZE, "%s", command);
    Settings *settings = settings_create();
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    Pop3Link link = fresh_link();
    ListingOutcome outcome{};
    Listed listed{};
    listed.socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
    listed.rows = list_count(table);
    if (!mailbox_listing_failure(account, listed.socket, &link, &outcome, &listed.box))
        listed.box = ErrorBoxText{};
    if (listed.socket != -1)
        (void)mailbox_close(listed.socket, &link);
    listed.error = link.error;
    list_destroy(table);
    settings_destroy(settings);
    account_destroy(account);
    return listed;
}

TEST(PasswordCommandDovecot, SignsInWithWhatTheCommandPrintsOrSendsNothing)
{
    DovecotServer server;
    server.set_auth_mechanisms("plain scram-sha-256");
    server.add_user(USER, PASSWORD);
    ASSERT_TRUE(server.add_message(USER, "Subject: one\n\nbody\n"));
    ASSERT_TRUE(server.start()) << server.error();

    const Listed good = list_with_command(server.port(), "printf '%s\\n' 'kept elsewhere'");
    EXPECT_NE(good.socket, -1) << good.box.text << "\n" << good.box.detail;
    EXPECT_EQ(good.rows, 1);
    EXPECT_EQ(log_in_commands(), (Lines{"AUTH SCRAM-SHA-256", "xxxx", "xxxx", "xxxx"}));

    const Listed bad = list_with_command(server.port(), "sh -c 'echo locked >&2; exit 1'");
    EXPECT_EQ(bad.socket, -1);
    EXPECT_EQ(bad.error.kind, NET_ERROR_PASSWORD_COMMAND);
    EXPECT_TRUE(shown_commands().empty()) << "sent before the command gave a password";
    EXPECT_NE(std::string(bad.box.text).find("password command"), std::string::npos)
        << bad.box.text;
    EXPECT_NE(std::string(bad.box.detail).find("status 1: locked"), std::string::npos)
        << bad.box.detail;
}

} // namespace
