// SPDX-License-Identifier: GPL-3.0-or-later
// What the error box says when an IMAP server refuses the sign-in or the session: its response
// code (RFC 5530) in words, the check of the user name and password where it gives none, the
// command as shown (never the password) and the server's line.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/item_list.h"
#include "net/pop3_link.h"
#include "session/error_text.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/support/script_server.h"

namespace {

// The advice expected both when the server gives no response code and when it gives one without
// advice of its own, such as UNAVAILABLEX.
const char CHECK[] = "Check the user name and password of this account (Setup, Options).";

TEST(ImapSignInAdvice, EachResponseCodeGivesItsAdvice)
{
    // `failed` may be null, and that line is then not checked. `hint` is always checked.
    struct Case
    {
        const char *name;
        bool at_greeting; // the reply is the greeting; else the answer to LOGIN
        const char *reply;
        const char *failed; // the line after the account's
        const char *hint;
    };
    // The lower-case code shows that letter case does not matter, and UNAVAILABLEX that the whole
    // code must match, not just its beginning. The replies are tagged V1, so they answer the LOGIN
    // only as long as it is the first command the client sends.
    const Case cases[] = {
        {"AUTHENTICATIONFAILED", false, "V1 NO [AUTHENTICATIONFAILED] Authentication failed.",
         "The server refused the log-in.", CHECK},
        {"UNAVAILABLE", false, "V1 NO [UNAVAILABLE] Try later.", "The server refused the log-in.",
         "The server has a temporary problem: try again later."},
        {"PRIVACYREQUIRED", false, "V1 NO [privacyrequired] TLS first.",
         "The server refused the log-in.",
         "The server signs in only over a secure connection: choose SSL/TLS or STARTTLS."},
        {"no code", false, "V1 NO Nope.", "The server refused the log-in.", CHECK},
        {"a code that only starts like one", false, "V1 NO [UNAVAILABLEX] odd",
         "The server refused the log-in.", CHECK},
        {"BYE at the greeting", true, "* BYE [UNAVAILABLE] Maintenance.", nullptr,
         "The server has a temporary problem: try again later."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server;
        // The greeting already lists the capabilities, and the script reads one line, the LOGIN,
        // before it answers. For a BYE the reply itself is the greeting and no command is awaited.
        if (!c.at_greeting)
            server.send("* OK [CAPABILITY IMAP4rev1] ready\r\n").expect_line();
        server.send(std::string(c.reply) + "\r\n").silent(3000);
        ASSERT_TRUE(server.start());
        // Each object is released by its own destroy function through the deleter, also when an
        // ASSERT leaves the test early.
        std::unique_ptr<Account, void (*)(Account *)> account(account_create(), account_destroy);
        strcpy(account->description, "alice");
        strcpy(account->host, "127.0.0.1");
        strcpy(account->user_name, "alice");
        strcpy(account->password, "secret-77");
        // A port above 32767 becomes negative in 16 signed bits: 40000 is stored as -25536.
        // Whoever reads the field has to take it as unsigned to get the port back.
        account->port = int16_t(server.port());
        account->protocol = PROTOCOL_IMAP;
        std::unique_ptr<Settings, void (*)(Settings *)> settings(settings_create(),
                                                                 settings_destroy);
        std::unique_ptr<ItemList, void (*)(ItemList *)> table(
            list_create(10, 5, entry_free_hook, nullptr, nullptr), list_destroy);
        Pop3Link link{};
        link.attempts = 1;
        ListingOutcome outcome{};
        const int socket =
            mailbox_open_and_list(account.get(), table.get(), settings.get(), &link, &outcome);
        EXPECT_EQ(socket, -1);
        ErrorBoxText box;
        // The box is made from the same link and outcome the failed attempt filled in, so nothing
        // may reset them between the two calls.
        ASSERT_TRUE(mailbox_listing_failure(account.get(), socket, &link, &outcome, &box));
        const std::string text = box.text;
        const std::string detail = box.detail;
        // The line break in front makes sure the hint starts a line of its own and is not run on
        // to the sentence before it.
        EXPECT_NE(text.find(std::string("\n") + c.hint), std::string::npos) << text;
        if (c.failed != nullptr) {
            EXPECT_NE(text.find(c.failed), std::string::npos) << text;
        }
        // The reply is expected exactly as sent, so `[privacyrequired]` stays in lower case here
        // although it was recognised as a code.
        EXPECT_NE(detail.find(std::string("Server reply: ") + c.reply), std::string::npos)
            << detail;
        // After a BYE at the greeting no LOGIN was sent, so there is no such command to show.
        if (!c.at_greeting) {
            EXPECT_NE(detail.find("Last command: V1 LOGIN alice xxxx"), std::string::npos)
                << detail;
        }
        EXPECT_EQ((text + detail).find("secret-77"), std::string::npos);
    }
}

} // namespace
