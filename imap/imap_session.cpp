// SPDX-License-Identifier: GPL-3.0-or-later
#include "imap/imap_session.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <openssl/evp.h>

#include "base/secure_memory.h"
#include "imap/imap_sasl.h"
#include "net/tls.h"
#include "net/transport.h"
#include "pop3/pop3_sasl.h"

namespace {

// The literals of the replies before the listing: none is expected, a short one is taken.
constexpr size_t SMALL_LITERAL_MAX = 1024;

// The old list is cleared before asking, so nothing heard earlier survives, even when the command
// fails.
int ask_capabilities(ImapClient *client)
{
    client->capabilities = ImapCapabilities{};
    return imap_command(client, "CAPABILITY", nullptr, SMALL_LITERAL_MAX, nullptr, nullptr,
                        NET_ERROR_COMMAND_REFUSED) == IMAP_OK;
}

// The greeting: "* OK", "* PREAUTH" or "* BYE". 1 when the session may go on.
int read_greeting(ImapClient *client, bool *preauthenticated)
{
    if (!imap_read_response(client, SMALL_LITERAL_MAX))
        return 0;
    const ImapResponse *r = client->response;
    // Noted before the checks, so the link already has the server's line when one of them records
    // an error.
    net_note_reply(client->link, client->buffer);
    if (r->kind != IMAP_UNTAGGED || !r->status) {
        net_record_error(client->link, NET_ERROR_BAD_REPLY, "the server's greeting is not IMAP");
        return 0;
    }
    // An untagged NO or BAD is a status response too, and it is refused here just as BYE is.
    if (imap_span_is(r, r->name, "BYE") ||
        !(imap_span_is(r, r->name, "OK") || imap_span_is(r, r->name, "PREAUTH"))) {
        net_record_error(client->link, NET_ERROR_GREETING_REFUSED, nullptr);
        return 0;
    }
    *preauthenticated = imap_span_is(r, r->name, "PREAUTH");
    // A list in the greeting can save a round trip: start_tls and imap_connect_secured ask only
    // while the capabilities are not known.
    if (imap_span_is(r, r->code, "CAPABILITY"))
        imap_read_capabilities(client, &client->capabilities);
    return 1;
}

// Upgrades a plaintext connection in a fixed order: learn whether STARTTLS is offered, send it,
// wait for the tagged OK, and only then begin the handshake. Each failure returns 0, so the caller
// never goes on in plaintext.
int start_tls(ImapClient *client, const char *host, const Pop3ConnectOptions *options,
              NetCertificate *certificate)
{
    if (!client->capabilities.known && !ask_capabilities(client))
        return 0;
    if (!client->capabilities.starttls) {
        net_record_error(client->link, NET_ERROR_STARTTLS_UNAVAILABLE,
                         "the server does not offer STARTTLS");
        return 0;
    }
    const int status = imap_command(client, "STARTTLS", nullptr, SMALL_LITERAL_MAX, nullptr,
                                    nullptr, NET_ERROR_STARTTLS_UNAVAILABLE);
    if (status != IMAP_OK)
        return 0;
    if (!net_tls_start(client->socket, host, options->trusted_fingerprint, certificate,
                       client->link))
        return 0;
    // What was said in plaintext cannot be trusted.
    return ask_capabilities(client);
}

// AUTHENTICATE PLAIN (RFC 4616) with its response sent after the server's empty challenge.
int authenticate_plain(ImapClient *client, const Pop3Credentials *credentials)
{
    const size_t user = strlen(credentials->user);
    const size_t password = strlen(credentials->password);
    // These limits are what make the buffer below large enough: two texts of the greatest length
    // plus two NUL bytes fill it exactly.
    if (user > POP3_ACCOUNT_TEXT_MAX || password > POP3_ACCOUNT_TEXT_MAX) {
        net_record_error(client->link, NET_ERROR_SEND, "the user name or password is too long");
        return 0;
    }
    unsigned char plain[2 * POP3_ACCOUNT_TEXT_MAX + 2];
    // The layout is NUL, user, NUL, password; nothing before the first NUL means that no separate
    // authorization identity is given. User "ann" with password "pw" makes 2 + 3 + 2 = 7 bytes,
    // which Base64 turns into 12 characters.
    plain[0] = '\0';
    memcpy(plain + 1, credentials->user, user);
    plain[1 + user] = '\0';
    memcpy(plain + 2 + user, credentials->password, password);
    // Base64 writes 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
    // terminator; the 8 spare bytes cover the rounding and that terminator.
    unsigned char encoded[4 * sizeof plain / 3 + 8];
    const int n = EVP_EncodeBlock(encoded, plain, int(2 + user + password));
    secure_wipe(plain, sizeof plain);
    char tag[16];
    snprintf(tag, sizeof tag, "V%u", client->next_tag++);
    // Used twice, first for the command and then for the encoded response with its line end, hence
    // sized after the larger of them.
    char line[sizeof encoded + 32];
    const int length = snprintf(line, sizeof line, "%s AUTHENTICATE PLAIN\r\n", tag);
    char shown[48];
    snprintf(shown, sizeof shown, "%s AUTHENTICATE PLAIN", tag);
    net_report_stage(client->link, STAGE_SENDING, shown);
    net_note_command(client->link, shown);
    // The reply is read only when the whole command went out. A failure of either leaves ok at 0,
    // which skips the response and the final loop but still passes through the wipes.
    int ok = net_send_all(client->socket, line, size_t(length)) == length &&
             imap_read_response(client, SMALL_LITERAL_MAX);
    if (ok && client->response->kind != IMAP_CONTINUATION) {
        net_note_reply(client->link, client->buffer);
        net_record_error(client->link, NET_ERROR_LOGIN_REFUSED, nullptr);
        return 0;
    }
    if (ok) {
        memcpy(line, encoded, size_t(n));
        memcpy(line + n, "\r\n", 2);
        net_report_stage(client->link, STAGE_SENDING, "xxxx");
        ok = net_send_all(client->socket, line, size_t(n) + 2) == n + 2;
    }
    // Base64 hides nothing, so both buffers hold the password in readable form; they are wiped
    // here whether or not the response could be sent.
    secure_wipe(encoded, sizeof encoded);
    secure_wipe(line, sizeof line);
    // The first response that is not untagged decides. A tagged OK with this command's tag
    // accepts, any other tagged one counts as a refused log-in, and a further continuation request
    // as a bad reply.
    while (ok && imap_read_response(client, SMALL_LITERAL_MAX)) {
        const ImapResponse *r = client->response;
        if (r->kind == IMAP_UNTAGGED)
            continue;
        net_note_reply(client->link, client->buffer);
        if (r->kind == IMAP_TAGGED && imap_span_is(r, r->tag, tag) &&
            imap_span_is(r, r->name, "OK")) {
            if (imap_span_is(r, r->code, "CAPABILITY"))
                imap_read_capabilities(client, &client->capabilities);
            return 1;
        }
        net_record_error(client->link,
                         r->kind == IMAP_TAGGED ? NET_ERROR_LOGIN_REFUSED : NET_ERROR_BAD_REPLY,
                         nullptr);
        return 0;
    }
    // Reached when a send or a read failed. An error already recorded is kept, since it says more
    // than this general one.
    if (client->link->error.kind == NET_ERROR_NONE)
        net_record_error(client->link, NET_ERROR_SEND, nullptr);
    return 0;
}

// The handler imap_examine hands to imap_command, with its ImapFolderState as context. EXISTS is a
// response of its own, while UIDVALIDITY and UIDNEXT come as codes inside status responses, so the
// two kinds are read separately.
int untagged_of_examine(ImapClient *client, void *context)
{
    auto *state = static_cast<ImapFolderState *>(context);
    const ImapResponse *r = client->response;
    if (imap_span_is(r, r->name, "EXISTS"))
        state->exists = r->number;
    if (r->status && r->count > 0) {
        // Only 1 to 4294967295 is stored. "* OK [UIDNEXT 52]" sets uidnext to 52, while 0 or
        // 4294967296 leaves the field as it was.
        const long long value = imap_item_number(r, &r->items[0]);
        if (value > 0 && value <= (long long)UINT32_MAX) {
            if (imap_span_is(r, r->code, "UIDVALIDITY"))
                state->uidvalidity = uint32_t(value);
            if (imap_span_is(r, r->code, "UIDNEXT"))
                state->uidnext = uint32_t(value);
        }
    }
    return 1;
}

} // namespace

