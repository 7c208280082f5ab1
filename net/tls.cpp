// SPDX-License-Identifier: GPL-3.0-or-later
// TLS sessions over the layer's sockets, with the certificate judged after the handshake and
// before any byte of the application is sent.
#include "net/tls.h"

#include "base/alloc.h"
#include "net/blocking_hook.h"
#include "net/handle_table.h"
#include "net/stream_io.h"
#include "net/tls_io.h"
#include "net/transport.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

std::mutex context_lock;
SSL_CTX *shared_context = nullptr;
char *trust_file = nullptr; // null: the system's store

// The first verification failure of a handshake, kept by the verify callback.
struct VerifyState
{
    int error;
    int depth;
};

int verify_index()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Lets the handshake complete whatever the verdict, so that the certificate can be shown and
// compared with a trusted fingerprint; the first failure is kept and judged afterwards.
int keep_first_failure(int ok, X509_STORE_CTX *store)
{
    if (ok)
        return 1;
    auto *ssl =
        static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *state = ssl ? static_cast<VerifyState *>(SSL_get_ex_data(ssl, verify_index())) : nullptr;
    if (state && state->error == X509_V_OK) {
        state->error = X509_STORE_CTX_get_error(store);
        state->depth = X509_STORE_CTX_get_error_depth(store);
    }
    return 1;
}

// Whether `folder` holds a certificate named by its subject's hash ("1a2b3c4d.0", as
// `openssl rehash` and Debian's ca-certificates make them). Looks at a bounded number of names.
bool has_hashed_certificates(const char *folder)
{
    DIR *listing = opendir(folder);
    if (!listing)
        return false;
    bool found = false;
    for (int seen = 0; !found && seen < 100000; seen++) {
        const dirent *entry = readdir(listing);
        if (!entry)
            break;
        const char *name = entry->d_name;
        found = strlen(name) == 10 && strspn(name, "0123456789abcdef") == 8 && name[8] == '.' &&
                isdigit(static_cast<unsigned char>(name[9]));
    }
    closedir(listing);
    return found;
}

// The system's trust store, looked up as needed: from its hashed certificate folder where the
// system has one, so that a connection reads only the certificates its chain names instead of
// the whole bundle; else the bundle. Debian's folder and bundle hold the same certificates. A
// bundle named in SSL_CERT_FILE is the user's choice and is loaded as OpenSSL does.
bool trust_the_system_store(SSL_CTX *context)
{
    const char *file = getenv(X509_get_default_cert_file_env());
    if (file && *file)
        return SSL_CTX_set_default_verify_paths(context) == 1;
    const char *folder = getenv(X509_get_default_cert_dir_env());
    if (!folder || !*folder)
        folder = X509_get_default_cert_dir();
    if (has_hashed_certificates(folder))
        return SSL_CTX_load_verify_dir(context, folder) == 1;
    return SSL_CTX_set_default_verify_paths(context) == 1;
}

// The context every session is made from; made on first need and again after the trust seam
// changes. Null when OpenSSL cannot make one.
SSL_CTX *client_context()
{
    std::lock_guard<std::mutex> guard(context_lock);
    if (shared_context)
        return shared_context;
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    bool ready = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
                 (trust_file ? SSL_CTX_load_verify_locations(context, trust_file, nullptr) == 1
                             : trust_the_system_store(context));
    if (!ready) {
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, keep_first_failure);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    shared_context = context;
    return shared_context;
}

void copy_text(char *into, size_t size, const char *text)
{
    snprintf(into, size, "%s", text ? text : "");
}

// OpenSSL's words for the last failure of this thread, or `otherwise`.
void openssl_reason(char *into, size_t size, const char *otherwise)
{
    unsigned long code = ERR_get_error();
    const char *reason = code ? ERR_reason_error_string(code) : nullptr;
    copy_text(into, size, reason ? reason : otherwise);
    ERR_clear_error();
}

// An IP literal is checked as an address, never as a name: IPv6 by its ':', IPv4 by the rule
// that tells dotted addresses from names.
bool is_ip_literal(const char *host)
{
    return strchr(host, ':') || is_numeric_host(host);
}

void name_line(X509_NAME *name, char *into, size_t size)
{
    into[0] = '\0';
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return;
    if (X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
        int n = BIO_read(bio, into, int(size - 1));
        into[n > 0 ? n : 0] = '\0';
    }
    BIO_free(bio);
}

void time_text(const ASN1_TIME *time, char *into, size_t size)
{
    tm t;
    if (!time || ASN1_TIME_to_tm(time, &t) != 1 ||
        strftime(into, size, "%Y-%m-%d %H:%M UTC", &t) == 0)
        copy_text(into, size, "?");
}

int fingerprint_of(X509 *certificate, char *into, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (size < NET_FINGERPRINT_SIZE ||
        X509_digest(certificate, EVP_sha256(), digest, &length) != 1 || length != 32)
        return 0;
    static const char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; i++) {
        into[2 * i] = hex[digest[i] >> 4];
        into[2 * i + 1] = hex[digest[i] & 15];
    }
    into[2 * length] = '\0';
    return 1;
}

