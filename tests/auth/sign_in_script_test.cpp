// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of a way to sign in and its exchange, against the scripted server: the known
// answers of RFC 2195 and RFC 1939, what is never sent (PASS after a refused USER, PLAIN in
// plaintext unasked, anything when no way fits), and the failures a server can cause with its
// challenges. Each transcript holds the lines the server received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/item_list.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_auth.h"
#include "pop3/pop3_login.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "sign_in_test_support.h"
#include "tests/support/script_server.h"

using namespace sign_in_test;

namespace {

// Runs pop3_sign_in() over a plaintext connection to a server that follows a fixed script, then
// compares the lines received, the result and the recorded error. Each table row becomes one
// script: the greeting, the reply to CAPA, then one reply for each further line.
// pop3_connect_probed() has to come first, since it fills the capabilities from which the sign-in
// chooses. The second test goes one layer up, through mailbox_open_and_list(), to see that STAT
// waits for the answer to the log-in even where pipelining is offered.
const char GREETING[] = "+OK ready\r\n";

// The lines the server received, each compared whole, or by its start when the expected line
// ends with '*' (a response that holds a random nonce).
void expect_lines(const Lines &got, const Lines &expected)
{
    // A differing count ends the comparison here, because the loop runs to the length of got and
    // would index past the end of a shorter expected list.
    ASSERT_EQ(got.size(), expected.size()) << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); i++) {
        const std::string &e = expected[i];
        // rfind() with position 0 can match only at the very start, which makes it a prefix test:
        // "biwsbj1hbGljZSxy*" accepts any line that begins with those 16 characters. Without the
        // star the CR LF counts too, since the server keeps the line ends.
        if (!e.empty() && e.back() == '*')
            EXPECT_EQ(got[i].rfind(e.substr(0, e.size() - 1), 0), 0u) << got[i];
        else
            EXPECT_EQ(got[i], e + "\r\n");
    }
}

struct Case
{
    const char *name;
    std::string greeting;
    std::string capa; // the reply to CAPA
    // An empty list means that the client is to send nothing after CAPA.
    Lines replies;    // the server's reply to each line after CAPA, in order
    Pop3Credentials credentials;
    int signed_in;
    Lines received;     // what the server got, CAPA first, without CR LF
    int kind;           // the recorded failure
    // An empty string here asks for an empty detail, not for any detail at all; the loop checks
    // that separately.
    const char *detail; // the start of its detail
};

// Plaintext is the default because the loop below connects that way.
Pop3Credentials alice(int method, int security = POP3_SECURITY_NONE)
{
    return {"alice", "secret", method, security};
}

// With this answer the client learns nothing from CAPA. What remains is APOP, if the greeting
// holds a timestamp, or USER/PASS.
const std::string CAPA_NONE = "-ERR unknown command\r\n";

// Each line passed in must bring its own CR LF. capa("USER\r\n") gives the three lines "+OK",
// "USER" and "."; the single dot ends the multi-line reply, and without it the client would keep
// reading for more.
std::string capa(const std::string &lines)
{
    return "+OK\r\n" + lines + ".\r\n";
}

