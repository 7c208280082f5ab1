// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in the chosen way, and the APOP exchange.
#include "base/secure_memory.h"
#include "net/tls.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_apop.h"
#include "pop3/pop3_auth.h"
#include "pop3/pop3_errors.h"
#include "pop3/pop3_login.h"
#include "pop3/pop3_oauth.h"
#include "pop3/pop3_sasl.h"

#include <cstdio>
#include <cstring>

namespace {

// "-ERR [CODE] ...": the server said why (RFC 2449, RFC 3206); then its words are advice
// enough, and no list of methods is added.
bool has_response_code(const char *reply)
{
    // Six characters are compared, bracket included: "-ERR [AUTH] bad password" matches, "-ERR bad
    // password" does not.
    return strncmp(reply, "-ERR [", 6) == 0;
}

// Checks the name, makes the digest from the server's timestamp and the password, then sends one
// command and reads one status line. The first two steps fail before any traffic; the password
// itself is never sent.
int apop(int socket, const Pop3Credentials *credentials, const Pop3Capabilities *capabilities,
         Pop3Link *link)
{
    const char *user = credentials->user;
    char digest[POP3_APOP_DIGEST_SIZE];
    char line[POP3_COMMAND_AREA_SIZE + POP3_APOP_DIGEST_SIZE];
    // A line break would end the command early and turn the rest of the name into a second
    // command.
    if (strlen(user) > POP3_ACCOUNT_TEXT_MAX || strpbrk(user, "\r\n")) {
        net_record_error(link, NET_ERROR_SEND,
                         "the user name is longer than 199 characters or holds a line break; "
                         "nothing was sent");
        return 0;
    }
    if (!pop3_apop_digest(capabilities->apop_timestamp, credentials->password, digest)) {
        net_record_error(link, NET_ERROR_SEND,
                         "the APOP digest could not be made; nothing was sent");
        return 0;
    }
    snprintf(line, sizeof line, "APOP %s %s\r\n", user, digest);
    // The same command with the digest replaced; this is the form handed over for display.
    char shown[POP3_COMMAND_AREA_SIZE];
    snprintf(shown, sizeof shown, "APOP %s xxxx", user);
    char reply[POP3_OPEN_BUFFER_SIZE];
    // Keeps the buffer a valid string if the send fails and no reply is read.
    reply[0] = '\0';
    const int ok =
        pop3_send_command_shown(socket, link, line, shown) >= 0 &&
        pop3_read_status_recorded(socket, link, NET_ERROR_LOGIN_REFUSED, reply, sizeof reply);
    // Wiped on success and on failure alike, which is why the result is held in `ok` instead of
    // being returned at once.
    secure_wipe(line, sizeof line);
    secure_wipe(digest, sizeof digest);
    if (!ok)
        pop3_record_wait_failure(socket, link);
    return ok;
}

// The exchange of a chosen way other than USER/PASS. A refusal without a response code is
// told with the ways the server offers and the one tried.
int sign_in_by(int socket, int method, const Pop3Credentials *credentials,
               const Pop3Capabilities *capabilities, Pop3Link *link)
{
    // Both token methods go through pop3_token_auth, differing only in the kind passed; the
    // password field of the credentials then carries the token.
    const bool token = method == POP3_AUTH_XOAUTH2 || method == POP3_AUTH_OAUTHBEARER;
    // Whatever is neither APOP nor a token method is treated as SASL, so NONE and USER/PASS must
    // be handled before this function is called. The mechanism's name also depends on whether the
    // socket uses TLS, since channel binding is possible only there.
    const int ok =
        method == POP3_AUTH_APOP ? apop(socket, credentials, capabilities, link)
        : token
            ? pop3_token_auth(
                  socket, method == POP3_AUTH_XOAUTH2 ? POP3_TOKEN_XOAUTH2 : POP3_TOKEN_OAUTHBEARER,
                  credentials->user, credentials->password, link)
            : pop3_sasl_auth(socket,
                             pop3_sasl_mechanism(method, capabilities, net_is_tls(socket) != 0),
                             credentials->user, credentials->password, link);
    // Advice is added only to a refusal by the server, and only while `detail` is empty, so that a
    // more precise explanation is not overwritten. It is written straight into the link's error,
    // leaving the recorded kind and reply as they are.
    if (!ok && link->error.kind == NET_ERROR_LOGIN_REFUSED && link->error.detail[0] == '\0' &&
        !has_response_code(link->error.reply))
        pop3_describe_auth(credentials, capabilities, method, link->error.detail,
                           sizeof link->error.detail);
    return ok;
}

} // namespace

int pop3_sign_in(int socket, const Pop3Credentials *credentials,
                 const Pop3Capabilities *capabilities, Pop3Link *link)
{
    const int method = pop3_choose_auth(credentials, capabilities);
    // No usable method: the explanation is recorded and nothing is sent.
    if (method == POP3_AUTH_NONE) {
        char detail[NET_ERROR_TEXT_SIZE];
        pop3_describe_auth(credentials, capabilities, POP3_AUTH_NONE, detail, sizeof detail);
        net_record_error(link, NET_ERROR_NO_AUTH_METHOD, detail);
        return 0;
    }
    if (method == POP3_AUTH_USER_PASS)
        return pop3_login(socket, credentials->user, credentials->password, link);
    return sign_in_by(socket, method, credentials, capabilities, link);
}