int problem_of(int error)
{
    switch (error) {
    case X509_V_OK:
        return NET_CERT_OK;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return NET_CERT_UNTRUSTED;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return NET_CERT_EXPIRED;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return NET_CERT_NAME_MISMATCH;
    default:
        return NET_CERT_INVALID;
    }
}

void describe(X509 *peer, int error, NetCertificate *certificate)
{
    memset(certificate, 0, sizeof *certificate);
    certificate->problem = problem_of(error);
    copy_text(certificate->reason, sizeof certificate->reason,
              error == X509_V_OK ? "" : X509_verify_cert_error_string(error));
    if (!peer)
        return;
    name_line(X509_get_subject_name(peer), certificate->subject, sizeof certificate->subject);
    name_line(X509_get_issuer_name(peer), certificate->issuer, sizeof certificate->issuer);
    time_text(X509_get0_notBefore(peer), certificate->not_before, sizeof certificate->not_before);
    time_text(X509_get0_notAfter(peer), certificate->not_after, sizeof certificate->not_after);
    (void)fingerprint_of(peer, certificate->fingerprint, sizeof certificate->fingerprint);
}

// 1 when a byte is waiting on the plain socket.
int bytes_waiting(int socket)
{
    char byte;
    ssize_t n;
    do {
        n = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

// Waits for what the session asked for after `result`. 1 to try again, 0 when the wait or the
// session failed (recorded on the entry; TLS failures with OpenSSL's reason).
int wait_for_session(NetHandle *handle, int result, int *closed)
{
    int error = SSL_get_error(handle->ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        int events = error == SSL_ERROR_WANT_READ ? NET_WAIT_READ : NET_WAIT_WRITE;
        return net_handle_wait(handle->socket, events) != 0;
    }
    if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) ||
        (error == SSL_ERROR_SSL &&
         ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
        ERR_clear_error();
        if (closed)
            *closed = 1;
        net_handle_fail(handle, NET_ERROR_CLOSED, "the server closed the connection");
        return 0;
    }
    char reason[NET_ERROR_TEXT_SIZE];
    openssl_reason(reason, sizeof reason,
                   error == SSL_ERROR_SYSCALL ? strerror(errno) : "TLS failure");
    net_handle_fail(handle, NET_ERROR_TLS, reason);
    return 0;
}

// Copies the entry's failure onto the link.
void record_handle_failure(const NetHandle *handle, Pop3Link *link)
{
    int kind = handle->failure == NET_ERROR_CLOSED ? NET_ERROR_TLS : handle->failure;
    const char *detail = handle->failure == NET_ERROR_CLOSED
                             ? "the server closed the connection during the TLS handshake"
                             : handle->failure_detail;
    net_record_error(link, kind ? kind : NET_ERROR_TLS, detail);
}

} // namespace

void net_tls_set_trust_file(const char *path)
{
    std::lock_guard<std::mutex> guard(context_lock);
    free(trust_file);
    trust_file = path && *path ? copy_text_or_exit(path, strlen(path)) : nullptr;
    // Sessions hold their own reference: the old context lives on until they are freed.
    SSL_CTX_free(shared_context);
    shared_context = nullptr;
}

int net_is_tls(int socket)
{
    NetHandle *handle = net_handle_find(socket);
    return handle && handle->ssl;
}

int net_tls_channel_binding(int socket, unsigned char *data, size_t *length)
{
    *length = 0;
    NetHandle *handle = net_handle_find(socket);
    SSL *ssl = handle ? static_cast<SSL *>(handle->ssl) : nullptr;
    if (!ssl)
        return NET_CB_NONE;
    if (SSL_version(ssl) >= TLS1_3_VERSION) {
        static const char LABEL[] = "EXPORTER-Channel-Binding";
        if (SSL_export_keying_material(ssl, data, 32, LABEL, sizeof LABEL - 1, nullptr, 0, 0) != 1)
            return NET_CB_NONE;
        *length = 32;
        return NET_CB_TLS_EXPORTER;
    }
    // The client sends the first Finished of a full handshake; a resumed one would differ,
    // and this client never resumes.
    const size_t got = SSL_get_finished(ssl, data, NET_CB_DATA_MAX);
    if (got == 0 || got > NET_CB_DATA_MAX)
        return NET_CB_NONE;
    *length = got;
    return NET_CB_TLS_UNIQUE;
}

