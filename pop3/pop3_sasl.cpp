// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3_sasl.h"

#include "base/alloc.h"
#include "base/secure_memory.h"
#include "net/tls.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_auth.h"
#include "pop3/pop3_errors.h"
#include "pop3/pop3_login.h"
#include "pop3/pop3_reply.h"
#include "pop3/tokenizer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gsasl.h>

namespace {

// What the progress and the recorded error show for every response.
const char HIDDEN_RESPONSE[] = "xxxx";
// A challenge line: "+ ", the base64 text, CR LF and the NUL.
constexpr size_t CHALLENGE_AREA_SIZE = 2 + POP3_SASL_LINE_MAX + 2 + 1;

// One client session of the library, released with its secrets.
struct SaslClient
{
    // The session is created from the context, so the context is set first and must outlive it.
    Gsasl *context = nullptr;
    Gsasl_session *session = nullptr;
};

// Accepts a client at any stage of starting: a pointer that was never filled is skipped. The
// session goes first because it belongs to the context, and both pointers are cleared so that a
// second call does nothing.
void sasl_release(SaslClient *client)
{
    if (client->session)
        gsasl_finish(client->session);
    if (client->context)
        gsasl_done(client->context);
    client->session = nullptr;
    client->context = nullptr;
}

// Gives a -PLUS mechanism the TLS session's channel binding; GSASL_NO_CB when there is none.
int set_channel_binding(Gsasl_session *session, int socket)
{
    unsigned char data[NET_CB_DATA_MAX];
    size_t length = 0;
    const int kind = net_tls_channel_binding(socket, data, &length);
    // Without a binding this is reported as an error code, which makes sasl_start fail before
    // anything has been sent.
    if (kind == NET_CB_NONE)
        return GSASL_NO_CB_TLS_UNIQUE;
    // The binding is raw bytes, while a library property is a NUL-terminated string, so it is
    // handed over as base64. The text is allocated by the library and must go back through
    // gsasl_free; the property keeps its own copy, so freeing it here is fine, and it stays null
    // if the encoding fails.
    char *text = nullptr;
    int rc = gsasl_base64_to(reinterpret_cast<const char *>(data), length, &text, nullptr);
    if (rc == GSASL_OK)
        rc = gsasl_property_set(
            session, kind == NET_CB_TLS_EXPORTER ? GSASL_CB_TLS_EXPORTER : GSASL_CB_TLS_UNIQUE,
            text);
    gsasl_free(text);
    return rc;
}

// The length test comes first so that the pointer to the last five characters cannot fall before
// the string, and it also asks for a name in front of the suffix. "SCRAM-SHA-256-PLUS" has 18
// characters, so the comparison starts at index 13.
bool is_plus(const char *mechanism)
{
    const size_t n = strlen(mechanism);
    return n > 5 && strcmp(mechanism + n - 5, "-PLUS") == 0;
}

// 0 with the library's reason in `detail` when the mechanism cannot start.
int sasl_start(SaslClient *client, int socket, const char *mechanism, const char *user,
               const char *password, char *detail, size_t size)
{
    // Each step runs only while the ones before it succeeded, so rc ends up holding the first
    // failure. A failure can leave a context without a session, or both; the caller must call
    // sasl_release either way.
    int rc = gsasl_init(&client->context);
    if (rc == GSASL_OK)
        rc = gsasl_client_start(client->context, mechanism, &client->session);
    if (rc == GSASL_OK)
        rc = gsasl_property_set(client->session, GSASL_AUTHID, user);
    if (rc == GSASL_OK)
        rc = gsasl_property_set(client->session, GSASL_PASSWORD, password);
    if (rc == GSASL_OK && is_plus(mechanism))
        rc = set_channel_binding(client->session, socket);
    if (rc != GSASL_OK)
        snprintf(detail, size, "the SASL library cannot sign in with %s: %s; nothing was sent",
                 mechanism, gsasl_strerror(rc));
    return rc == GSASL_OK;
}

// The challenge text of a "+" line (after "+" and one blank, without CR LF), cut in place.
char *challenge_of(char *line)
{
    // strcspn gives the index of the first CR or LF, or the length when there is neither, so a
    // line without an ending is left as it was.
    line[strcspn(line, "\r\n")] = '\0';
    // "+ abc" gives "abc", and a bare "+" gives the empty string, which is a valid empty
    // challenge. The result points into the line, so it lasts only until the next read.
    char *text = line + 1;
    return *text == ' ' ? text + 1 : text;
}

// Answers one challenge: computes the response and sends it with CR LF. 1 when sent; with
// *finished set once the mechanism has nothing more to check.
int answer(int socket, SaslClient *client, const char *challenge, bool *finished, Pop3Link *link)
{
    char *response = nullptr;
    // The library decodes the challenge, advances the mechanism and returns the response already
    // in base64. GSASL_NEEDS_MORE is a success as well: the response must be sent, and another
    // challenge is expected.
    const int rc = gsasl_step64(client->session, challenge, &response);
    if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
        char detail[NET_ERROR_TEXT_SIZE];
        snprintf(detail, sizeof detail, "the server's challenge cannot be answered: %s",
                 gsasl_strerror(rc));
        net_record_error(link, NET_ERROR_BAD_REPLY, detail);
        gsasl_free(response);
        return 0;
    }
    *finished = rc == GSASL_OK;
    // A step may produce no text, for instance when it only verified the server's last message. An
    // empty line is then still sent, because the server waits for a reply to each challenge.
    const size_t length = response ? strlen(response) : 0;
    if (length > POP3_SASL_LINE_MAX) {
        net_record_error(link, NET_ERROR_SEND, "a SASL response does not fit the line; not sent");
        secure_wipe(response, length);
        gsasl_free(response);
        return 0;
    }
    // Three bytes more than the response: CR, LF and the NUL. The copy of "\r\n" below takes 3
    // bytes so that the literal's own NUL ends the string.
    auto *line = static_cast<char *>(alloc_or_exit(length + 3));
    // A null response must not reach memcpy, even with a length of zero.
    if (length > 0)
        memcpy(line, response, length);
    memcpy(line + length, "\r\n", 3);
    // The link is given the placeholder to show, so the real response appears in neither the
    // progress nor a recorded error.
    const long sent = pop3_send_command_shown(socket, link, line, HIDDEN_RESPONSE);
    // Both copies of the response are derived from the password, so each is wiped before its
    // memory is released, whether or not the send succeeded.
    secure_wipe(line, length + 3);
    free(line);
    if (response)
        secure_wipe(response, length);
    gsasl_free(response);
    return sent >= 0;
}