TEST(SignInScript, ChoiceExchangesAndFailures)
{
    // The letter 'A' belongs to the base64 alphabet, so it is the length, 100 characters over the
    // limit, that this challenge is refused for.
    const std::string long_challenge = "+ " + std::string(POP3_SASL_LINE_MAX + 100, 'A') + "\r\n";
    // In the row with too many challenges, the first is answered with the user name and the second
    // with the password. The third has no answer left, so the client sends nothing more and
    // records NET_ERROR_BAD_REPLY. A refusal of AUTH fills the detail with the ways offered and
    // tried only where the reply has no code: "-ERR not now" does, "-ERR [AUTH] no" leaves it
    // empty.
    const Case cases[] = {
        {"CRAM-MD5 answers as RFC 2195 does",
         GREETING,
         capa("SASL CRAM-MD5\r\n"),
         {"+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n", "+OK\r\n"},
         {"tim", "tanstaaftanstaaf", POP3_AUTH_AUTOMATIC, POP3_SECURITY_NONE},
         1,
         {"CAPA", "AUTH CRAM-MD5", "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw"},
         NET_ERROR_NONE,
         ""},
        {"APOP answers as RFC 1939 does",
         "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n",
         CAPA_NONE,
         {"+OK\r\n"},
         {"mrose", "tanstaaf", POP3_AUTH_AUTOMATIC, POP3_SECURITY_NONE},
         1,
         {"CAPA", "APOP mrose c4c9334bac560ecc979e58001b3e22fb"},
         NET_ERROR_NONE,
         ""},
        {"a greeting's \"<...>\" without '@' is no APOP timestamp",
         "+OK ready <pop.example>\r\n",
         CAPA_NONE,
         {"+OK\r\n", "+OK\r\n"},
         alice(POP3_AUTH_AUTOMATIC),
         1,
         {"CAPA", "USER alice", "PASS secret"},
         NET_ERROR_NONE,
         ""},
        {"PLAIN chosen for a plaintext account",
         GREETING,
         capa("SASL PLAIN\r\n"),
         {"+ \r\n", "+OK\r\n"},
         alice(POP3_AUTH_PLAIN),
         1,
         {"CAPA", "AUTH PLAIN", "AGFsaWNlAHNlY3JldA=="},
         NET_ERROR_NONE,
         ""},
        {"a SCRAM client-first without channel binding",
         GREETING,
         capa("SASL SCRAM-SHA-256\r\n"),
         {"+ \r\n", "-ERR [AUTH] no\r\n"},
         alice(POP3_AUTH_AUTOMATIC),
         0,
         {"CAPA", "AUTH SCRAM-SHA-256", "biwsbj1hbGljZSxy*"},
         NET_ERROR_LOGIN_REFUSED,
         ""},
        {"USER/PASS where nothing else is offered",
         GREETING,
         capa("USER\r\n"),
         {"+OK\r\n", "+OK\r\n"},
         alice(POP3_AUTH_AUTOMATIC),
         1,
         {"CAPA", "USER alice", "PASS secret"},
         NET_ERROR_NONE,
         ""},
        {"a refused USER sends no PASS",
         GREETING,
         CAPA_NONE,
         {"-ERR no such user\r\n"},
         alice(POP3_AUTH_AUTOMATIC),
         0,
         {"CAPA", "USER alice"},
         NET_ERROR_LOGIN_REFUSED,
         ""},
        {"no way in common sends nothing",
         GREETING,
         capa("SASL GSSAPI NTLM\r\n"),
         {},
         alice(POP3_AUTH_AUTOMATIC),
         0,
         {"CAPA"},
         NET_ERROR_NO_AUTH_METHOD,
         "The server offers: GSSAPI NTLM. The program tried none"},
        {"PLAIN and LOGIN are not sent in plaintext unasked",
         GREETING,
         capa("SASL PLAIN LOGIN\r\n"),
         {},
         alice(POP3_AUTH_AUTOMATIC),
         0,
         {"CAPA"},
         NET_ERROR_NO_AUTH_METHOD,
         "The server offers: PLAIN LOGIN. The program tried none"},
        {"a chosen way the server does not offer",
         GREETING,
         capa("SASL CRAM-MD5\r\nUSER\r\n"),
         {},
         alice(POP3_AUTH_SCRAM_SHA_1),
         0,
         {"CAPA"},
         NET_ERROR_NO_AUTH_METHOD,
         "The server offers: CRAM-MD5 USER/PASS. This account uses SCRAM-SHA-1 only"},
        {"APOP chosen, but the greeting has no timestamp",
         GREETING,
         CAPA_NONE,
         {},
         alice(POP3_AUTH_APOP),
         0,
         {"CAPA"},
         NET_ERROR_NO_AUTH_METHOD,
         "The server offers: nothing it names (no answer to CAPA). This account uses APOP"},
        {"AUTH refused without a code names the ways",
         GREETING,
         capa("SASL SCRAM-SHA-256 CRAM-MD5\r\n"),
         {"-ERR not now\r\n"},
         alice(POP3_AUTH_AUTOMATIC),
         0,
         {"CAPA", "AUTH SCRAM-SHA-256"},
         NET_ERROR_LOGIN_REFUSED,
         "The server offers: SCRAM-SHA-256 CRAM-MD5. The program tried: SCRAM-SHA-256."},
        {"a challenge too long for its line",
         GREETING,
         capa("SASL CRAM-MD5\r\n"),
         {long_challenge},
         alice(POP3_AUTH_AUTOMATIC),
         0,
         {"CAPA", "AUTH CRAM-MD5"},
         NET_ERROR_BAD_REPLY,
         "the server's challenge is longer than"},
        {"more challenges than LOGIN has",
         GREETING,
         capa("SASL LOGIN\r\n"),
         Lines(POP3_SASL_ROUNDS_MAX + 2, "+ UGFzc3dvcmQ6\r\n"),
         alice(POP3_AUTH_LOGIN),
         0,
         {"CAPA", "AUTH LOGIN", "YWxpY2U=", "c2VjcmV0"},
         NET_ERROR_BAD_REPLY,
         "the server's challenge cannot be answered"},
        {"+OK before SCRAM's server proof",
         GREETING,
         capa("SASL SCRAM-SHA-256\r\n"),
         {"+ \r\n", "+OK\r\n"},
         alice(POP3_AUTH_AUTOMATIC),
         0,
         {"CAPA", "AUTH SCRAM-SHA-256", "biwsbj1hbGljZSxy*"},
         NET_ERROR_BAD_REPLY,
         "the server accepted the log-in before proving"},
        {"a challenge that is no base64",
         GREETING,
         capa("SASL CRAM-MD5\r\n"),
         {"+ ***not base64***\r\n"},
         alice(POP3_AUTH_AUTOMATIC),
         0,
         {"CAPA", "AUTH CRAM-MD5"},
         NET_ERROR_BAD_REPLY,
         "the server's challenge cannot be answered"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server;
        server.send(c.greeting).expect_line().send(c.capa);
        // The script waits for a line before each reply. For PLAIN, "+ " answers the AUTH line and
        // "+OK" answers the response that follows.
        for (const std::string &reply : c.replies)
            server.expect_line().send(reply);
        server.silent(3000);
        ASSERT_TRUE(server.start());
        Pop3Link link = fresh_link();
        Pop3Capabilities capabilities;
        // Reads the greeting and asks for CAPA, which is why CAPA leads each transcript, even
        // where no way fits and nothing else is sent.
        const int socket =
            pop3_connect_probed("127.0.0.1", server.port(), &POP3_PLAINTEXT, &capabilities, &link);
        ASSERT_NE(socket, -1);
        EXPECT_EQ(pop3_sign_in(socket, &c.credentials, &capabilities, &link), c.signed_in);
        // Closes the connection without a QUIT, so the transcripts end with the last line of the
        // log-in.
        net_close(socket);
        EXPECT_TRUE(server.wait_finished());
        // Compared only once the script is over, when no further line can be added to the list.
        expect_lines(server.lines(), c.received);
        EXPECT_EQ(link.error.kind, c.kind) << link.error.detail;
        // Only the start of the detail is compared, so a row can leave out the rest of a long
        // sentence.
        EXPECT_EQ(std::string(link.error.detail).rfind(c.detail, 0), 0u) << link.error.detail;
        // An empty prefix matches any text, so without this check a row that expects no detail
        // would pass with one.
        if (c.detail[0] == '\0') {
            EXPECT_STREQ(link.error.detail, "");
        }
        // Shown commands hide the secrets.
        for (const std::string &shown : shown_commands())
            EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    }
}

// With PIPELINING, nothing follows the last response of AUTH in its write: STAT goes out only
// after the server has answered the log-in.
TEST(SignInScript, ThePipelinedListingWaitsForTheEndOfAuth)
{
    // The script takes CAPA, AUTH and the response, then stays quiet and sets a mark before it
    // accepts the log-in. A STAT sent early would have arrived during that pause. "+OK 0 0"
    // reports an empty mailbox, so there is no message to fetch and QUIT is the next line.
    ScriptServer server;
    server.send(GREETING)
        .expect_line()
        .send(capa("PIPELINING\r\nUSER\r\nTOP\r\nSASL CRAM-MD5\r\n"))
        .expect_line()
        .send("+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n")
        .expect_line()
        .silent(400)
        .mark("|")
        .send("+OK\r\n")
        .expect_line()
        .send("+OK 0 0\r\n")
        .expect_line()
        .send("+OK bye\r\n");
    ASSERT_TRUE(server.start());
    Account *account =
        local_account(server.port(), "tim", "tanstaaftanstaaf", SECURITY_NONE, AUTH_AUTOMATIC);
    Settings *settings = settings_create();
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    Pop3Link link = fresh_link();
    const int socket = mailbox_open_and_list(account, table, settings, &link);
    // Stops the test if the listing failed, since the steps below need an open connection.
    ASSERT_NE(socket, -1) << link.error.detail;
    (void)mailbox_close(socket, &link);
    EXPECT_TRUE(server.wait_finished());
    // The entry starting with "|" comes from the mark. Its place between the response and STAT
    // shows that the client waited for +OK; it is matched by its start alone.
    expect_lines(server.lines(),
                 {"CAPA", "AUTH CRAM-MD5", "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "|*",
                  "STAT", "QUIT"});
    list_destroy(table);
    settings_destroy(settings);
    account_destroy(account);
}

} // namespace
