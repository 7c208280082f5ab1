// SPDX-License-Identifier: GPL-3.0-or-later
// Which way to sign in, and the words that say what the server offers.
#include "pop3/pop3.h"
#include "pop3/pop3_auth.h"
#include "pop3/pop3_sasl.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

struct MethodName
{
    int method;
    const char *name;
    bool sasl;  // a SASL mechanism of that name, sent with AUTH
    bool token; // its secret is an access token (pop3/pop3_oauth.h), not a password
};

// Strongest first: the order Automatic tries them in.
const MethodName METHODS[] = {
    {POP3_AUTH_SCRAM_SHA_256, "SCRAM-SHA-256", true, false},
    {POP3_AUTH_SCRAM_SHA_1, "SCRAM-SHA-1", true, false},
    {POP3_AUTH_CRAM_MD5, "CRAM-MD5", true, false},
    {POP3_AUTH_APOP, "APOP", false, false},
    {POP3_AUTH_USER_PASS, "USER/PASS", false, false},
    {POP3_AUTH_PLAIN, "PLAIN", true, false},
    {POP3_AUTH_LOGIN, "LOGIN", true, false},
    {POP3_AUTH_XOAUTH2, "XOAUTH2", true, true},
    {POP3_AUTH_OAUTHBEARER, "OAUTHBEARER", true, true},
};

const MethodName *method_entry(int method)
{
    for (const MethodName &m : METHODS)
        if (m.method == method)
            return &m;
    return nullptr;
}

// Whether the blank-separated list `words` holds `name` (without regard to case).
bool list_holds(const char *words, const char *name)
{
    const size_t length = strlen(name);
    const char *at = words;
    while (*at) {
        while (*at == ' ' || *at == '\t')
            at++;
        const size_t n = strcspn(at, " \t");
        if (n == length && strncasecmp(at, name, length) == 0)
            return true;
        at += n;
    }
    return false;
}

bool plaintext_sasl(int method)
{
    return method == POP3_AUTH_PLAIN || method == POP3_AUTH_LOGIN;
}

// Whether the server offers `m` (and, for a SASL mechanism, the library knows it).
bool offered(const MethodName &m, const Pop3Capabilities *capabilities)
{
    if (m.method == POP3_AUTH_APOP)
        return capabilities->apop_timestamp[0] != '\0';
    if (m.method == POP3_AUTH_USER_PASS)
        // An RFC 1939 server names nothing, and many that answer CAPA leave USER out.
        return capabilities->user || !capabilities->answered || capabilities->sasl[0] == '\0';
    return list_holds(capabilities->sasl, m.name) && pop3_sasl_supported(m.name);
}

int fixed_choice(const MethodName &m, const Pop3Capabilities *capabilities)
{
    if (m.sasl && !m.token && !pop3_sasl_supported(m.name))
        return POP3_AUTH_NONE;
    if (m.method == POP3_AUTH_APOP)
        return capabilities->apop_timestamp[0] ? m.method : POP3_AUTH_NONE;
    // A server that does not answer CAPA may still know AUTH: the user's choice is tried.
    if (m.method == POP3_AUTH_USER_PASS || !capabilities->answered)
        return m.method;
    return list_holds(capabilities->sasl, m.name) ? m.method : POP3_AUTH_NONE;
}

// Appends `word` to `out` (room `size`) after a blank when something is there.
void append_word(char *out, size_t size, const char *word)
{
    const size_t used = strlen(out);
    snprintf(out + used, size - used, "%s%s", used ? " " : "", word);
}

} // namespace

const char *pop3_auth_method_name(int method)
{
    if (method == POP3_AUTH_AUTOMATIC)
        return "Automatic";
    const MethodName *m = method_entry(method);
    return m ? m->name : "";
}

const char *pop3_sasl_mechanism(int method, const Pop3Capabilities *capabilities, bool tls)
{
    const char *plus = method == POP3_AUTH_SCRAM_SHA_256 ? "SCRAM-SHA-256-PLUS"
                       : method == POP3_AUTH_SCRAM_SHA_1 ? "SCRAM-SHA-1-PLUS"
                                                         : nullptr;
    if (plus && tls && list_holds(capabilities->sasl, plus) && pop3_sasl_supported(plus))
        return plus;
    return pop3_auth_method_name(method);
}

int pop3_choose_auth(const Pop3Credentials *credentials, const Pop3Capabilities *capabilities)
{
    if (credentials->method != POP3_AUTH_AUTOMATIC) {
        const MethodName *m = method_entry(credentials->method);
        return m ? fixed_choice(*m, capabilities) : POP3_AUTH_NONE;
    }
    const bool secured = credentials->security != POP3_SECURITY_NONE;
    for (const MethodName &m : METHODS) {
        if (plaintext_sasl(m.method) && !secured)
            continue; // the password would travel readable though the user did not ask so
        if (m.token)
            continue; // a password is no access token
        if (offered(m, capabilities))
            return m.method;
    }
    return POP3_AUTH_NONE;
}

void pop3_describe_auth(const Pop3Credentials *credentials, const Pop3Capabilities *capabilities,
                        int tried, char *out, size_t size)
{
    char offer[POP3_CAPA_TEXT_SIZE + 32] = "";
    if (capabilities->sasl[0])
        append_word(offer, sizeof offer, capabilities->sasl);
    if (capabilities->apop_timestamp[0])
        append_word(offer, sizeof offer, "APOP");
    if (capabilities->user)
        append_word(offer, sizeof offer, "USER/PASS");
    const char *offer_text = offer[0]                 ? offer
                             : capabilities->answered ? "no sign-in method"
                                                      : "nothing it names (no answer to CAPA)";
    if (tried != POP3_AUTH_NONE)
        snprintf(out, size, "The server offers: %s. The program tried: %s.", offer_text,
                 pop3_auth_method_name(tried));
    else if (credentials->method != POP3_AUTH_AUTOMATIC)
        snprintf(out, size, "The server offers: %s. This account uses %s only (Setup, Options).",
                 offer_text, pop3_auth_method_name(credentials->method));
    else
        snprintf(out, size,
                 "The server offers: %s. The program tried none: it uses SCRAM-SHA-256, "
                 "SCRAM-SHA-1, CRAM-MD5, APOP, USER/PASS, and PLAIN or LOGIN over TLS or when "
                 "chosen for the account.",
                 offer_text);
}