// Reads one line of the exchange into `line`; 0 (recorded) when none came whole.
int read_exchange_line(int socket, char *line, Pop3Link *link)
{
    if (pop3_receive_line(socket, line, CHALLENGE_AREA_SIZE)) {
        net_note_reply(link, line);
        return 1;
    }
    // A failed read has two causes told apart here: a line that did not fit the area, which gets
    // its own message, and a transfer failure, which is recorded in the common way.
    char detail[NET_ERROR_TEXT_SIZE];
    if (net_socket_failure(socket, detail, sizeof detail) == NET_ERROR_BAD_REPLY)
        net_record_error(link, NET_ERROR_BAD_REPLY,
                         "the server's challenge is longer than the 4096 bytes allowed");
    else
        pop3_record_transfer_error(socket, link);
    return 0;
}

// Runs the dialogue after AUTH: read a line, then either end on a status or answer a challenge and
// read again. Returns 1 only for "+OK" after the mechanism has finished; each 0 has its reason
// recorded. `line` must hold CHALLENGE_AREA_SIZE bytes and is reused in every round.
int exchange(int socket, SaslClient *client, Pop3Link *link, char *line)
{
    bool finished = false;
    // `round` is the number of challenges answered so far. The limit is tested only once a line
    // proves to be a challenge, so a "+OK" after exactly POP3_SASL_ROUNDS_MAX answers is still
    // accepted.
    for (int round = 0;; round++) {
        if (!read_exchange_line(socket, line, link))
            return 0;
        // next_token works on its own copy, so `line` is still whole for the tests below and for
        // challenge_of.
        if (pop3_is_ok_token(next_token(line, " "))) {
            // In a mechanism with mutual authentication, such as SCRAM, the server must also prove
            // that it knows the password. `finished` is set by the last step, so a "+OK" that
            // arrives earlier is turned down even though the server calls it a success.
            if (finished)
                return 1;
            net_record_error(link, NET_ERROR_BAD_REPLY,
                             "the server accepted the log-in before proving that it knows the "
                             "password");
            return 0;
        }
        if (strncmp(line, "-ERR", 4) == 0) {
            pop3_record_refusal(link, NET_ERROR_LOGIN_REFUSED, line);
            return 0;
        }
        if (line[0] != '+') {
            net_record_error(link, NET_ERROR_BAD_REPLY,
                             "the reply starts with neither +OK, -ERR nor a challenge");
            return 0;
        }
        if (round >= POP3_SASL_ROUNDS_MAX) {
            net_record_error(link, NET_ERROR_BAD_REPLY,
                             "the server sent more challenges than the mechanism needs");
            return 0;
        }
        if (!answer(socket, client, challenge_of(line), &finished, link))
            return 0;
    }
}

} // namespace

// Needs no connection: a context is made just for the question and released again. A library that
// cannot be initialised counts as not supporting the mechanism.
int pop3_sasl_supported(const char *mechanism)
{
    Gsasl *context = nullptr;
    if (gsasl_init(&context) != GSASL_OK)
        return 0;
    const int supported = gsasl_client_support_p(context, mechanism);
    gsasl_done(context);
    return supported != 0;
}

int pop3_sasl_auth(int socket, const char *mechanism, const char *user, const char *password,
                   Pop3Link *link)
{
    SaslClient client;
    char detail[NET_ERROR_TEXT_SIZE];
    // Everything that can fail locally is tried before AUTH goes out, so a mechanism that cannot
    // start leaves the connection untouched. The half-built client is still released.
    if (!sasl_start(&client, socket, mechanism, user, password, detail, sizeof detail)) {
        sasl_release(&client);
        net_record_error(link, NET_ERROR_NO_AUTH_METHOD, detail);
        return 0;
    }
    char command[64];
    snprintf(command, sizeof command, "AUTH %s\r\n", mechanism);
    auto *line = static_cast<char *>(alloc_or_exit(CHALLENGE_AREA_SIZE));
    line[0] = '\0';
    // The exchange is entered only if the command was sent; otherwise the code would wait for a
    // reply to nothing.
    const int ok =
        pop3_send_command(socket, link, command) >= 0 && exchange(socket, &client, link, line);
    if (!ok)
        pop3_record_wait_failure(socket, link);
    free(line);
    sasl_release(&client);
    return ok;
}
