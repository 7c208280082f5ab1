// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/login_advice.h"

#include <cstring>
#include <strings.h>

// Turns a server's refusal into a sentence for the user by looking its bracketed response code up
// in one of two fixed tables. A reply that starts with "-ERR" is read as POP3 and matched against
// `ADVICE`, sub-codes included; any other goes to imap_advice, which wants a whole-code match.
// Both paths return pointers to constant text, which the caller must not free, or null.
const char LOGIN_CHECK_HINT[] =
    "Check the user name and password of this account (Setup, Options).";

namespace {

struct CodeAdvice
{
    const char *code;
    const char *advice;
};

const CodeAdvice ADVICE[] = {
    {"AUTH", LOGIN_CHECK_HINT},
    {"SYS/TEMP", "The server has a temporary problem: try again later."},
    {"SYS/PERM", "The server has a problem of its own: ask its administrator."},
    {"IN-USE", "Another program has this mailbox open: close it, or wait until it is done."},
    {"LOGIN-DELAY",
     "The server limits how often one may log in: wait a while before checking again."},
};

// IMAP's codes (RFC 5530), each matched whole.
const CodeAdvice IMAP_ADVICE[] = {
    {"AUTHENTICATIONFAILED", LOGIN_CHECK_HINT},
    {"AUTHORIZATIONFAILED", "The server does not let this user in: ask its administrator."},
    {"UNAVAILABLE", "The server has a temporary problem: try again later."},
    {"EXPIRED", "The password or account has expired: renew it with the mail provider."},
    {"PRIVACYREQUIRED",
     "The server signs in only over a secure connection: choose SSL/TLS or STARTTLS."},
    {"CONTACTADMIN", "The server has a problem with this account: ask its administrator."},
    {"INUSE", "Another program has this mailbox open: close it, or wait until it is done."},
    {"LIMIT", "The server allows no more connections now: close other mail programs, or wait."},
};

// An IMAP status line: "tag NO [CODE] text", "* BYE [CODE] text". The advice of its code.
const char *imap_advice(const char *reply)
{
    // The tag is skipped unread, so "*" and "V2" are treated alike.
    const char *at = reply + strcspn(reply, " \r\n");
    if (*at != ' ')
        return nullptr;
    at++;
    const size_t word = strcspn(at, " \r\n");
    static const char *const statuses[] = {"NO", "BAD", "BYE", "OK"};
    bool status = false;
    for (const char *s : statuses)
        status = status || (word == strlen(s) && strncasecmp(at, s, word) == 0);
    // The order matters: `at[word + 1]` is read only after `at[word]` proved to be a blank, so the
    // test never runs past the terminator.
    if (!status || at[word] != ' ' || at[word + 1] != '[')
        return nullptr;
    const char *code = at + word + 2;
    // A blank ends the code too, so one followed by arguments still matches by its name.
    const size_t length = strcspn(code, "] \r\n");
    for (const CodeAdvice &a : IMAP_ADVICE)
        if (length == strlen(a.code) && strncasecmp(code, a.code, length) == 0)
            return a.advice;
    return nullptr;
}

} // namespace

const char *login_advice(const char *reply)
{
    if (strncmp(reply, "-ERR", 4) != 0)
        return imap_advice(reply);
    if (strncmp(reply, "-ERR [", 6) != 0)
        return nullptr;
    const char *code = reply + 6;
    // The code runs to ']' or to the first blank (RFC 2449: no blanks inside).
    const size_t length = strcspn(code, "] \r\n");
    // Stopping at a blank, a line end or the terminator means the bracket was not closed directly
    // after the code.
    if (code[length] != ']')
        return nullptr;
    for (const CodeAdvice &a : ADVICE) {
        const size_t n = strlen(a.code);
        // "SYS/TEMP/x" has length 10 against n = 8 and matches because `code[8]` is '/'; "AUTHX"
        // fails, as 'X' follows "AUTH".
        if (length >= n && strncasecmp(code, a.code, n) == 0 && (length == n || code[n] == '/'))
            return a.advice;
    }
    return nullptr;
}
