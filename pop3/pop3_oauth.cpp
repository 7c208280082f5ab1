// SPDX-License-Identifier: GPL-3.0-or-later
#include "pop3/pop3_oauth.h"

#include "base/alloc.h"
#include "base/secure_memory.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_auth.h"
#include "pop3/pop3_errors.h"
#include "pop3/pop3_login.h"
#include "pop3/pop3_reply.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gsasl.h>

namespace {

// Shown in place of the response, because base64 is no protection: anyone could decode the token
// from it.
const char HIDDEN_RESPONSE[] = "xxxx";
// Room for the "+ " before a challenge, the longest base64 text, CR LF and the terminator.
constexpr size_t LINE_AREA_SIZE = 2 + POP3_SASL_LINE_MAX + 2 + 1;

// The character after "+OK" must end the word, so "+OKAY" does not pass. It is read only once the
// first three have matched.
bool is_ok_line(const char *line)
{
    // strchr finds the terminator too: a bare "+OK".
    return strncmp(line, "+OK", 3) == 0 && strchr(" \r\n", line[3]) != nullptr;
}

// The byte 0x01 separates the fields of both messages, so a control character in the user or token
// could end its field early. The bytes are compared unsigned, or those of UTF-8 text could count
// as negative and be refused.
bool has_control(const char *text)
{
    for (const unsigned char *at = reinterpret_cast<const unsigned char *>(text); *at; at++)
        if (*at < 0x20 || *at == 0x7f)
            return true;
    return false;
}

// Appends `text` to `out` at `*used`; false when it does not fit with a terminator.
bool put(char *out, size_t size, size_t *used, const char *text, size_t length)
{
    // The 1 is the terminator: with size 8 and 5 used, 2 more bytes fit and 3 do not. On failure
    // neither `out` nor `*used` has changed.
    if (*used + length + 1 > size)
        return false;
    memcpy(out + *used, text, length);
    *used += length;
    out[*used] = '\0';
    return true;
}

bool put_text(char *out, size_t size, size_t *used, const char *text)
{
    return put(out, size, used, text, strlen(text));
}

// The authorization identity of the GS2 header: "," and "=" as "=2C" and "=3D" (RFC 5801).
bool put_gs2_name(char *out, size_t size, size_t *used, const char *user)
{
    for (const char *at = user; *at; at++) {
        // "a,b=c" becomes "a=2Cb=3Dc". Unescaped, a comma would end the name inside the header.
        const char *piece = *at == ',' ? "=2C" : *at == '=' ? "=3D" : nullptr;
        if (!(piece ? put_text(out, size, used, piece) : put(out, size, used, at, 1)))
            return false;
    }
    return true;
}

// Reads one line into `line`; 0 (recorded) when none came whole.
int read_line(int socket, char *line, Pop3Link *link)
{
    if (pop3_receive_line(socket, line, LINE_AREA_SIZE)) {
        net_note_reply(link, line);
        return 1;
    }
    char detail[NET_ERROR_TEXT_SIZE];
    // A line too long for the area gets a text that names the limit; every other failure keeps the
    // transport's reason.
    if (net_socket_failure(socket, detail, sizeof detail) == NET_ERROR_BAD_REPLY)
        net_record_error(link, NET_ERROR_BAD_REPLY,
                         "the server's challenge is longer than the 4096 bytes allowed");
    else
        pop3_record_transfer_error(socket, link);
    return 0;
}

int send_hidden(int socket, const char *text, Pop3Link *link)
{
    const size_t length = strlen(text);
    auto *line = static_cast<char *>(alloc_or_exit(length + 3));
    memcpy(line, text, length);
    // Copies three bytes: CR, LF and the literal's own terminator. An empty `text` thus becomes a
    // bare CR LF, which is the empty answer take_refusal sends for XOAUTH2.
    memcpy(line + length, "\r\n", 3);
    const long sent = pop3_send_command_shown(socket, link, line, HIDDEN_RESPONSE);
    secure_wipe(line, length + 3);
    free(line);
    return sent >= 0;
}

// The "status" of the server's JSON reason ("invalid_token"), or "" when it names none.
void reason_status(const char *base64, char *out, size_t size)
{
    // Set first, so that each early return and a reason without a status leave an empty string.
    out[0] = '\0';
    char *json = nullptr;
    size_t length = 0;
    if (gsasl_base64_from(base64, strlen(base64), &json, &length) != GSASL_OK || !json)
        return;
    // The decoded bytes come with a length, while the searches below need a terminated string.
    char *text = static_cast<char *>(alloc_or_exit(length + 1));
    memcpy(text, json, length);
    text[length] = '\0';
    gsasl_free(json);
    const char *key = strstr(text, "\"status\"");
    // Skips the 8 characters of "status" with its quotes, then takes what stands between the next
    // two quotes. In {"status":"invalid_token"} that is invalid_token, 13 characters. This is a
    // text search, not a JSON parser.
    const char *open = key ? strchr(key + 8, '"') : nullptr;
    const char *close = open ? strchr(open + 1, '"') : nullptr;
    if (close) {
        size_t n = static_cast<size_t>(close - open - 1);
        if (n >= size)
            n = size - 1;
        memcpy(out, open + 1, n);
        out[n] = '\0';
        // The status ends up in an error text for people, so control characters become question
        // marks.
        for (char *at = out; *at; at++)
            if (static_cast<unsigned char>(*at) < 0x20)
                *at = '?';
    }
    free(text);
}

// The server refused the token in a challenge: answer it and take the "-ERR" after it.
int take_refusal(int socket, int mechanism, char *line, Pop3Link *link)
{
    line[strcspn(line, "\r\n")] = '\0';
    char status[64];
    // Must come before the next read_line, which overwrites `line`. The base64 starts after "+ ",
    // or right after "+" when no space follows; a bare "+" gives an empty text and so no status.
    reason_status(line[1] == ' ' ? line + 2 : line + 1, status, sizeof status);
    // "AQ==" is the byte 0x01 in base64. The server holds its "-ERR" back until this answer
    // arrives.
    if (!send_hidden(socket, mechanism == POP3_TOKEN_OAUTHBEARER ? "AQ==" : "", link) ||
        !read_line(socket, line, link))
        return 0;
    if (strncmp(line, "-ERR", 4) != 0) {
        net_record_error(link, NET_ERROR_BAD_REPLY,
                         "the server went on after refusing the access token");
        return 0;
    }
    pop3_record_refusal(link, NET_ERROR_LOGIN_REFUSED, line);
    // Written after the refusal is recorded, since that records no detail. With a status the text
    // reads "access token (invalid_token)."; without one all three pieces are empty.
    snprintf(link->error.detail, sizeof link->error.detail,
             "The server refused the access token%s%s%s. Sign in again, or check the "
             "account's token command.",
             status[0] ? " (" : "", status, status[0] ? ")" : "");
    return 0;
}

// Runs after AUTH has been sent and expects two lines: a challenge, then the verdict on the
// response. A refusal may come at either point, or inside a second challenge. `line` is reused for
// each.
int exchange(int socket, int mechanism, const char *response, char *line, Pop3Link *link)
{
    if (!read_line(socket, line, link))
        return 0;
    if (strncmp(line, "-ERR", 4) == 0) {
        pop3_record_refusal(link, NET_ERROR_LOGIN_REFUSED, line);
        return 0;
    }
    if (line[0] != '+' || is_ok_line(line)) {
        net_record_error(link, NET_ERROR_BAD_REPLY, "the server did not ask for the access token");
        return 0;
    }
    if (!send_hidden(socket, response, link) || !read_line(socket, line, link))
        return 0;
    // Tested before the check for "+" below, because "+OK" begins with that character as well and
    // would be taken for a challenge.
    if (is_ok_line(line))
        return 1;
    if (strncmp(line, "-ERR", 4) == 0) {
        pop3_record_refusal(link, NET_ERROR_LOGIN_REFUSED, line);
        return 0;
    }
    if (line[0] == '+')
        return take_refusal(socket, mechanism, line, link);
    net_record_error(link, NET_ERROR_BAD_REPLY,
                     "the reply starts with neither +OK, -ERR nor a challenge");
    return 0;
}

} // namespace

