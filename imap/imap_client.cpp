// SPDX-License-Identifier: GPL-3.0-or-later
#include "imap/imap_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "net/transport.h"

namespace {

// The longest command line sent: a tag, a verb, a folder name and two quoted account texts.
constexpr size_t COMMAND_LINE_MAX = 1024;

// The buffer is handed over as a C string. Once a response has been read, each failure in this
// file calls this before net_record_error, so the server's own line is noted first.
void note_line(ImapClient *client)
{
    net_note_reply(client->link, client->buffer);
}

// The client's reaction to untagged responses any command may bring.
void take_untagged(ImapClient *client)
{
    // Runs on the tagged reply too, because a server may put fresh capabilities or an alert in the
    // code of its final OK. The items hold the arguments of either the name or the code, so one
    // reader serves both forms.
    const ImapResponse *r = client->response;
    if (imap_span_is(r, r->name, "CAPABILITY") ||
        (r->status && imap_span_is(r, r->code, "CAPABILITY")))
        imap_read_capabilities(client, &client->capabilities);
    if (r->status && imap_span_is(r, r->code, "ALERT")) {
        // At most 255 bytes are kept, leaving room for the terminator. A later alert overwrites an
        // earlier one.
        const size_t n =
            r->text.length < IMAP_ALERT_SIZE - 1 ? r->text.length : IMAP_ALERT_SIZE - 1;
        memcpy(client->alert, r->base + r->text.start, n);
        client->alert[n] = '\0';
    }
}

} // namespace

ImapClient *imap_client_create(int socket, size_t size, Pop3Link *link)
{
    // The client owns the socket, the buffer and the response, while `link` is only borrowed and
    // must outlive it. Zeroing leaves no capability known, an empty alert and both closing flags
    // off.
    auto *client = static_cast<ImapClient *>(alloc_or_exit(sizeof(ImapClient)));
    memset(client, 0, sizeof *client);
    client->socket = socket;
    client->next_tag = 1;
    client->link = link;
    client->buffer = static_cast<char *>(alloc_or_exit(size));
    client->buffer[0] = '\0';
    client->size = size;
    client->response = static_cast<ImapResponse *>(alloc_or_exit(sizeof(ImapResponse)));
    return client;
}

void imap_client_release(ImapClient *client)
{
    if (client == nullptr)
        return;
    // A socket of -1 means there is nothing to close, so whoever closes it elsewhere must store -1
    // here first.
    if (client->socket != -1)
        net_close(client->socket);
    free(client->buffer);
    free(client->response);
    free(client);
}

int imap_read_response(ImapClient *client, size_t literal_max)
{
    // The framer counts offsets from the start of one response, so each read needs a new one. The
    // parsed spans point into client->buffer, so whatever a caller wants to keep must be copied
    // before the next read.
    ImapFramer framer = imap_framer(literal_max);
    if (!net_recv_until(client->socket, client->buffer, client->size, imap_find_response_end,
                        &framer)) {
        char detail[NET_ERROR_TEXT_SIZE];
        const int failure = net_socket_failure(client->socket, detail, sizeof detail);
        // When the socket reports no failure of its own, the read ended for another reason and
        // counts as a bad reply.
        net_record_error(client->link, failure != NET_ERROR_NONE ? failure : NET_ERROR_BAD_REPLY,
                         detail);
        return 0;
    }
    // Must come before parsing: a refused literal ends the frame at the line that announced it, so
    // the buffer holds only the beginning of a response.
    if (framer.refused) {
        note_line(client);
        net_record_error(client->link, NET_ERROR_BAD_REPLY, "the server sent a literal too large");
        return 0;
    }
    if (!imap_parse_response(client->buffer, framer.end, client->response)) {
        note_line(client);
        net_record_error(client->link, NET_ERROR_BAD_REPLY, "the server's reply could not be read");
        return 0;
    }
    return 1;
}

