// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/oauth_pkce.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

// Makes the random secrets of one sign-in. A single draw of bytes is split into verifier and
// state, the challenge is the hash of the verifier's text, and all three are written by this
// unpadded base64url encoder.
std::string oauth_base64url(const unsigned char *data, size_t size)
{
    static const char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((size * 4 + 2) / 3);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    // One byte left over gives 2 characters, two give 3. So 32 bytes make 10 groups and a pair: 40
    // + 3 = 43.
    if (size - i == 1) {
        const unsigned v = data[i] << 16;
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
    } else if (size - i == 2) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
    }
    return out;
}

std::string oauth_s256(const std::string &verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(verifier.data()), verifier.size(), digest);
    return oauth_base64url(digest, sizeof digest);
}

bool oauth_pkce_make(OAuthPkce *pkce)
{
    unsigned char bytes[32 + 16];
    // Comes before any write, so a failure leaves `pkce` unchanged.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    pkce->verifier = oauth_base64url(bytes, 32);
    pkce->challenge = oauth_s256(pkce->verifier);
    pkce->state = oauth_base64url(bytes + 32, 16);
    // Unlike a plain memset, this wipe is not optimized away.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return true;
}