// Runs the steps as a chain on ok, each one only if those before it succeeded. With TLS the
// handshake comes before the greeting is read; with STARTTLS it comes after.
ImapClient *imap_connect_secured(const char *host, int port, const Pop3ConnectOptions *options,
                                 size_t buffer_size, bool *preauthenticated, Pop3Link *link)
{
    *preauthenticated = false;
    NetCertificate certificate;
    // Zeroed because a plaintext session never fills it, yet it is still copied to the caller
    // below.
    memset(&certificate, 0, sizeof certificate);
    const int socket = net_connect(host, port, link);
    if (socket == -1)
        return nullptr;
    ImapClient *client = imap_client_create(socket, buffer_size, link);
    bool ok = true;
    if (options->security == POP3_SECURITY_TLS)
        ok = net_tls_start(socket, host, options->trusted_fingerprint, &certificate, link);
    ok = ok && read_greeting(client, preauthenticated);
    // PREAUTH ends a STARTTLS connection: IMAP allows that command only before authentication, so
    // the session could not be encrypted any more.
    if (ok && options->security == POP3_SECURITY_STARTTLS)
        ok = !*preauthenticated && start_tls(client, host, options, &certificate);
    // Skipped when the greeting or start_tls has already brought the list.
    if (ok && !client->capabilities.known)
        ok = ask_capabilities(client);
    // Copied before the failure branch, so the caller gets the certificate of a refused handshake
    // as well.
    if (options->certificate)
        *options->certificate = certificate;
    if (!ok) {
        // Must come before the release, while the socket can still be used. If no error is
        // recorded even then, the cause is the PREAUTH case above, which records none itself.
        pop3_record_wait_failure(socket, link);
        if (link->error.kind == NET_ERROR_NONE)
            net_record_error(link, NET_ERROR_STARTTLS_UNAVAILABLE, "PREAUTH before STARTTLS");
        imap_client_release(client);
        return nullptr;
    }
    return client;
}