int imap_command(ImapClient *client, const char *command, const char *shown, size_t literal_max,
                 ImapUntaggedFn handler, void *context, int refusal)
{
    char tag[16];
    // Tags run V1, V2 and so on, and a number is used up even when the command is then not sent.
    // The longest, V4294967295, is 11 characters and fits.
    snprintf(tag, sizeof tag, "V%u", client->next_tag++);
    char line[COMMAND_LINE_MAX];
    const int n = snprintf(line, sizeof line, "%s %s\r\n", tag, command);
    // snprintf returns the length it needed, so 1024 or more means the line was cut. Nothing has
    // been sent yet, and the connection stays in step.
    if (n <= 0 || size_t(n) >= sizeof line) {
        net_record_error(client->link, NET_ERROR_SEND, "the command is too long");
        return IMAP_FAILED;
    }
    char shown_line[COMMAND_LINE_MAX];
    // Only this text reaches the progress report and the log, so a command that carries a password
    // needs a `shown` without it.
    snprintf(shown_line, sizeof shown_line, "%s %s", tag, shown != nullptr ? shown : command);
    net_report_stage(client->link, STAGE_SENDING, shown_line);
    net_note_command(client->link, shown_line);
    const long sent = net_send_all(client->socket, line, size_t(n));
    memset(line, 0, sizeof line); // it may hold a password
    if (sent < 0) {
        char detail[NET_ERROR_TEXT_SIZE];
        const int failure = net_socket_failure(client->socket, detail, sizeof detail);
        net_record_error(client->link, failure != NET_ERROR_NONE ? failure : NET_ERROR_SEND,
                         detail);
        return IMAP_FAILED;
    }
    for (;;) {
        if (!imap_read_response(client, literal_max))
            return IMAP_FAILED;
        const ImapResponse *r = client->response;
        if (r->kind == IMAP_CONTINUATION) {
            note_line(client);
            net_record_error(client->link, NET_ERROR_BAD_REPLY, "the server asked for more");
            return IMAP_FAILED;
        }
        if (r->kind == IMAP_UNTAGGED) {
            // Comes before the BYE test, so that an alert carried by the BYE itself is kept.
            take_untagged(client);
            if (r->status && imap_span_is(r, r->name, "BYE")) {
                client->closing = true;
                // After LOGOUT the loop reads on past the BYE to the tagged reply. A BYE never
                // reaches the handler.
                if (client->logging_out)
                    continue;
                note_line(client);
                net_record_error(client->link, NET_ERROR_CLOSED, nullptr);
                return IMAP_FAILED;
            }
            if (handler != nullptr && !handler(client, context)) {
                note_line(client);
                net_record_error(client->link, NET_ERROR_BAD_REPLY, nullptr);
                return IMAP_FAILED;
            }
            continue;
        }
        // One command is under way at a time, so a tagged reply with another tag means the two
        // sides are out of step.
        if (!imap_span_is(r, r->tag, tag)) {
            note_line(client);
            net_record_error(client->link, NET_ERROR_BAD_REPLY, "a reply to another command");
            return IMAP_FAILED;
        }
        take_untagged(client);
        if (imap_span_is(r, r->name, "OK"))
            return IMAP_OK;
        note_line(client);
        net_record_error(client->link, refusal, nullptr);
        // Whatever is neither OK nor NO ends as IMAP_BAD, including a tagged BYE or PREAUTH, which
        // the parser accepts as a status.
        return imap_span_is(r, r->name, "NO") ? IMAP_NO : IMAP_BAD;
    }
}

void imap_read_capabilities(const ImapClient *client, ImapCapabilities *out)
{
    const ImapResponse *r = client->response;
    *out = ImapCapabilities{};
    // The reset just before drops what the server no longer lists, and `known` is set even for an
    // empty list.
    out->known = true;
    size_t auth_length = 0;
    for (int32_t i = 0; i < r->count; i++) {
        const ImapItem *item = &r->items[i];
        if (item->kind != IMAP_ITEM_ATOM)
            continue;
        const char *word = r->base + item->start;
        struct Flag
        {
            const char *name;
            bool *flag;
        };
        const Flag flags[] = {{"IMAP4rev1", &out->imap4rev1},
                              {"STARTTLS", &out->starttls},
                              {"LOGINDISABLED", &out->login_disabled},
                              {"IDLE", &out->idle},
                              {"MOVE", &out->move},
                              {"UIDPLUS", &out->uidplus},
                              {"SPECIAL-USE", &out->special_use},
                              {"LITERAL+", &out->literal_plus},
                              {"SASL-IR", &out->sasl_ir}};
        for (const Flag &flag : flags)
            if (imap_item_is(r, item, flag.name))
                *flag.flag = true;
        // The 2 covers a blank and the terminator. With "PLAIN" stored (5 bytes),
        // "AUTH=SCRAM-SHA-256" needs 5 + 13 + 2 = 20 bytes. A mechanism that does not fit is left
        // out whole, and a shorter one after it may still go in.
        if (item->length > 5 && strncasecmp(word, "AUTH=", 5) == 0 &&
            auth_length + item->length - 5 + 2 <= sizeof out->auth) {
            if (auth_length > 0)
                out->auth[auth_length++] = ' ';
            memcpy(out->auth + auth_length, word + 5, item->length - 5);
            auth_length += item->length - 5;
            out->auth[auth_length] = '\0';
        }
    }
}

bool imap_offers_auth(const ImapCapabilities *capabilities, const char *mechanism)
{
    const size_t n = strlen(mechanism);
    for (const char *at = capabilities->auth; *at != '\0';) {
        const size_t word = strcspn(at, " ");
        // The lengths must agree as well, so "PLAIN" does not match a longer word that begins with
        // it.
        if (word == n && strncasecmp(at, mechanism, n) == 0)
            return true;
        at += word;
        at += strspn(at, " ");
    }
    return false;
}

int imap_append_quoted(char *out, size_t size, size_t *length, const char *text)
{
    // `*length` moves only on success. After a failure the old terminator may already be
    // overwritten, so `out` must not be used as a string.
    size_t at = *length;
    if (at + 1 >= size)
        return 0;
    out[at++] = '"';
    for (const char *c = text; *c != '\0'; c++) {
        if (*c == '\r' || *c == '\n')
            return 0;
        // The text a"b becomes "a\"b", 6 bytes and a terminator, so it fits a size of exactly 7.
        // If the backslash takes the last room, the next test fails the call.
        if ((*c == '"' || *c == '\\') && at + 1 < size)
            out[at++] = '\\';
        if (at + 1 >= size)
            return 0;
        out[at++] = *c;
    }
    // The closing quote and the terminator need two more bytes.
    if (at + 2 > size)
        return 0;
    out[at++] = '"';
    out[at] = '\0';
    *length = at;
    return 1;
}