int net_tls_start(int socket, const char *host, const char *trusted_fingerprint,
                  NetCertificate *certificate, Pop3Link *link)
{
    memset(certificate, 0, sizeof *certificate);
    NetHandle *handle = net_handle_find(socket);
    if (!handle || handle->ssl) {
        net_record_error(link, NET_ERROR_TLS, "TLS cannot start on this connection");
        return 0;
    }
    if (bytes_waiting(socket)) {
        net_record_error(link, NET_ERROR_TLS,
                         "the server sent plaintext before the TLS handshake (none of it is "
                         "read); is the port or the security of the account right?");
        return 0;
    }
    SSL_CTX *context = client_context();
    SSL *ssl = context ? SSL_new(context) : nullptr;
    if (!ssl) {
        char reason[NET_ERROR_TEXT_SIZE];
        openssl_reason(reason, sizeof reason, "TLS is not available");
        net_record_error(link, NET_ERROR_TLS, reason);
        return 0;
    }
    VerifyState state = {X509_V_OK, 0};
    // The host as the certificate must name it: without the brackets of an IPv6 literal.
    char name[256];
    size_t length = strlen(host);
    if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
        host++;
        length -= 2;
    }
    copy_text(name, length < sizeof name ? length + 1 : sizeof name, host);
    bool set_up = SSL_set_fd(ssl, socket) == 1 && SSL_set_ex_data(ssl, verify_index(), &state) == 1;
    if (set_up && is_ip_literal(name)) {
        set_up = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name) == 1;
    } else if (set_up) {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        set_up = SSL_set1_host(ssl, name) == 1 && SSL_set_tlsext_host_name(ssl, name) == 1;
    }
    if (!set_up) {
        SSL_free(ssl);
        char reason[NET_ERROR_TEXT_SIZE];
        openssl_reason(reason, sizeof reason, "TLS could not be set up");
        net_record_error(link, NET_ERROR_TLS, reason);
        return 0;
    }
    handle->ssl = ssl;
    handle->in = static_cast<char *>(alloc_or_exit(NET_TLS_BUFFER_SIZE));
    handle->in_start = handle->in_end = 0;
    handle->failure = NET_ERROR_NONE;

    int result;
    while ((result = SSL_connect(ssl)) != 1) {
        if (!wait_for_session(handle, result, nullptr)) {
            record_handle_failure(handle, link);
            SSL_set_ex_data(ssl, verify_index(), nullptr);
            return 0;
        }
    }
    SSL_set_ex_data(ssl, verify_index(), nullptr);
    X509 *peer = SSL_get1_peer_certificate(ssl);
    int error = peer ? state.error : X509_V_ERR_UNSPECIFIED;
    describe(peer, error, certificate);
    X509_free(peer);
    if (error == X509_V_OK)
        return 1;
    bool trusted = trusted_fingerprint && *trusted_fingerprint;
    if (trusted && certificate->fingerprint[0] &&
        strcmp(trusted_fingerprint, certificate->fingerprint) == 0)
        return 1;
    if (trusted)
        certificate->problem = NET_CERT_CHANGED;
    char detail[NET_ERROR_TEXT_SIZE];
    snprintf(detail, sizeof detail, "%s%.200s",
             trusted ? "the trusted certificate has changed: " : "", certificate->reason);
    net_record_error(link, NET_ERROR_CERTIFICATE, detail);
    return 0;
}

long net_tls_fill(NetHandle *handle, bool wait)
{
    if (handle->in_start < handle->in_end)
        return long(handle->in_end - handle->in_start);
    handle->in_start = handle->in_end = 0;
    handle->tls_wants = 0;
    for (;;) {
        int n = SSL_read(handle->ssl, handle->in, int(NET_TLS_BUFFER_SIZE));
        if (n > 0) {
            handle->in_end = size_t(n);
            return n;
        }
        int error = SSL_get_error(handle->ssl, n);
        if (!wait && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)) {
            ERR_clear_error();
            handle->tls_wants = error == SSL_ERROR_WANT_READ ? NET_WAIT_READ : NET_WAIT_WRITE;
            return 0;
        }
        int closed = 0;
        if (!wait_for_session(handle, n, &closed))
            return closed ? NET_IO_CLOSED : NET_IO_ERROR;
    }
}

size_t net_tls_take(NetHandle *handle, char *into, size_t size)
{
    size_t available = handle->in_end - handle->in_start;
    size_t n = available < size ? available : size;
    memcpy(into, handle->in + handle->in_start, n);
    handle->in_start += n;
    return n;
}

long net_tls_write(NetHandle *handle, const char *bytes, size_t length, bool wait)
{
    if (length == 0)
        return 0;
    handle->tls_wants = 0;
    int chunk = length > 1 << 20 ? 1 << 20 : int(length);
    for (;;) {
        int n = SSL_write(handle->ssl, bytes, chunk);
        if (n > 0)
            return n;
        int error = SSL_get_error(handle->ssl, n);
        if (!wait && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)) {
            ERR_clear_error();
            handle->tls_wants = error == SSL_ERROR_WANT_READ ? NET_WAIT_READ : NET_WAIT_WRITE;
            return 0;
        }
        if (!wait_for_session(handle, n, nullptr))
            return NET_IO_ERROR;
    }
}

int net_tls_wants(const NetHandle *handle)
{
    return handle->tls_wants;
}

void net_tls_release(NetHandle *handle)
{
    if (!handle || !handle->ssl)
        return;
    // One try: close_notify goes out when the socket can take it; the peer's is not awaited.
    if (!SSL_in_init(handle->ssl))
        (void)SSL_shutdown(handle->ssl);
    ERR_clear_error();
    SSL_free(handle->ssl);
    handle->ssl = nullptr;
    free(handle->in);
    handle->in = nullptr;
}
