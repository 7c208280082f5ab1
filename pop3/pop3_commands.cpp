// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3.h"

#include "base/secure_memory.h"
#include "base/text_helpers.h"
#include "net/transport.h"
#include "pop3/pop3_errors.h"
#include "pop3/pop3_login.h"
#include "pop3/pop3_reply.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The command lines, exactly as the server is spoken to.
const char USER_FORMAT[] = "USER %s\r\n";
const char PASS_FORMAT[] = "PASS %s\r\n";
const char RPOP_FORMAT[] = "RPOP %s\r\n";
const char STAT_LINE[] = "STAT\r\n";
const char LIST_FORMAT[] = "LIST %ld\r\n";
const char RETR_FORMAT[] = "RETR %ld\r\n";
const char TOP_FORMAT[] = "TOP %ld %d\r\n";
const char DELE_FORMAT[] = "DELE %ld\r\n";
const char QUIT_LINE[] = "QUIT\r\n";

// What the progress window shows for a command that may carry a password.
const char HIDDEN_PASSWORD[] = "PASS xxxx";

// The step every command line goes through: formats it into `area`; 0 (nothing to send) when
// it comes out empty or would not fit whole.
__attribute__((format(printf, 2, 3))) int format_command(char (&area)[POP3_COMMAND_AREA_SIZE],
                                                         const char *format, ...)
{
    // The arguments are expanded once, straight into the fixed area; nothing is allocated, so the
    // finished line lives only as long as the caller's array.
    va_list arguments;
    va_start(arguments, format);
    int n = vsnprintf(area, sizeof area, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole text needs, without its terminator, so a result equal
    // to the area's size already means the line was cut. "USER bob\r\n" is 10 characters and
    // passes only with 11 bytes or more. A negative result, a formatting error, gives 0 as well.
    return n > 0 && size_t(n) < sizeof area;
}

// Builds a command with an account text into `area`. 0 (nothing to send) when the text would
// not fit whole or holds CR or LF.
int format_text_command(char (&area)[POP3_COMMAND_AREA_SIZE], const char *format, const char *text)
{
    // A line break inside the text would end the command early and turn the rest into another one:
    // "bob\r\nDELE 1" would go out as USER bob followed by DELE 1. A text of exactly
    // POP3_ACCOUNT_TEXT_MAX characters still passes.
    if (strlen(text) > POP3_ACCOUNT_TEXT_MAX || strpbrk(text, "\r\n"))
        return 0;
    return format_command(area, format, text);
}

// Sends `line` and reads its status line; a "-ERR" is recorded as `refused_kind`.
int exchange_as(int socket, Pop3Link *link, const char *line, char *buffer, size_t size,
                int refused_kind)
{
    // No error is recorded here because send_line has already done so. Reading on would wait for
    // the reply to a command that did not go out whole.
    if (pop3_send_command(socket, link, line) < 0)
        return 0;
    return pop3_read_status_recorded(socket, link, refused_kind, buffer, size);
}

// The log-in commands: a refusal is a refused log-in.
int exchange_text_command(int socket, Pop3Link *link, const char *format, const char *text,
                          char *buffer, size_t size)
{
    char line[POP3_COMMAND_AREA_SIZE];
    if (!format_text_command(line, format, text)) {
        // No exchange follows to record this failure, so it is recorded here. The server has seen
        // nothing, and `buffer` is left as the caller had it.
        net_record_error(link, NET_ERROR_SEND,
                         "an account text is longer than 199 characters or holds a line break; "
                         "nothing was sent");
        return 0;
    }
    // The result is kept rather than returned at once, so that the wipe runs after a refusal or a
    // failed send too.
    int ok = exchange_as(socket, link, line, buffer, size, NET_ERROR_LOGIN_REFUSED);
    secure_wipe(line, sizeof line); // the line may hold the password
    return ok;
}

// The message number goes out as given. A server that does not know it answers "-ERR", which
// pop3_exchange records as NET_ERROR_COMMAND_REFUSED.
int exchange_number_command(int socket, Pop3Link *link, const char *format, long number,
                            char *buffer, size_t size)
{
    char line[POP3_COMMAND_AREA_SIZE];
    if (!format_command(line, format, number))
        return 0;
    return pop3_exchange(socket, link, line, buffer, size);
}

// Sends a command whose status line is the whole reply, into the private reply area.
int exchange_parsed(int socket, Pop3Link *link, const char *line,
                    char (&reply)[POP3_PARSED_REPLY_AREA])
{
    // The size passed is the limit constant, not the array's own size: enlarging the area alone
    // does not let longer replies in, and the limit must not exceed the area.
    return pop3_exchange(socket, link, line, reply, POP3_PARSED_REPLY_LIMIT);
}

} // namespace

namespace {

// Works on a copy of the text, so cutting it to the display area leaves the line that is sent
// unchanged.
void report_shown(Pop3Link *link, const char *text)
{
    char shown[POP3_COMMAND_AREA_SIZE];
    copy_bounded(shown, text, sizeof shown - 1);
    // Noted before anything is sent, so that an error recorded during this exchange carries this
    // command and not the one before.
    net_note_command(link, shown);
    net_report_stage(link, STAGE_SENDING, shown);
    // The shown copy lives only for the callback.
    link->text = nullptr;
}

// The length comes from strlen, so `line` must be terminated and goes out exactly as it stands,
// its CR LF included. A negative result has already been recorded on the link.
long send_line(int socket, Pop3Link *link, const char *line)
{
    long sent = net_send_all(socket, line, strlen(line));
    if (sent < 0)
        pop3_record_transfer_error(socket, link);
    return sent;
}

} // namespace

