// SPDX-License-Identifier: GPL-3.0-or-later
// TLS on a connected socket (OpenSSL 3), driven over the layer's non-blocking socket and its
// blocking-hook regime: the handshake, every read and every write wait through the hook, so a
// cancel or the server time-out ends a stalled handshake as it ends a stalled read.
//
// TLS 1.2 at least; the certificate is checked against the system's trust store, and against
// the host: a name by its DNS names (sent as SNI too), an IP literal as an address. Once TLS is
// started the socket's sends and receives (transport.h, stream_io.h) carry plaintext over it,
// and net_close sends close_notify before closing.
#pragma once

#include "net/pop3_link.h"

#include <cstddef>
#include <cstdint>

// What is wrong with a certificate.
enum NetCertificateProblem {
    NET_CERT_OK = 0,
    NET_CERT_UNTRUSTED = 1,     // unknown issuer or self-signed
    NET_CERT_EXPIRED = 2,       // or not yet valid
    NET_CERT_NAME_MISMATCH = 3, // issued for another host
    NET_CERT_CHANGED = 4,       // not the certificate the user trusted for the account
    NET_CERT_INVALID = 5,       // any other verification failure (the reason says which)
};

constexpr size_t NET_CERT_TEXT_SIZE = 256;
// A SHA-256 fingerprint as 64 lower-case hex digits and the terminator.
constexpr size_t NET_FINGERPRINT_SIZE = 65;

// The server's certificate as the user is shown it when it fails verification.
struct NetCertificate
{
    int32_t problem;                        // NetCertificateProblem
    char reason[NET_CERT_TEXT_SIZE];        // OpenSSL's words for the verification failure
    char subject[NET_CERT_TEXT_SIZE];       // one line, RFC 2253 order
    char issuer[NET_CERT_TEXT_SIZE];        // one line, RFC 2253 order
    char not_before[32];                    // "2026-01-31 12:00 UTC"
    char not_after[32];                     // "2027-01-31 12:00 UTC"
    char fingerprint[NET_FINGERPRINT_SIZE]; // SHA-256 of the DER form, lower-case hex
};

// Starts TLS on `socket` (connected by net_connect) for `host` as the account gives it, and
// verifies the server's certificate. A certificate that fails verification is accepted only
// when its fingerprint equals `trusted_fingerprint` (null or "" when the user trusted none).
// 1 when TLS is up and the certificate accepted. 0 otherwise, with the failure recorded on the
// link: NET_ERROR_CERTIFICATE (then *certificate describes it, problem NET_CERT_CHANGED when a
// trusted fingerprint was given and differs), NET_ERROR_TLS with OpenSSL's reason (also for
// bytes that were waiting on the socket before the handshake began: for STARTTLS, the server
// sent them before TLS, and they are never taken as replies), NET_ERROR_TIMED_OUT or
// NET_ERROR_CANCELLED. Nothing is sent over the socket after a failure but a TLS alert.
[[nodiscard]] int net_tls_start(int socket, const char *host, const char *trusted_fingerprint,
                                NetCertificate *certificate, Pop3Link *link);

// 1 when TLS runs on `socket`.
[[nodiscard]] int net_is_tls(int socket);

// Which channel binding (RFC 5056) a TLS session gives SCRAM's -PLUS mechanisms.
enum NetChannelBinding {
    NET_CB_NONE = 0,         // no TLS on the socket, or no data to be had
    NET_CB_TLS_EXPORTER = 1, // RFC 9266, for TLS 1.3 (where tls-unique is not defined)
    NET_CB_TLS_UNIQUE = 2,   // RFC 5929: the first Finished message, for TLS 1.2
};
// Room for the binding data: 32 bytes of exporter, or one Finished message.
constexpr size_t NET_CB_DATA_MAX = 64;

// The channel binding of `socket`'s TLS session: its kind, with its bytes in `data` (room
// NET_CB_DATA_MAX) and their number in *length. NET_CB_NONE on a plain connection.
[[nodiscard]] int net_tls_channel_binding(int socket, unsigned char *data, size_t *length);

// A seam for tests: the PEM file of the certificate authorities to trust in place of the
// system's store (null or "" brings back the system's store). Affects TLS started afterwards.
void net_tls_set_trust_file(const char *path);
