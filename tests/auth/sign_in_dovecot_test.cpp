// SPDX-License-Identifier: GPL-3.0-or-later
// Every way to sign in against a real Dovecot that offers only that one (auth_mechanisms), in
// plaintext and over TLS where the way needs it: an account as the editor makes it lists the
// mailbox, and what it sent to sign in is pinned. Where several ways are offered, Automatic
// takes the strongest.
#include <gtest/gtest.h>

#include <string>

#include "base/item_list.h"
#include "net/tls.h"
#include "session/error_text.h"
#include "session/mail_check.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "sign_in_test_support.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/test_certificates.h"

using namespace sign_in_test;

namespace {

// Starts a Dovecot for each table row, signs in through the client's session code and compares the
// commands reported on the way. start() prepares the server with one user and two messages; list()
// runs a whole listing and gathers the socket, row count, error and box into a Listed.
// fresh_link() has to run before each connection, because it empties the per-thread command list
// that log_in_commands() reads afterwards. The certificates are made once and shared by the tests
// of the suite.
const char USER[] = "erin";
const char PASSWORD[] = "s3cret pass";

// Keeps what a test wants to look at after list() has freed the account and the table. The socket
// only tells success from -1: list() has already closed it.
struct Listed
{
    int socket;
    int32_t rows;
    NetError error;
    ErrorBoxText box;
};

class SignInDovecotTest : public ::testing::Test
{
  protected:
    // Runs once, before the first test of the suite. The trust file has to be set before a TLS row
    // connects, so that the client can check the server's certificate against the tests' own CA.
    static void SetUpTestSuite()
    {
        certificates_ = new TestCertificates;
        ASSERT_TRUE(certificates_->make()) << certificates_->error();
        net_tls_set_trust_file(certificates_->ca_file().c_str());
    }
    static void TearDownTestSuite()
    {
        delete certificates_;
        certificates_ = nullptr;
    }

    // A Dovecot offering `mechanisms`, with two messages for USER.
    void start(DovecotServer &server, const char *mechanisms, DovecotServer::Tls tls)
    {
        // The mechanisms, certificate and user are all in place before server.start(). A failed
        // ASSERT further down returns from start() alone, so the calling loop carries on with the
        // row and its own expectations report too.
        server.set_auth_mechanisms(mechanisms);
        if (tls != DovecotServer::TLS_OFF)
            server.set_tls(tls, certificates_->good_file(), certificates_->key_file());
        server.add_user(USER, PASSWORD);
        ASSERT_TRUE(server.add_message(USER, "Subject: one\n\nbody\n"));
        ASSERT_TRUE(server.add_message(USER, "Subject: two\n\nbody\n"));
        ASSERT_TRUE(server.start()) << server.error();
    }

    Listed list(int port, const char *password, int security, int method)
    {
        Account *account = local_account(port, USER, password, security, method);
        Settings *settings = settings_create();
        ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
        Pop3Link link = fresh_link();
        ListingOutcome outcome{};
        Listed listed{};
        listed.socket = mailbox_open_and_list(account, table, settings, &link, &outcome);
        listed.rows = list_count(table);
        // A false return means there is no failure to tell. The box is then blanked, so a test
        // message that prints it shows empty text.
        if (!mailbox_listing_failure(account, listed.socket, &link, &outcome, &listed.box))
            listed.box = ErrorBoxText{};
        // A failed listing gives -1 and leaves nothing here to close.
        if (listed.socket != -1)
            (void)mailbox_close(listed.socket, &link);
        // Read after the close, which is given the same link, so an error recorded there while
        // closing would show up too.
        listed.error = link.error;
        list_destroy(table);
        settings_destroy(settings);
        account_destroy(account);
        return listed;
    }