void pop3_report_command(Pop3Link *link, const char *line)
{
    // "PASS" is looked for anywhere in the line and in capitals, as PASS_FORMAT writes it. "USER
    // PASSMORE" is therefore hidden too, while a line without it is shown as it is.
    report_shown(link, strstr(line, "PASS") ? HIDDEN_PASSWORD : line);
}

long pop3_send_command(int socket, Pop3Link *link, const char *line)
{
    // Reported first, so the progress display already names the command while the send is still
    // waiting.
    pop3_report_command(link, line);
    return send_line(socket, link, line);
}

// For a line whose secret pop3_report_command would not recognise, such as the base64 response in
// pop3/pop3_oauth.cpp: the caller says what is shown in its place.
long pop3_send_command_shown(int socket, Pop3Link *link, const char *line, const char *shown)
{
    report_shown(link, shown);
    return send_line(socket, link, line);
}

int pop3_exchange(int socket, Pop3Link *link, const char *line, char *buffer, size_t size)
{
    // Outside the log-in a "-ERR" refuses just this command, so it gets a kind of its own and is
    // not mistaken for a wrong password.
    return exchange_as(socket, link, line, buffer, size, NET_ERROR_COMMAND_REFUSED);
}

// Goes before pop3_pass, which callers send only when this gives 1.
int pop3_user(int socket, const char *user, Pop3Link *link, char *buffer, size_t size)
{
    return exchange_text_command(socket, link, USER_FORMAT, user, buffer, size);
}

// Only the command line built here is wiped; the caller's `password` stays in the caller's care.
int pop3_pass(int socket, const char *password, Pop3Link *link, char *buffer, size_t size)
{
    return exchange_text_command(socket, link, PASS_FORMAT, password, buffer, size);
}

int pop3_rpop(int socket, const char *user, Pop3Link *link, char *buffer, size_t size)
{
    return exchange_text_command(socket, link, RPOP_FORMAT, user, buffer, size);
}

// Leaves the status line in the caller's buffer for the caller to interpret; pop3_stat reads the
// two numbers out of it instead.
int pop3_stat_raw(int socket, Pop3Link *link, char *buffer, size_t size)
{
    return pop3_exchange(socket, link, STAT_LINE, buffer, size);
}

int pop3_list_raw(int socket, long number, Pop3Link *link, char *buffer, size_t size)
{
    return exchange_number_command(socket, link, LIST_FORMAT, number, buffer, size);
}

int pop3_dele_raw(int socket, long number, Pop3Link *link, char *buffer, size_t size)
{
    return exchange_number_command(socket, link, DELE_FORMAT, number, buffer, size);
}

int pop3_quit_raw(int socket, Pop3Link *link, char *buffer, size_t size)
{
    return pop3_exchange(socket, link, QUIT_LINE, buffer, size);
}

int pop3_retr(int socket, long number, Pop3Link *link, char *buffer, size_t size)
{
    // A refused RETR has no body after it; reading one would wait for lines the server never
    // sends.
    if (!exchange_number_command(socket, link, RETR_FORMAT, number, buffer, size))
        return 0;
    if (pop3_read_body(socket, buffer, size))
        return 1;
    // pop3_read_body is not given the link, so its failure has to be recorded here.
    pop3_record_transfer_error(socket, link);
    return 0;
}

// `lines` counts the body lines wanted after the headers: "TOP 3 0" asks for the headers of
// message 3 alone.
int pop3_top(int socket, long number, int lines, Pop3Link *link, char *buffer, size_t size)
{
    char line[POP3_COMMAND_AREA_SIZE];
    if (!format_command(line, TOP_FORMAT, number, lines) ||
        !pop3_exchange(socket, link, line, buffer, size))
        return 0;
    if (pop3_read_body(socket, buffer, size))
        return 1;
    pop3_record_transfer_error(socket, link);
    return 0;
}

int pop3_stat(int socket, long *count, long *total_size, Pop3Link *link)
{
    char reply[POP3_PARSED_REPLY_AREA];
    if (!exchange_parsed(socket, link, STAT_LINE, reply))
        return 0;
    if (!pop3_parse_stat(count, total_size, reply)) {
        // The status was "+OK", so nothing has been recorded yet. pop3_record_refusal writes only
        // while the link has no error, and keeps the text that could not be read as the reply.
        pop3_record_refusal(link, NET_ERROR_BAD_REPLY, reply);
        return 0;
    }
    return 1;
}

int pop3_list(int socket, long number, long *size, Pop3Link *link)
{
    char line[POP3_COMMAND_AREA_SIZE];
    char reply[POP3_PARSED_REPLY_AREA];
    if (!format_command(line, LIST_FORMAT, number) || !exchange_parsed(socket, link, line, reply))
        return 0;
    // LIST with a number answers with that number and then the size: "+OK 2 200" gives 2 here,
    // which is dropped, and 200 in `*size`.
    long echoed_number;
    pop3_parse_counts(&echoed_number, size, reply);
    return 1;
}

// The server only marks the message; it is removed when the session ends with QUIT.
int pop3_dele(int socket, long number, Pop3Link *link)
{
    char line[POP3_COMMAND_AREA_SIZE];
    char reply[POP3_PARSED_REPLY_AREA];
    return format_command(line, DELE_FORMAT, number) && exchange_parsed(socket, link, line, reply);
}

// Needed for deletions to take effect: a connection that is dropped without QUIT leaves the marked
// messages in place. The socket stays open for the caller to close.
int pop3_quit(int socket, Pop3Link *link)
{
    char reply[POP3_PARSED_REPLY_AREA];
    return exchange_parsed(socket, link, QUIT_LINE, reply);
}
