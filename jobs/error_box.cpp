#include "jobs/error_box.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/texts.h"
#include "jobs/mailbox_state.h"
#include "jobs/message_entry.h"
#include "net/pop3_link.h"
#include "settings/settings.h"
#include "win/message_box.h"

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
    if (error->kind == NET_ERROR_LOGIN_REFUSED)
        append_line(out->text, sizeof out->text, &used, "%s",
                    "Check the user name and password of this account (Setup, Options).");

    used = 0;
    if (error->command[0])
        append_line(out->detail, sizeof out->detail, &used, "Last command: %s", error->command);
    if (error->reply[0])
        append_line(out->detail, sizeof out->detail, &used, "Server reply: %s", error->reply);
    if (error->detail[0])
        append_line(out->detail, sizeof out->detail, &used, "Cause: %s", error->detail);
}

int error_box_show(const Account *account, const NetError *error, const char *headline,
                   uint16_t buttons)
{
    if (error->kind == NET_ERROR_NONE || error->kind == NET_ERROR_CANCELLED)
        return 0;
    ErrorBoxText box;
    error_box_format(account, error, headline, &box);
    return WarningMessage(buttons, ProgramTitle, box.text, box.detail);
}

int error_box_ask_reconnect(const Account *account, const NetError *error, int32_t marked,
                            int32_t deleted_in_session)
{
    char headline[400];
    int n = snprintf(headline, sizeof headline, "%s",
                     error->kind == NET_ERROR_CLOSED ? "The server has ended the session."
                                                     : "The session cannot go on.");
    if (marked > 0 && n > 0 && size_t(n) < sizeof headline)
        n += snprintf(headline + n, sizeof headline - size_t(n),
                      " Nothing was deleted: the %ld marked message%s stay%s marked.", long(marked),
                      marked == 1 ? "" : "s", marked == 1 ? "s" : "");
    if (deleted_in_session > 0 && n > 0 && size_t(n) < sizeof headline)
        snprintf(headline + n, sizeof headline - size_t(n),
                 " The %ld message%s deleted since connecting %s still on the server: deletions "
                 "take effect only when the session ends normally.",
                 long(deleted_in_session), deleted_in_session == 1 ? "" : "s",
                 deleted_in_session == 1 ? "is" : "are");
    ErrorBoxText box;
    error_box_format(account, error, headline, &box);
    size_t used = strlen(box.text);
    snprintf(box.text + used, sizeof box.text - used, "\nConnect again?");
    int answer = WarningMessage(MB_YESNO, ProgramTitle, box.text, box.detail);
    return answer == IDYES ? IDYES : IDNO;
}

void error_box_delete_refused(const Account *account, const NetError *error, const ItemList *table)
{
    int32_t left = 0;
    for (int32_t i = 0; i < list_count(table); i++)
        left += static_cast<const MessageEntry *>(list_get(table, i))->mark == 1;
    char numbers[MAILBOX_STATE_TEXT_SIZE];
    mailbox_marked_numbers(table, numbers, sizeof numbers);
    char headline[MAILBOX_STATE_TEXT_SIZE + 80];
    snprintf(headline, sizeof headline, "%s %s %s not deleted: %s marked.",
             left == 1 ? "Message" : "Messages", numbers, left == 1 ? "was" : "were",
             left == 1 ? "it stays" : "they stay");
    (void)error_box_show(account, error, headline, MB_OK);
}
