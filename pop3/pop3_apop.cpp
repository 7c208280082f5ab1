// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3_apop.h"

#include "base/secure_memory.h"

#include <cstdio>
#include <cstring>
#include <openssl/evp.h>

// Cuts the first bracketed message id out of a greeting, and hashes such a text followed by the
// password into hex MD5. Both functions empty their output first, so a 0 return leaves "".
int pop3_apop_timestamp(const char *line, size_t length, char *out, size_t size)
{
    out[0] = '\0';
    const char *open = static_cast<const char *>(memchr(line, '<', length));
    if (!open)
        return 0;
    const size_t from = size_t(open - line);
    for (size_t at = from + 1; at < length; at++) {
        const unsigned char c = static_cast<unsigned char>(line[at]);
        if (c == '>') {
            // Counts both brackets: "<a@b>" at the line's start gives 4 - 0 + 1 = 5, so `size`
            // must be at least 6.
            const size_t n = at - from + 1;
            // RFC 1939 gives it the form of a message id: a greeting's other "<...>" texts do
            // not make the server an APOP server.
            if (n + 1 > size || !memchr(open, '@', n))
                return 0;
            memcpy(out, open, n);
            out[n] = '\0';
            return 1;
        }
        // A blank, control or non-ASCII byte ends the search; no later '<' is tried.
        if (c <= ' ' || c > '~')
            return 0;
    }
    return 0;
}

int pop3_apop_digest(const char *timestamp, const char *password,
                     char (&digest)[POP3_APOP_DIGEST_SIZE])
{
    digest[0] = '\0';
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_length = 0;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // A null context or failed step skips the rest.
    const bool ok = context && EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, timestamp, strlen(timestamp)) == 1 &&
                    EVP_DigestUpdate(context, password, strlen(password)) == 1 &&
                    EVP_DigestFinal_ex(context, md, &md_length) == 1 && md_length == 16;
    EVP_MD_CTX_free(context);
    if (!ok)
        return 0;
    // Each NUL is overwritten by the next pair; the last lands at index 32, the array's end.
    for (unsigned int i = 0; i < md_length; i++)
        snprintf(digest + 2 * i, 3, "%02x", md[i]);
    secure_wipe(md, sizeof md);
    return 1;
}
