// SPDX-License-Identifier: GPL-3.0-or-later
// The IMAP listing against a scripted server that sends what no real server sends: literals
// and lists past every bound, a BYE at each point of the session, a sign-in it cannot allow.
// Each ends the listing at once with its reason, keeping what was listed before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "base/item_list.h"
#include "session/imap_listing.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/support/script_server.h"

namespace {

// The capabilities come with the greeting, so the client has no need to ask for them and its first
// line can be the log-in that the script answers as V1.
const std::string GREETING = "* OK [CAPABILITY IMAP4rev1 IDLE] ready\r\n";
// The literal sizes must match the bytes: "Subject: first" is 14 characters and two line ends make
// 18, while "hello" with its line end makes 7. After a change to either text, a wrong size would
// shift everything the client reads next.
const std::string MESSAGE_1 = "* 1 FETCH (UID 7 RFC822.SIZE 40 BODY[HEADER]<0> {18}\r\n"
                              "Subject: first\r\n\r\n BODY[TEXT]<0> {7}\r\nhello\r\n)\r\n";

// How far the script goes before the case's bytes: after the greeting, after LOGIN, or after
// the FETCH command of a folder of two messages.
enum Stage { AT_GREETING, AFTER_LOGIN, IN_FETCH };

// One thing a server may do wrong and how the listing must end: the bytes sent at the given stage,
// the error kind expected on the link and the number of messages that must remain in the table.
struct Case
{
    const char *name;
    Stage stage;
    std::string bytes;
    int error;
    int32_t listed;
    const char *reply; // a part of the recorded server line, or ""
};

// Plays a normal session up to the case's stage and then sends its bytes. Each expect_line takes
// one client command, and V1 and V2 must be the tags the client gives its first two. At
// AT_GREETING the bytes take the place of the greeting itself; at AFTER_LOGIN they are the answer
// to the log-in.
void script(ScriptServer *server, const Case &c)
{
    if (c.stage != AT_GREETING)
        server->send(GREETING).expect_line();
    if (c.stage == IN_FETCH)
        server->send("V1 OK logged in\r\n")
            .expect_line()
            .send("* 2 EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\nV2 OK [READ-ONLY] done\r\n")
            .expect_line();
    // The quiet time makes a client that waits for more bytes notice none are coming. When it is
    // over the script has ended, which is how the "closed in fetch" case gets its lost connection.
    server->send(c.bytes).silent(3000);
}

TEST(ImapHostile, EveryBoundEndsTheListingAtOnce)
{
    // Built from IMAP_ITEMS_MAX, so the list stays 8 items too long even if that limit is changed.
    const std::string many_items = "* 1 FETCH (" + [] {
        std::string s;
        for (int i = 0; i < IMAP_ITEMS_MAX + 8; i++)
            s += "X ";
        return s;
    }() + ")\r\n";
    // Cases that expect one listed message send MESSAGE_1 first and break off afterwards; the
    // others fail before any message is whole. The huge literal announces 999999999 bytes and
    // sends three, so it must be refused for the announced size alone. The endless list is 200000
    // characters with no line end, and the deep one opens 40 brackets, balanced so that only the
    // depth is at fault.
    const Case cases[] = {
        {"huge literal", IN_FETCH, "* 1 FETCH (UID 1 BODY[HEADER]<0> {999999999}\r\nabc",
         NET_ERROR_BAD_REPLY, 0, "{999999999}"},
        {"endless list", IN_FETCH, "* 1 FETCH (" + std::string(200000, 'x'), NET_ERROR_BAD_REPLY, 0,
         ""},
        {"too many items", IN_FETCH, many_items, NET_ERROR_BAD_REPLY, 0, ""},
        {"too deep", IN_FETCH, "* 1 FETCH " + std::string(40, '(') + std::string(40, ')') + "\r\n",
         NET_ERROR_BAD_REPLY, 0, ""},
        {"garbage", IN_FETCH, MESSAGE_1 + "\x01\x02 what\r\n", NET_ERROR_BAD_REPLY, 1, ""},
        {"bye at greeting", AT_GREETING, "* BYE [UNAVAILABLE] down for maintenance\r\n",
         NET_ERROR_GREETING_REFUSED, 0, "[UNAVAILABLE]"},
        {"bye at login", AFTER_LOGIN, "* BYE [UNAVAILABLE] too busy\r\n", NET_ERROR_CLOSED, 0,
         "too busy"},
        {"bye in fetch", IN_FETCH, MESSAGE_1 + "* BYE going away\r\n", NET_ERROR_CLOSED, 1,
         "going away"},
        {"closed in fetch", IN_FETCH, MESSAGE_1, NET_ERROR_CLOSED, 1, ""},
        {"alien tag", AFTER_LOGIN, "X9 OK fine\r\n", NET_ERROR_BAD_REPLY, 0, "X9"},
        {"continuation", AFTER_LOGIN, "+ go on\r\n", NET_ERROR_BAD_REPLY, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and link for each case, so the client's tags start again at V1 as the
        // script expects.
        ScriptServer server;
        script(&server, c);
        ASSERT_TRUE(server.start());
        std::unique_ptr<Settings, void (*)(Settings *)> settings(settings_create(),
                                                                 settings_destroy);
        settings->lines_to_show = 3;
        // Well above the 10 seconds allowed below, so a listing that only ends by this time-out
        // fails the test.
        settings->server_timeout_seconds = 30;
        std::unique_ptr<Account, void (*)(Account *)> account(account_create(), account_destroy);
        strcpy(account->host, "127.0.0.1");
        strcpy(account->user_name, "u");
        strcpy(account->password, "p");
        account->port = int16_t(server.port());
        std::unique_ptr<ItemList, void (*)(ItemList *)> table(
            list_create(10, 5, entry_free_hook, nullptr, nullptr), list_destroy);
        Pop3Link link{};
        // A second attempt would find the script already played and could replace the error being
        // tested.
        link.attempts = 1;
        ListingOutcome outcome;
        ImapFolderState state;
        const auto started = std::chrono::steady_clock::now();
        ImapClient *client = imap_open_and_list(account.get(), "INBOX", table.get(), settings.get(),
                                                &link, &outcome, &state);
        const auto took = std::chrono::steady_clock::now() - started;
        imap_client_release(client);
        // Far below the server time-out: nothing waited for bytes that could never help.
        EXPECT_LT(took, std::chrono::seconds(10));
        EXPECT_EQ(link.error.kind, c.error) << link.error.detail << " | " << link.error.reply;
        // strstr finds an empty string in any text, so the cases with "" ask nothing of the
        // recorded line.
        EXPECT_NE(strstr(link.error.reply, c.reply), nullptr) << link.error.reply;
        EXPECT_EQ(list_count(table.get()), c.listed);
        EXPECT_FALSE(outcome.complete);
        if (c.listed > 0) {
            const auto *entry = static_cast<const MessageEntry *>(list_get(table.get(), 0));
            EXPECT_STREQ(entry->subject, "first");
            EXPECT_STREQ(entry->uid, "7");
            // The literal held only the hello line. The line with a single dot is how a POP3 reply
            // ends, and the listing stores its text in that same form.
            EXPECT_STREQ(entry->text, "hello\r\n.\r\n");
            // The 1 is the message already listed and the 2 comes from the script's EXISTS line.
            // The wording separates a lost connection from a listing given up because of a bad
            // reply.
            EXPECT_STREQ(outcome.headline, c.error == NET_ERROR_CLOSED
                                               ? "Connection lost after 1 of 2 messages."
                                               : "The listing stopped after 1 of 2 messages.");
        }
    }
}

TEST(ImapHostile, NoLoginIsSentWhereTheServerDisallowsIt)
{
    ScriptServer server;
    // Plain LOGIN is forbidden and GSSAPI is the only other way offered, so the client has to give
    // up by itself, without trying the password.
    server.send("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=GSSAPI] ready\r\n").silent(3000);
    ASSERT_TRUE(server.start());
    std::unique_ptr<Settings, void (*)(Settings *)> settings(settings_create(), settings_destroy);
    std::unique_ptr<Account, void (*)(Account *)> account(account_create(), account_destroy);
    strcpy(account->host, "127.0.0.1");
    strcpy(account->user_name, "u");
    strcpy(account->password, "p");
    account->port = int16_t(server.port());
    std::unique_ptr<ItemList, void (*)(ItemList *)> table(
        list_create(10, 5, entry_free_hook, nullptr, nullptr), list_destroy);
    Pop3Link link{};
    link.attempts = 1;
    ListingOutcome outcome;
    ImapFolderState state;
    EXPECT_EQ(imap_open_and_list(account.get(), "INBOX", table.get(), settings.get(), &link,
                                 &outcome, &state),
              nullptr);
    EXPECT_EQ(link.error.kind, NET_ERROR_NO_AUTH_METHOD);
    // The message has to name what the server offered, so that the user can see why no sign-in was
    // possible.
    EXPECT_NE(strstr(link.error.detail, "GSSAPI"), nullptr) << link.error.detail;
    // The script is played to its end before the received lines are read, so a command sent late
    // would be among them too.
    server.wait_finished(5000);
    EXPECT_TRUE(server.lines().empty());
}

} // namespace
