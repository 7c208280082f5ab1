// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/login_advice.h"

#include <cstring>
#include <strings.h>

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

} // namespace

const char *login_advice(const char *reply)
{
    if (strncmp(reply, "-ERR [", 6) != 0)
        return nullptr;
    const char *code = reply + 6;
    // The code runs to ']' or to the first blank (RFC 2449: no blanks inside).
    const size_t length = strcspn(code, "] \r\n");
    if (code[length] != ']')
        return nullptr;
    for (const CodeAdvice &a : ADVICE) {
        const size_t n = strlen(a.code);
        if (length >= n && strncasecmp(code, a.code, n) == 0 && (length == n || code[n] == '/'))
            return a.advice;
    }
    return nullptr;
}