size_t pop3_token_message(int mechanism, const char *user, const char *token, char *out,
                          size_t size)
{
    if (size == 0)
        return 0;
    out[0] = '\0';
    if (has_control(user) || has_control(token) || token[0] == '\0')
        return 0;
    size_t used = 0;
    const bool ok =
        mechanism == POP3_TOKEN_OAUTHBEARER
            ? put_text(out, size, &used, "n,a=") && put_gs2_name(out, size, &used, user) &&
                  put_text(out, size, &used, ",\001auth=Bearer ") &&
                  put_text(out, size, &used, token) && put(out, size, &used, "\001\001", 2)
            : put_text(out, size, &used, "user=") && put_text(out, size, &used, user) &&
                  put_text(out, size, &used, "\001auth=Bearer ") &&
                  put_text(out, size, &used, token) && put(out, size, &used, "\001\001", 2);
    if (!ok) {
        // Part of the token may already be in the area when a later piece does not fit.
        secure_wipe(out, size);
        out[0] = '\0';
        return 0;
    }
    return used;
}

int pop3_token_auth(int socket, int mechanism, const char *user, const char *token, Pop3Link *link)
{
    const char *name = mechanism == POP3_TOKEN_OAUTHBEARER ? "OAUTHBEARER" : "XOAUTH2";
    // Base64 makes 4 of every 3 bytes: the message must stay within the response line.
    char message[POP3_SASL_LINE_MAX / 4 * 3];
    // The terminator takes one byte of the area. With a limit of 4096 the area is 3072 bytes, so
    // at most 3071 are encoded, and they make exactly 4096 characters.
    const size_t length = pop3_token_message(mechanism, user, token, message, sizeof message);
    if (length == 0) {
        net_record_error(link, NET_ERROR_SEND,
                         "the access token is empty, too long or holds a control character; "
                         "nothing was sent");
        return 0;
    }
    char *response = nullptr;
    size_t response_length = 0;
    const int rc = gsasl_base64_to(message, length, &response, &response_length);
    // Wiped before `rc` is looked at, so that a failed encoding leaves no token on the stack
    // either.
    secure_wipe(message, sizeof message);
    if (rc != GSASL_OK) {
        net_record_error(link, NET_ERROR_NO_MEMORY, nullptr);
        return 0;
    }
    char command[32];
    snprintf(command, sizeof command, "AUTH %s\r\n", name);
    auto *line = static_cast<char *>(alloc_or_exit(LINE_AREA_SIZE));
    line[0] = '\0';
    // The AUTH line names only the mechanism, so it can be shown as it is; the token goes out
    // later, through send_hidden.
    const int ok = pop3_send_command(socket, link, command) >= 0 &&
                   exchange(socket, mechanism, response, line, link);
    if (!ok)
        pop3_record_wait_failure(socket, link);
    // The encoded response still gives the token away, so it is wiped before it is freed.
    secure_wipe(response, response_length);
    gsasl_free(response);
    free(line);
    return ok;
}
