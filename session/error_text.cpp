// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/error_text.h"

#include <cstdarg>
#include <cstdio>

#include "net/pop3_link.h"
#include "session/login_advice.h"
#include "settings/settings.h"

namespace {

// Appends a formatted line to `area` (room for `size` bytes, `*used` taken so far); a line that
// does not fit is cut, never overrun.
void append_line(char *area, size_t size, size_t *used, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

void append_line(char *area, size_t size, size_t *used, const char *format, ...)
{
    if (*used + 1 >= size)
        return;
    if (*used > 0)
        area[(*used)++] = '\n';
    va_list args;
    va_start(args, format);
    int n = vsnprintf(area + *used, size - *used, format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    *used += size_t(n) < size - *used ? size_t(n) : size - *used - 1;
    area[*used] = '\0';
}

const char *text_or_empty(const char *text)
{
    return text ? text : "";
}

// A refused sign-in's detail, and the whole detail of a missing method, say which methods the
// server offers and which one was tried: that is the hint, not a cause.
bool detail_is_hint(const NetError *error)
{
    return error->kind == NET_ERROR_NO_AUTH_METHOD ||
           (error->kind == NET_ERROR_LOGIN_REFUSED && error->detail[0]);
}

// The line after what failed: the server's response code in words, else the methods, else for
// a refused log-in the check of the user name and password.
const char *hint_of(const NetError *error)
{
    if (error->kind != NET_ERROR_LOGIN_REFUSED && error->kind != NET_ERROR_GREETING_REFUSED &&
        error->kind != NET_ERROR_NO_AUTH_METHOD)
        return nullptr;
    // A refusal that says more than its code (a refused access token and the provider's
    // reason) is told in those words: the code's advice is about passwords.
    const bool own_words = error->kind == NET_ERROR_LOGIN_REFUSED && error->detail[0];
    const char *advice = login_advice(error->reply);
    if (advice && error->kind != NET_ERROR_NO_AUTH_METHOD && !own_words)
        return advice;
    if (detail_is_hint(error))
        return error->detail;
    return error->kind == NET_ERROR_LOGIN_REFUSED ? LOGIN_CHECK_HINT : nullptr;
}

} // namespace

const char *error_box_what_failed(int kind)
{
    switch (kind) {
    case NET_ERROR_NAME_NOT_FOUND:
        return "The server's name was not found.";
    case NET_ERROR_REFUSED:
        return "The server refused the connection: no mail server answers on this port.";
    case NET_ERROR_UNREACHABLE:
        return "The server cannot be reached: the network or the host is unreachable.";
    case NET_ERROR_TIMED_OUT:
        return "The server did not answer in time.";
    case NET_ERROR_CONNECT:
        return "The connection to the server failed.";
    case NET_ERROR_TLS:
        return "The secure connection to the server failed.";
    case NET_ERROR_CERTIFICATE:
        return "The server's certificate was not accepted.";
    case NET_ERROR_STARTTLS_UNAVAILABLE:
        return "The server does not offer the secure connection (STARTTLS) this account asks for.";
    case NET_ERROR_GREETING_REFUSED:
        return "The server refused the session when it greeted.";
    case NET_ERROR_LOGIN_REFUSED:
        return "The server refused the log-in.";
    case NET_ERROR_COMMAND_REFUSED:
        return "The server refused a command.";
    case NET_ERROR_CLOSED:
        return "The server closed the connection.";
    case NET_ERROR_BAD_REPLY:
        return "The server sent a reply that cannot be read.";
    case NET_ERROR_SEND:
        return "A command could not be sent to the server.";
    case NET_ERROR_TABLE_FULL:
        return "The message list is full.";
    case NET_ERROR_CANCELLED:
        return "The operation was cancelled.";
    case NET_ERROR_NO_MEMORY:
        return "There was not enough memory: the operation was stopped.";
    case NET_ERROR_NO_AUTH_METHOD:
        return "The server offers no sign-in method that this account can use.";
    case NET_ERROR_PASSWORD_COMMAND:
        return "The account's password command gave no password.";
    default:
        return "";
    }
}

void error_box_format(const Account *account, const NetError *error, const char *headline,
                      ErrorBoxText *out)
{
    out->text[0] = '\0';
    out->detail[0] = '\0';
    size_t used = 0;
    if (account) {
        const char *name = text_or_empty(account->description);
        append_line(out->text, sizeof out->text, &used, "Account \"%s\" (%s, port %u)",
                    name[0] ? name : text_or_empty(account->user_name),
                    text_or_empty(account->host), unsigned(uint16_t(account->port)));
    }
    if (headline)
        append_line(out->text, sizeof out->text, &used, "%s", headline);
    append_line(out->text, sizeof out->text, &used, "%s", error_box_what_failed(error->kind));
    const char *hint = hint_of(error);
    if (hint)
        append_line(out->text, sizeof out->text, &used, "%s", hint);

    used = 0;
    if (error->command[0])
        append_line(out->detail, sizeof out->detail, &used, "Last command: %s", error->command);
    if (error->reply[0])
        append_line(out->detail, sizeof out->detail, &used, "Server reply: %s", error->reply);
    if (error->detail[0] && !detail_is_hint(error))
        append_line(out->detail, sizeof out->detail, &used, "Cause: %s", error->detail);
}
