// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3_login.h"

#include "base/alloc.h"
#include "base/secure_memory.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_pipeline.h"
#include "pop3/pop3_reply.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The greeting and the log-in replies are read into the room pop3_open gives them.
char *reply_area()
{
    auto *area = static_cast<char *>(alloc_or_exit(POP3_OPEN_BUFFER_SIZE));
    memset(area, 0, POP3_OPEN_BUFFER_SIZE);
    return area;
}

// An account command as the sequential commands build it: 0 when the text would not be sent
// whole or holds CR or LF.
int format_account_command(char (&line)[POP3_COMMAND_AREA_SIZE], const char *verb, const char *text)
{
    if (strlen(text) > POP3_ACCOUNT_TEXT_MAX || strpbrk(text, "\r\n"))
        return 0;
    int n = snprintf(line, sizeof line, "%s %s\r\n", verb, text);
    return n > 0 && size_t(n) < sizeof line;
}

} // namespace

void pop3_record_refusal(Pop3Link *link, int kind, const char *status)
{
    if (link->error.kind != NET_ERROR_NONE)
        return;
    net_record_error(link, kind, nullptr);
    size_t n = strcspn(status, "\r\n");
    if (n >= sizeof link->error.reply)
        n = sizeof link->error.reply - 1;
    memcpy(link->error.reply, status, n);
    link->error.reply[n] = '\0';
}

int pop3_connect_probed(const char *host, int port, const Pop3ConnectOptions *options,
                        Pop3Capabilities *capabilities, Pop3Link *link)
{
    Pop3ConnectOptions probed = *options;
    probed.capabilities = capabilities;
    int socket = pop3_connect_secured(host, port, &probed, link);
    if (socket == -1 || options->security == POP3_SECURITY_STARTTLS)
        return socket;
    char timestamp[POP3_APOP_TIMESTAMP_SIZE];
    memcpy(timestamp, capabilities->apop_timestamp, sizeof timestamp);
    if (!pop3_capa(socket, link, capabilities)) {
        pop3_record_wait_failure(socket, link);
        net_close(socket);
        return -1;
    }
    memcpy(capabilities->apop_timestamp, timestamp, sizeof timestamp);
    return socket;
}

int pop3_login(int socket, const char *user, const char *password, Pop3Link *link)
{
    char *reply = reply_area();
    const int logged_in = pop3_user(socket, user, link, reply, POP3_OPEN_BUFFER_SIZE) &&
                          pop3_pass(socket, password, link, reply, POP3_OPEN_BUFFER_SIZE);
    if (!logged_in)
        pop3_record_wait_failure(socket, link);
    if (!logged_in)
        pop3_record_refusal(
            link, strstr(reply, "\r\n") ? NET_ERROR_LOGIN_REFUSED : NET_ERROR_CLOSED, reply);
    free(reply);
    return logged_in;
}

namespace {

// Log-in replies are read with the room pop3_open gives them.
constexpr size_t LOGIN_STATUS_LIMIT = POP3_OPEN_BUFFER_SIZE - 1;

int queue_login_command(Pop3Pipeline *pipeline, const char *line)
{
    return pop3_pipeline_queue(pipeline, line, POP3_REPLY_STATUS, LOGIN_STATUS_LIMIT);
}

// Reads the reply of the oldest owed log-in command: 1 when "+OK"; 0 when refused (recorded
// with the server's reply) or the connection failed.
int accepted(Pop3Pipeline *pipeline, Pop3Link *link)
{
    Pop3PipeReply reply;
    if (!pop3_pipeline_next(pipeline, &reply))
        return 0;
    if (!reply.ok)
        pop3_record_refusal(link, NET_ERROR_LOGIN_REFUSED, reply.status);
    return reply.ok;
}

// USER and PASS, together when the server lists USER: one that does not may disallow
// plaintext log-in, and a PASS after its refused USER would send the password for nothing.
// 1 when both were accepted.
int user_and_pass(Pop3Pipeline *pipeline, const Pop3Capabilities *capabilities,
                  const char *user_line, const char *pass_line, Pop3Link *link)
{
    const bool together = capabilities->user != 0;
    if (!queue_login_command(pipeline, user_line))
        return 0;
    if (together && !queue_login_command(pipeline, pass_line))
        return 0;
    if (!accepted(pipeline, link))
        return 0;
    if (!together && !queue_login_command(pipeline, pass_line))
        return 0;
    return accepted(pipeline, link);
}

// The log-in's own commands through the pipeline (USER/PASS), or the chosen way's exchange on
// the socket while the pipeline has sent nothing. 1 when the server accepted.
int log_in(Pop3Pipeline *pipeline, int socket, const Pop3Capabilities *capabilities,
           const Pop3Credentials *credentials, Pop3Link *link)
{
    const int method = pop3_choose_auth(credentials, capabilities);
    if (method != POP3_AUTH_USER_PASS)
        return pop3_sign_in(socket, credentials, capabilities, link);
    char user_line[POP3_COMMAND_AREA_SIZE];
    char pass_line[POP3_COMMAND_AREA_SIZE];
    const int ok = format_account_command(user_line, "USER", credentials->user) &&
                   format_account_command(pass_line, "PASS", credentials->password) &&
                   user_and_pass(pipeline, capabilities, user_line, pass_line, link);
    secure_wipe(pass_line, sizeof pass_line);
    return ok;
}

} // namespace

int pop3_login_pipelined(Pop3Pipeline *pipeline, int socket, const Pop3Capabilities *capabilities,
                         const Pop3Credentials *credentials, int *stat_ok, long *count,
                         long *total_size, Pop3Link *link)
{
    *stat_ok = 0;
    *count = 0;
    *total_size = 0;
    if (!log_in(pipeline, socket, capabilities, credentials, link))
        return 0;
    // STAT only once the log-in is answered: a server may check the password in one process and
    // then hand the connection to another, and what the first had read ahead is lost.
    Pop3PipeReply reply;
    if (!pop3_pipeline_queue(pipeline, "STAT\r\n", POP3_REPLY_STATUS,
                             POP3_PARSED_REPLY_LIMIT - 1) ||
        !pop3_pipeline_next(pipeline, &reply))
        return 1;
    *stat_ok = pop3_parse_stat(count, total_size, reply.status);
    if (!*stat_ok && reply.ok)
        pop3_record_refusal(link, NET_ERROR_BAD_REPLY, reply.status);
    return 1;
}
