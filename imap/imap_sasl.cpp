// SPDX-License-Identifier: GPL-3.0-or-later
#include "imap/imap_sasl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gsasl.h>
#include <string>

#include "base/secure_memory.h"
#include "net/transport.h"
#include "pop3/pop3_auth.h"

namespace {

// Signs in to an IMAP server with one SASL mechanism, using libgsasl to compute the responses. The
// library session is prepared first, so a mechanism it cannot start fails before any byte goes
// out. After the command is sent, one loop reads the server's responses and passes each
// continuation request to a single library step, whose result goes back as one line. The flag set
// by that step is shared with the loop, which takes the server's tagged OK only when the library
// has also finished.
constexpr size_t CHALLENGE_LITERAL_MAX = 1024;

// Owns the library handles, so every early return of imap_sasl_authenticate releases them. The
// session is finished before the context it was started from.
struct SaslClient
{
    Gsasl *context = nullptr;
    Gsasl_session *session = nullptr;
    ~SaslClient()
    {
        if (session)
            gsasl_finish(session);
        if (context)
            gsasl_done(context);
    }
};

// Each call runs only while rc is still GSASL_OK, so the code reported is that of the first
// failure. Handles already made stay in *sasl for its destructor to release.
int start(SaslClient *sasl, const char *mechanism, const char *user, const char *password,
          Pop3Link *link)
{
    int rc = gsasl_init(&sasl->context);
    if (rc == GSASL_OK)
        rc = gsasl_client_start(sasl->context, mechanism, &sasl->session);
    if (rc == GSASL_OK)
        rc = gsasl_property_set(sasl->session, GSASL_AUTHID, user);
    if (rc == GSASL_OK)
        rc = gsasl_property_set(sasl->session, GSASL_PASSWORD, password);
    if (rc != GSASL_OK) {
        char detail[NET_ERROR_TEXT_SIZE];
        snprintf(detail, sizeof detail,
                 "the SASL library cannot sign in with %s: %s; nothing was sent", mechanism,
                 gsasl_strerror(rc));
        net_record_error(link, NET_ERROR_NO_AUTH_METHOD, detail);
    }
    return rc == GSASL_OK;
}

// Answers the challenge of the continuation request in the client's response.
int answer(ImapClient *client, SaslClient *sasl, bool *finished)
{
    const ImapResponse *r = client->response;
    // The challenge is a span given by start and length, while gsasl_step64 takes a terminated
    // string; the copy supplies the end.
    const std::string challenge(r->base + r->text.start, r->text.length);
    char *response = nullptr;
    const int rc = gsasl_step64(sasl->session, challenge.c_str(), &response);
    // GSASL_NEEDS_MORE is no failure: there is a response to send now and another challenge to
    // expect.
    if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
        char detail[NET_ERROR_TEXT_SIZE];
        snprintf(detail, sizeof detail, "the server's challenge cannot be answered: %s",
                 gsasl_strerror(rc));
        net_record_error(client->link, NET_ERROR_BAD_REPLY, detail);
        gsasl_free(response);
        return 0;
    }
    *finished = rc == GSASL_OK;
    // A step that yields no text still sends a bare line end, because the server waits for a line
    // after each continuation request.
    std::string line = response ? response : "";
    if (response) {
        secure_wipe(response, strlen(response));
        gsasl_free(response);
    }
    if (line.size() > POP3_SASL_LINE_MAX) {
        net_record_error(client->link, NET_ERROR_SEND,
                         "a SASL response does not fit the line; not sent");
        return 0;
    }
    line += "\r\n";
    net_report_stage(client->link, STAGE_SENDING, "xxxx");
    net_note_command(client->link, "xxxx");
    const long sent = net_send_all(client->socket, line.data(), line.size());
    // The wipe overwrites the bytes but keeps the string's size, so the comparison below still
    // uses the full length.
    secure_wipe(&line[0], line.size());
    return sent == long(line.size());
}

} // namespace

int imap_sasl_authenticate(ImapClient *client, const char *mechanism, const char *user,
                           const char *password)
{
    SaslClient sasl;
    if (!start(&sasl, mechanism, user, password, client->link))
        return 0;
    char tag[16];
    // The tag is kept for matching the final reply, and the counter moves on so that the next
    // command gets another one.
    snprintf(tag, sizeof tag, "V%u", client->next_tag++);
    char line[96];
    const int n = snprintf(line, sizeof line, "%s AUTHENTICATE %s\r\n", tag, mechanism);
    // snprintf returns the length it wanted, so 96 or more means the command was cut; it is then
    // not sent.
    if (n <= 0 || size_t(n) >= sizeof line)
        return 0;
    char shown[96];
    snprintf(shown, sizeof shown, "%s AUTHENTICATE %s", tag, mechanism);
    net_report_stage(client->link, STAGE_SENDING, shown);
    net_note_command(client->link, shown);
    if (net_send_all(client->socket, line, size_t(n)) != n) {
        net_record_error(client->link, NET_ERROR_SEND, nullptr);
        return 0;
    }
    bool finished = false;
    // Only continuation requests count as rounds; untagged responses are skipped without limit,
    // and the loop ends by a return alone.
    for (int round = 0;;) {
        if (!imap_read_response(client, CHALLENGE_LITERAL_MAX))
            return 0;
        const ImapResponse *r = client->response;
        if (r->kind == IMAP_UNTAGGED) {
            if (r->status && imap_span_is(r, r->name, "BYE")) {
                net_note_reply(client->link, client->buffer);
                net_record_error(client->link, NET_ERROR_CLOSED, nullptr);
                return 0;
            }
            continue;
        }
        if (r->kind == IMAP_CONTINUATION) {
            // The count is raised before the test: with a limit of N, the Nth challenge is still
            // answered and the next one ends the log-in.
            if (++round > POP3_SASL_ROUNDS_MAX) {
                net_record_error(client->link, NET_ERROR_BAD_REPLY,
                                 "the server sent more challenges than the mechanism needs");
                return 0;
            }
            if (!answer(client, &sasl, &finished))
                return 0;
            continue;
        }
        net_note_reply(client->link, client->buffer);
        if (!imap_span_is(r, r->tag, tag)) {
            net_record_error(client->link, NET_ERROR_BAD_REPLY, "a reply to another command");
            return 0;
        }
        if (!imap_span_is(r, r->name, "OK")) {
            net_record_error(client->link, NET_ERROR_LOGIN_REFUSED, nullptr);
            return 0;
        }
        // With SCRAM the library reaches GSASL_OK only after checking the server's signature, so
        // an OK that comes earlier is refused.
        if (!finished) {
            net_record_error(client->link, NET_ERROR_BAD_REPLY,
                             "the server accepted the log-in before proving that it knows the "
                             "password");
            return 0;
        }
        // A server may list what it offers after log-in in the code of its OK, which spares a
        // separate CAPABILITY command.
        if (imap_span_is(r, r->code, "CAPABILITY"))
            imap_read_capabilities(client, &client->capabilities);
        return 1;
    }
}
