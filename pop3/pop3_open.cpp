// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3.h"

#include "base/alloc.h"
#include "net/transport.h"
#include "pop3/pop3_apop.h"
#include "pop3/pop3_errors.h"
#include "pop3/pop3_reply.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// STARTTLS (RFC 2595) after the greeting: CAPA must list STLS and STLS must be answered "+OK";
// then TLS, and CAPA again over it, since what was said in plaintext cannot be trusted.
int start_tls_in_session(int socket, const char *host, const Pop3ConnectOptions *options,
                         NetCertificate *certificate, Pop3Capabilities *capabilities,
                         Pop3Link *link, char *buffer, size_t size)
{
    if (!pop3_capa(socket, link, capabilities))
        return 0;
    // Checked before STLS is sent, so a server without it gets a clear error instead of an unknown
    // command. The connection is never carried on in plaintext.
    if (!capabilities->stls) {
        net_record_error(link, NET_ERROR_STARTTLS_UNAVAILABLE,
                         "the server does not offer STARTTLS (STLS)");
        return 0;
    }
    if (pop3_send_command(socket, link, "STLS\r\n") < 0 ||
        !pop3_read_status_recorded(socket, link, NET_ERROR_STARTTLS_UNAVAILABLE, buffer, size)) {
        // Tells a refusal from a broken exchange. After a failed send the buffer still holds the
        // greeting, which was accepted and so is no "-ERR"; the error already recorded then
        // stands.
        if (strncmp(buffer, "-ERR", 4) != 0)
            return 0; // the exchange itself failed
        char detail[NET_ERROR_TEXT_SIZE];
        // The status reader records a refusal without detail, so it is recorded again with the
        // server's words, at most 200 characters and cut at the line end.
        snprintf(detail, sizeof detail, "the server refused STARTTLS: %.200s", buffer);
        detail[strcspn(detail, "\r\n")] = '\0';
        net_record_error(link, NET_ERROR_STARTTLS_UNAVAILABLE, detail);
        return 0;
    }
    if (!net_tls_start(socket, host, options->trusted_fingerprint, certificate, link))
        return 0;
    return pop3_capa(socket, link, capabilities);
}

} // namespace

// Called after a failed step and before the socket is closed, since the reason is asked of the
// transport by socket. Any other failure leaves the link as it was.
void pop3_record_wait_failure(int socket, Pop3Link *link)
{
    // A wait that ended at the server time-out (or a cancel) says so on the link.
    char detail[NET_ERROR_TEXT_SIZE];
    const int failure = net_socket_failure(socket, detail, sizeof detail);
    if (failure == NET_ERROR_TIMED_OUT || failure == NET_ERROR_CANCELLED)
        net_record_error(link, failure, detail);
}

int pop3_connect_secured(const char *host, int port, const Pop3ConnectOptions *options,
                         Pop3Link *link)
{
    NetCertificate certificate;
    Pop3Capabilities capabilities;
    memset(&certificate, 0, sizeof certificate);
    memset(&capabilities, 0, sizeof capabilities);
    int socket = net_connect(host, port, link);
    // The only return that leaves the outputs in `options` unwritten; after later failures they
    // are still filled.
    if (socket == -1)
        return -1;
    char *buffer = static_cast<char *>(alloc_or_exit(POP3_OPEN_BUFFER_SIZE));
    // Stays true when TLS is not asked for from the start. With it the handshake comes before the
    // greeting, because the server speaks first, already encrypted.
    bool secured = true;
    if (options->security == POP3_SECURITY_TLS)
        secured = net_tls_start(socket, host, options->trusted_fingerprint, &certificate, link);
    // The greeting is judged by its first token only.
    bool greeted = secured && pop3_read_status_recorded(socket, link, NET_ERROR_GREETING_REFUSED,
                                                        buffer, POP3_OPEN_BUFFER_SIZE);
    // The timestamp is the plaintext greeting's also under STARTTLS: APOP signs that one.
    char timestamp[POP3_APOP_TIMESTAMP_SIZE] = "";
    // Taken out now, because the STARTTLS step reads its replies into the same buffer.
    if (greeted)
        pop3_apop_timestamp(buffer, strlen(buffer), timestamp, sizeof timestamp);
    if (greeted && options->security == POP3_SECURITY_STARTTLS)
        greeted = start_tls_in_session(socket, host, options, &certificate, &capabilities, link,
                                       buffer, POP3_OPEN_BUFFER_SIZE);
    // Put in only after the CAPA exchanges, which write to the same structure.
    memcpy(capabilities.apop_timestamp, timestamp, sizeof timestamp);
    if (!greeted) {
        pop3_record_wait_failure(socket, link);
        net_close(socket);
        socket = -1;
    }
    free(buffer);
    // Also done when the result is -1, so a caller can look at the certificate of a connection
    // that failed. It is all zero when no TLS step filled it.
    if (options->certificate)
        *options->certificate = certificate;
    if (options->capabilities)
        *options->capabilities = capabilities;
    return socket;
}

// Gives a socket that is logged in and owned by the caller, or -1 with nothing left to close.
int pop3_open(const char *host, int port, const char *user, const char *password,
              const Pop3ConnectOptions *options, Pop3Link *link)
{
    int socket = pop3_connect_secured(host, port, options, link);
    if (socket == -1)
        return -1;
    char *buffer = static_cast<char *>(alloc_or_exit(POP3_OPEN_BUFFER_SIZE));
    // PASS is sent only after USER was accepted, so a refused user name does not cost the
    // password.
    const bool logged_in = pop3_user(socket, user, link, buffer, POP3_OPEN_BUFFER_SIZE) &&
                           pop3_pass(socket, password, link, buffer, POP3_OPEN_BUFFER_SIZE);
    if (!logged_in) {
        // Has to come before net_close, while the transport can still say why the wait ended.
        pop3_record_wait_failure(socket, link);
        net_close(socket);
        socket = -1;
    }
    free(buffer);
    return socket;
}
