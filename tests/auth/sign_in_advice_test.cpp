// SPDX-License-Identifier: GPL-3.0-or-later
// What the error box says for a refused log-in: the server's response code (RFC 2449,
// RFC 3206) in words where there is one, the old check of the user name and password where
// there is none, and the box's layout kept: account, what failed, the hint, then the last
// command as shown and the server's reply.
#include <gtest/gtest.h>

#include <string>

#include "base/item_list.h"
#include "session/error_text.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "sign_in_test_support.h"
#include "tests/support/script_server.h"

using namespace sign_in_test;

namespace {

// Plays refused log-ins from a small script and compares the resulting error box word for word.
// The table test hands each server reply to refused_with(), which runs a listing until the last
// log-in step is turned down, then returns the formatted box and the port it used. The port is
// needed because the box's first line names it. The second test uses no network: it formats an
// error filled in by hand, for a server with which the account shares no way to sign in.
const char CHECK[] = "Check the user name and password of this account (Setup, Options).";

struct Refusal
{
    ErrorBoxText box;
    int port;
};

// Lists an account against a server that refuses with `refusal` the log-in's last step:
// PASS (USER/PASS) or the response to CRAM-MD5's challenge.
Refusal refused_with(const std::string &refusal, bool sasl)
{
    ScriptServer server;
    server.send("+OK ready\r\n").expect_line();
    // The answer to CAPA steers what an Automatic account does next. With "SASL CRAM-MD5" it sends
    // AUTH, gets the challenge and owes one response. With -ERR, and no timestamp in the greeting,
    // it falls back to USER, gets +OK and owes PASS.
    if (sasl)
        server.send("+OK\r\nSASL CRAM-MD5\r\n.\r\n")
            .expect_line()
            .send("+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n");
    else
        server.send("-ERR\r\n").expect_line().send("+OK\r\n");
    // Both branches stop one line short, so this reads either PASS or the CRAM-MD5 response and
    // the refusal lands on the last step of either exchange.
    server.expect_line().send(refusal).silent(3000);
    Refusal result{};
    // Without a server the zeroed result goes back, and its empty box fails the caller's
    // comparisons as well.
    if (!server.start()) {
        ADD_FAILURE() << "no server";
        return result;
    }
    result.port = server.port();
    Account *account =
        local_account(server.port(), "alice", "secret", SECURITY_NONE, AUTH_AUTOMATIC);
    Settings *settings = settings_create();
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    Pop3Link link = fresh_link();
    ListingOutcome outcome{};
    const int socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
    EXPECT_EQ(socket, -1);
    // The box is filled while the account, link and outcome still exist, since it is made from
    // them.
    EXPECT_TRUE(mailbox_listing_failure(account, socket, &link, &outcome, &result.box));
    EXPECT_TRUE(server.wait_finished());
    list_destroy(table);
    settings_destroy(settings);
    account_destroy(account);
    return result;
}

TEST(SignInAdvice, EachResponseCodeGivesItsAdvice)
{
    struct Case
    {
        const char *name;
        const char *reply;
        bool sasl;
        const char *hint; // the line after "The server refused the log-in."
    };
    // "[sys/temp/disk]" counts as SYS/TEMP despite its case and sub-code, while "[AUTHX]" must not
    // pass for AUTH. Without a known code the hint depends on the exchange: CHECK after PASS, the
    // ways offered and tried after AUTH.
    const Case cases[] = {
        {"AUTH", "-ERR [AUTH] Authentication failed.", false, CHECK},
        {"SYS/TEMP", "-ERR [SYS/TEMP] Try again.", false,
         "The server has a temporary problem: try again later."},
        {"SYS/PERM", "-ERR [SYS/PERM] Broken.", false,
         "The server has a problem of its own: ask its administrator."},
        {"IN-USE", "-ERR [IN-USE] Mailbox locked.", false,
         "Another program has this mailbox open: close it, or wait until it is done."},
        {"LOGIN-DELAY", "-ERR [LOGIN-DELAY] Too soon.", false,
         "The server limits how often one may log in: wait a while before checking again."},
        {"a sub-code, in lower case", "-ERR [sys/temp/disk] Full.", false,
         "The server has a temporary problem: try again later."},
        {"no code keeps the old hint", "-ERR Authentication failed.", false, CHECK},
        {"an unknown code keeps the old hint", "-ERR [XYZ] odd", false, CHECK},
        {"a code that only starts like one", "-ERR [AUTHX] odd", false, CHECK},
        {"a code after AUTH", "-ERR [IN-USE] Mailbox locked.", true,
         "Another program has this mailbox open: close it, or wait until it is done."},
        {"AUTH refused without a code", "-ERR no", true,
         "The server offers: CRAM-MD5. The program tried: CRAM-MD5."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Refusal refusal = refused_with(std::string(c.reply) + "\r\n", c.sasl);
        const std::string account_line =
            "Account \"alice\" (127.0.0.1, port " + std::to_string(refusal.port) + ")\n";
        EXPECT_EQ(std::string(refusal.box.text),
                  account_line + "The server refused the log-in.\n" + c.hint);
        // The reply is compared without the CR LF added for the wire. For "-ERR no" after AUTH the
        // detail is "Last command: xxxx", then "Server reply: -ERR no".
        EXPECT_EQ(std::string(refusal.box.detail), std::string("Last command: ") +
                                                       (c.sasl ? "xxxx" : "PASS xxxx") +
                                                       "\nServer reply: " + c.reply);
    }
}

TEST(SignInAdvice, NoWayInCommonSaysWhatTheServerOffers)
{
    // With a null account the text starts at the failure itself, and with no reply in the zeroed
    // error the detail ends after the command.
    NetError error{};
    error.kind = NET_ERROR_NO_AUTH_METHOD;
    strcpy(error.command, "CAPA");
    strcpy(error.detail, "The server offers: GSSAPI. The program tried none.");
    ErrorBoxText box;
    error_box_format(nullptr, &error, nullptr, &box);
    EXPECT_STREQ(box.text, "The server offers no sign-in method that this account can use.\n"
                           "The server offers: GSSAPI. The program tried none.");
    EXPECT_STREQ(box.detail, "Last command: CAPA");
}

} // namespace