// First settles on a mechanism name. With one, the log-in goes through imap_sasl_authenticate;
// without one, it falls to the LOGIN command at the end, unless the server has disabled that.
int imap_log_in(ImapClient *client, const Pop3Credentials *credentials)
{
    const ImapCapabilities &offered = client->capabilities;
    const bool secure = net_is_tls(client->socket) != 0;
    const char *mechanism = nullptr;
    // In the automatic case the list runs from strongest to weakest and a name is taken only while
    // none is set, so the first match wins. A server offering CRAM-MD5 and SCRAM-SHA-1 gets
    // SCRAM-SHA-1 if the library supports it.
    switch (credentials->method) {
    case POP3_AUTH_AUTOMATIC:
        // The strongest SASL mechanism both sides know; else LOGIN; PLAIN only over TLS.
        for (const char *strong : {"SCRAM-SHA-256", "SCRAM-SHA-1", "CRAM-MD5"})
            if (mechanism == nullptr && imap_offers_auth(&offered, strong) &&
                pop3_sasl_supported(strong))
                mechanism = strong;
        // PLAIN needs all of this at once: no stronger match, LOGIN disabled, TLS in place, and
        // the server offering it. Without TLS the mechanism stays null, and the login_disabled
        // check below ends the attempt with nothing sent.
        if (mechanism == nullptr && offered.login_disabled && secure &&
            imap_offers_auth(&offered, "PLAIN"))
            mechanism = "PLAIN";
        break;
    case POP3_AUTH_SCRAM_SHA_256:
    case POP3_AUTH_SCRAM_SHA_1:
    case POP3_AUTH_CRAM_MD5:
    case POP3_AUTH_LOGIN:
        mechanism = pop3_auth_method_name(credentials->method);
        break;
    // A fixed PLAIN builds its response in authenticate_plain, while one chosen automatically goes
    // through the SASL library.
    case POP3_AUTH_PLAIN:
        return authenticate_plain(client, credentials);
    // Leaves mechanism null on purpose, which leads to the LOGIN command.
    case POP3_AUTH_USER_PASS:
        break;
    default: {
        char detail[NET_ERROR_TEXT_SIZE];
        snprintf(detail, sizeof detail, "%s is not used with IMAP; the server offers: LOGIN %.150s",
                 pop3_auth_method_name(credentials->method), offered.auth);
        net_record_error(client->link, NET_ERROR_NO_AUTH_METHOD, detail);
        return 0;
    }
    }
    if (mechanism != nullptr)
        return imap_sasl_authenticate(client, mechanism, credentials->user, credentials->password);
    if (offered.login_disabled) {
        char detail[NET_ERROR_TEXT_SIZE];
        snprintf(detail, sizeof detail, "the server does not allow LOGIN here; it offers: %.150s",
                 offered.auth[0] ? offered.auth : "nothing");
        net_record_error(client->link, NET_ERROR_NO_AUTH_METHOD, detail);
        return 0;
    }
    // Room for two quoted strings with every byte escaped by a backslash, each with its two
    // quotes. The 16 covers "LOGIN ", the space between the strings and the terminator, 8 bytes in
    // all.
    char command[16 + 2 * (2 * POP3_ACCOUNT_TEXT_MAX + 2)];
    size_t length = 0;
    length += size_t(snprintf(command, sizeof command, "LOGIN "));
    const bool quoted = imap_append_quoted(command, sizeof command, &length, credentials->user);
    if (quoted && length + 1 < sizeof command)
        command[length++] = ' ';
    // The tests run in this order, so the password is put into the buffer only after the name was
    // quoted and both lengths were found within the limit.
    if (!quoted || strlen(credentials->user) > POP3_ACCOUNT_TEXT_MAX ||
        strlen(credentials->password) > POP3_ACCOUNT_TEXT_MAX ||
        !imap_append_quoted(command, sizeof command, &length, credentials->password)) {
        secure_wipe(command, sizeof command);
        net_record_error(client->link, NET_ERROR_SEND,
                         "the user name or password cannot be sent (too long, or a line break)");
        return 0;
    }
    char shown[NET_ERROR_TEXT_SIZE];
    // Given to imap_command as the text to show in place of the real command, which contains the
    // password.
    snprintf(shown, sizeof shown, "LOGIN %.200s xxxx", credentials->user);
    const int status = imap_command(client, command, shown, SMALL_LITERAL_MAX, nullptr, nullptr,
                                    NET_ERROR_LOGIN_REFUSED);
    secure_wipe(command, sizeof command);
    return status == IMAP_OK;
}

