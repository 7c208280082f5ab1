// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in to a real Dovecot over IMAP with each way the account may ask for: automatic takes
// the strongest mechanism offered, a fixed one is used as asked, and no password leaves through
// the progress or the recorded command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imap/imap_session.h"
#include "net/pop3_link.h"
#include "tests/support/dovecot_server.h"

namespace {

std::vector<std::string> *Shown = nullptr;

int record_command(Pop3Link *link)
{
    if (Shown != nullptr && link->stage == STAGE_SENDING && link->text != nullptr)
        Shown->push_back(link->text);
    return 0;
}

TEST(ImapSasl, EachMethodSignsInWithTheMechanismItNames)
{
    struct Case
    {
        const char *mechanisms; // Dovecot's auth_mechanisms
        int method;
        const char *command; // the sign-in command as shown, without its tag
        bool accepted;
    };
    const Case cases[] = {
        {"plain scram-sha-256 cram-md5", POP3_AUTH_AUTOMATIC, "AUTHENTICATE SCRAM-SHA-256", true},
        {"plain cram-md5", POP3_AUTH_AUTOMATIC, "AUTHENTICATE CRAM-MD5", true},
        {"plain", POP3_AUTH_AUTOMATIC, "LOGIN alice xxxx", true},
        {"plain scram-sha-1", POP3_AUTH_SCRAM_SHA_1, "AUTHENTICATE SCRAM-SHA-1", true},
        {"plain login", POP3_AUTH_LOGIN, "AUTHENTICATE LOGIN", true},
        {"plain", POP3_AUTH_PLAIN, "AUTHENTICATE PLAIN", true},
        {"plain", POP3_AUTH_USER_PASS, "LOGIN alice xxxx", true},
        // Not offered: the server refuses the mechanism.
        {"plain", POP3_AUTH_CRAM_MD5, "AUTHENTICATE CRAM-MD5", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mechanisms) + " / " + pop3_auth_method_name(c.method));
        DovecotServer server;
        server.add_user("alice", "secret-55");
        server.set_auth_mechanisms(c.mechanisms);
        ASSERT_TRUE(server.start()) << server.error();
        std::vector<std::string> shown;
        Shown = &shown;
        Pop3Link link{};
        link.attempts = 1;
        link.on_progress = record_command;
        bool preauthenticated = false;
        ImapClient *client = imap_connect_secured("127.0.0.1", server.imap_port(), &POP3_PLAINTEXT,
                                                  8192, &preauthenticated, &link);
        ASSERT_NE(client, nullptr) << link.error.detail;
        const Pop3Credentials credentials{"alice", "secret-55", c.method, POP3_SECURITY_NONE};
        EXPECT_EQ(imap_log_in(client, &credentials), c.accepted ? 1 : 0)
            << link.error.detail << " | " << link.error.reply;
        if (!c.accepted) {
            EXPECT_EQ(link.error.kind, NET_ERROR_LOGIN_REFUSED);
        }
        imap_client_release(client);
        Shown = nullptr;
        bool found = false;
        for (const std::string &line : shown) {
            EXPECT_EQ(line.find("secret-55"), std::string::npos) << line;
            found = found || line.find(c.command) != std::string::npos;
        }
        EXPECT_TRUE(found) << (shown.empty() ? "" : shown.back());
        EXPECT_EQ(std::string(link.error.command).find("secret-55"), std::string::npos);
    }
}

} // namespace