    static TestCertificates *certificates_;
};

// Null outside the suite's set-up and tear-down, so start() can ask for a TLS server only from
// within a test of this fixture.
TestCertificates *SignInDovecotTest::certificates_ = nullptr;

const char SCRAM_256[] = "AUTH SCRAM-SHA-256";
const char SCRAM_1[] = "AUTH SCRAM-SHA-1";
const char CRAM[] = "AUTH CRAM-MD5";
const char APOP[] = "APOP erin xxxx";
// An answer to a challenge is shown as these four letters whatever it holds. The tables therefore
// pin how many answers are sent, not their content: three for SCRAM, one for CRAM-MD5 and PLAIN,
// two for LOGIN.
const char RESPONSE[] = "xxxx";

TEST_F(SignInDovecotTest, EachWayListsTheMailbox)
{
    struct Case
    {
        const char *name;
        const char *mechanisms; // Dovecot's auth_mechanisms
        DovecotServer::Tls tls;
        int security;
        int method;
        Lines log_in; // what the client sent after CAPA up to STAT, as shown
    };
    // The ordering rows leave out the strongest way step by step, so the next one has to win:
    // SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, APOP, then USER/PASS. The order of the names does not
    // decide: "apop cram-md5" puts APOP first and still gives CRAM-MD5.
    const Case cases[] = {
        // SCRAM: client-first, client-final, and the empty answer to the server's proof.
        {"SCRAM-SHA-256",
         "scram-sha-256",
         DovecotServer::TLS_OFF,
         SECURITY_NONE,
         AUTH_AUTOMATIC,
         {SCRAM_256, RESPONSE, RESPONSE, RESPONSE}},
        {"SCRAM-SHA-1",
         "scram-sha-1",
         DovecotServer::TLS_OFF,
         SECURITY_NONE,
         AUTH_AUTOMATIC,
         {SCRAM_1, RESPONSE, RESPONSE, RESPONSE}},
        {"CRAM-MD5",
         "cram-md5",
         DovecotServer::TLS_OFF,
         SECURITY_NONE,
         AUTH_AUTOMATIC,
         {CRAM, RESPONSE}},
        {"APOP", "apop", DovecotServer::TLS_OFF, SECURITY_NONE, AUTH_AUTOMATIC, {APOP}},
        {"SCRAM-SHA-256 over TLS",
         "scram-sha-256",
         DovecotServer::TLS_IMPLICIT,
         SECURITY_TLS,
         AUTH_AUTOMATIC,
         {SCRAM_256, RESPONSE, RESPONSE, RESPONSE}},
        {"CRAM-MD5 over STARTTLS",
         "cram-md5",
         DovecotServer::TLS_STARTTLS,
         SECURITY_STARTTLS,
         AUTH_AUTOMATIC,
         {CRAM, RESPONSE}},
        // Dovecot lists USER beside PLAIN and LOGIN: these two are the account's choice.
        {"PLAIN over TLS",
         "plain",
         DovecotServer::TLS_IMPLICIT,
         SECURITY_TLS,
         AUTH_PLAIN,
         {"AUTH PLAIN", RESPONSE}},
        {"LOGIN over STARTTLS",
         "login",
         DovecotServer::TLS_STARTTLS,
         SECURITY_STARTTLS,
         AUTH_LOGIN,
         {"AUTH LOGIN", RESPONSE, RESPONSE}},
        {"PLAIN chosen on a plaintext account",
         "plain",
         DovecotServer::TLS_OFF,
         SECURITY_NONE,
         AUTH_PLAIN,
         {"AUTH PLAIN", RESPONSE}},
        // Dovecot checks USER/PASS through its PLAIN mechanism.
        {"USER/PASS chosen where SCRAM is offered",
         "plain scram-sha-256",
         DovecotServer::TLS_OFF,
         SECURITY_NONE,
         AUTH_USER_PASS,
         {"USER erin", "PASS xxxx"}},
        // Automatic takes the strongest of what is offered.
        {"SCRAM-SHA-256 is the strongest",
         "plain login apop cram-md5 scram-sha-1 scram-sha-256",
         DovecotServer::TLS_OFF,
         SECURITY_NONE,
         AUTH_AUTOMATIC,
         {SCRAM_256, RESPONSE, RESPONSE, RESPONSE}},
        {"SCRAM-SHA-1 before CRAM-MD5",
         "cram-md5 scram-sha-1 apop",
         DovecotServer::TLS_OFF,
         SECURITY_NONE,
         AUTH_AUTOMATIC,
         {SCRAM_1, RESPONSE, RESPONSE, RESPONSE}},
        {"CRAM-MD5 before APOP",
         "apop cram-md5",
         DovecotServer::TLS_OFF,
         SECURITY_NONE,
         AUTH_AUTOMATIC,
         {CRAM, RESPONSE}},
        {"APOP before USER/PASS",
         "plain apop",
         DovecotServer::TLS_OFF,
         SECURITY_NONE,
         AUTH_AUTOMATIC,
         {APOP}},
        {"USER/PASS before PLAIN over TLS",
         "plain login",
         DovecotServer::TLS_IMPLICIT,
         SECURITY_TLS,
         AUTH_AUTOMATIC,
         {"USER erin", "PASS xxxx"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a server of its own, because the mechanisms are set before it starts.
        DovecotServer server;
        start(server, c.mechanisms, c.tls);
        const Listed listed = list(server.port(), PASSWORD, c.security, c.method);
        EXPECT_NE(listed.socket, -1) << listed.box.text << "\n"
                                     << listed.box.detail << "\n"
                                     << server.log_text();
        // The two messages that start() put into the mailbox.
        EXPECT_EQ(listed.rows, 2);
        EXPECT_EQ(listed.error.kind, NET_ERROR_NONE) << listed.error.detail;
        // For the STARTTLS row the client reports CAPA, STLS, CAPA, AUTH CRAM-MD5, xxxx, STAT.
        // log_in_commands() cuts after the second CAPA and before STAT, which leaves AUTH CRAM-MD5
        // and xxxx.
        EXPECT_EQ(log_in_commands(), c.log_in);
    }
}

// The background check has no listing of its own to log in with: it signs in the same way.
TEST_F(SignInDovecotTest, TheBackgroundCheckSignsInTheAccountsWay)
{
    struct Case
    {
        const char *mechanisms;
        int method;
        Lines log_in;
    };
    // The first row leaves the choice to Automatic among several ways. The second fixes APOP
    // although "plain" makes USER/PASS available as well, so both kinds of setting have to take
    // effect in mail_check().
    const Case cases[] = {
        {"plain cram-md5 scram-sha-256", AUTH_AUTOMATIC, {SCRAM_256, RESPONSE, RESPONSE, RESPONSE}},
        {"plain apop", AUTH_APOP, {APOP}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mechanisms);
        DovecotServer server;
        start(server, c.mechanisms, DovecotServer::TLS_OFF);
        Account *account = local_account(server.port(), USER, PASSWORD, SECURITY_NONE, c.method);
        MailCheckOptions options{server.directory(), false, 0, nullptr, nullptr};
        // Also drops the commands of the row before. If they stayed, a check that failed before
        // its own CAPA could be judged by the earlier row's log-in.
        Pop3Link link = fresh_link();
        MailCheckResult result;
        EXPECT_EQ(mail_check(account, &options, &link, &result), MAIL_CHECK_OK)
            << link.error.detail << server.log_text();
        EXPECT_EQ(result.message_count, 2);
        EXPECT_EQ(log_in_commands(), c.log_in);
        account_destroy(account);
    }
}

// A wrong password in each exchange is refused with [AUTH]: the box says to check the user
// name and password, and shows neither the password nor a response.
TEST_F(SignInDovecotTest, AWrongPasswordIsRefusedWithTheCheckHint)
{
    struct Case
    {
        const char *mechanisms;
        const char *last_command;
    };
    // APOP sends the user name and the digest on one line, so the shown command keeps the name and
    // masks the rest. With SCRAM and CRAM-MD5 the refusal follows a response, which is masked
    // whole.
    const Case cases[] = {{"scram-sha-256", "Last command: xxxx"},
                          {"cram-md5", "Last command: xxxx"},
                          {"apop", "Last command: APOP erin xxxx"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mechanisms);
        DovecotServer server;
        start(server, c.mechanisms, DovecotServer::TLS_OFF);
        const Listed listed = list(server.port(), "wrong", SECURITY_NONE, AUTH_AUTOMATIC);
        EXPECT_EQ(listed.socket, -1);
        EXPECT_EQ(listed.error.kind, NET_ERROR_LOGIN_REFUSED);
        // The text opens with a line naming the account and its port, so the test searches for the
        // two sentences instead of comparing the whole.
        const std::string text = listed.box.text;
        EXPECT_NE(text.find("The server refused the log-in.\n"
                            "Check the user name and password of this account (Setup, Options)."),
                  std::string::npos)
            << text;
        EXPECT_EQ(std::string(listed.box.detail),
                  std::string(c.last_command) +
                      "\nServer reply: -ERR [AUTH] Authentication failed.");
        // The detail has just been compared whole, so the text is the one part of the box where
        // the password could still show. The hint's own wording does not contain "wrong".
        EXPECT_EQ(text.find("wrong"), std::string::npos);
    }
}

} // namespace