int imap_examine(ImapClient *client, const char *folder, ImapFolderState *state)
{
    *state = ImapFolderState{};
    // Beyond the escaped name this needs 11 bytes: "EXAMINE ", two quotes and the terminator. The
    // state was cleared first, so a value the server does not send stays 0.
    char command[POP3_ACCOUNT_TEXT_MAX * 2 + 16];
    size_t length = size_t(snprintf(command, sizeof command, "EXAMINE "));
    if (!imap_append_quoted(command, sizeof command, &length, folder)) {
        net_record_error(client->link, NET_ERROR_SEND, "the folder name cannot be sent");
        return 0;
    }
    return imap_command(client, command, nullptr, SMALL_LITERAL_MAX, untagged_of_examine, state,
                        NET_ERROR_COMMAND_REFUSED) == IMAP_OK;
}

int imap_logout(ImapClient *client)
{
    // Set before sending, because a server answers LOGOUT with an untagged BYE ahead of the tagged
    // OK, and the flag has to be in place when that is read.
    client->logging_out = true;
    const int status = imap_command(client, "LOGOUT", nullptr, SMALL_LITERAL_MAX, nullptr, nullptr,
                                    NET_ERROR_COMMAND_REFUSED);
    // With closing set, the end of the session counts as success even without a tagged OK.
    return status == IMAP_OK || client->closing;
}
