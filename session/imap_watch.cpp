// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/imap_watch.h"

#include <cstdio>
#include <cstring>

#include "base/text_helpers.h"
#include "imap/imap_session.h"
#include "net/transport.h"
#include "session/account_sign_in.h"
#include "settings/settings.h"

namespace {

// Watches one folder for new mail and tells the caller through a callback until it is cancelled or
// the connection fails too often in a row. Each round of imap_watch connects and opens the folder
// read-only, asks once for mail that came in between, then repeats IDLE or, where that is not
// used, a timed wait with STATUS; both end by fetching the messages from the last known UIDNEXT
// on. The Watch struct carries the state through these steps, and its UIDVALIDITY and UIDNEXT
// outlive a lost connection, so mail that arrives during a gap is still told.
constexpr size_t WATCH_BUFFER_SIZE = 16384;
// The header fields of a new message: From and Subject hardly ever come near this.
constexpr size_t FIELDS_LITERAL_MAX = 8192;

struct Watch
{
    Account *account;
    const Settings *settings;
    const ImapWatchOptions *options;
    Pop3Link *link;
    ImapWatchFn on_event;
    void *context;
    ImapClient *client;
    // Decided anew at each connection: the option asks for it and the server offers it.
    bool idle;
    // 0 while there is no baseline yet; the UIDs below are meaningful just under this value.
    uint32_t uidvalidity;
    // The lowest UID not told yet. It moves on after a successful fetch, not when the server
    // merely announces mail.
    uint32_t uidnext;
    // The folder's message count as last heard, against which an EXISTS during IDLE is compared.
    long exists;
};

// Takes the baseline as it stands now, with the message list and counts zeroed; a caller that
// changes the baseline afterwards must update the event too.
ImapWatchEvent event_of(const Watch *watch, int kind)
{
    ImapWatchEvent event{};
    event.kind = kind;
    event.idle = watch->idle;
    event.uidvalidity = watch->uidvalidity;
    event.uidnext = watch->uidnext;
    return event;
}

// Signs in and opens the folder read-only; tells a changed UIDVALIDITY. 1 when watching.
int open_watch(Watch *watch)
{
    Pop3Link *link = watch->link;
    link->connect_timeout_ms = watch->settings->connect_timeout_seconds * 1000;
    link->server_timeout_ms = watch->settings->server_timeout_seconds * 1000;
    Pop3ConnectOptions connect = {watch->account->security, watch->account->trusted_fingerprint,
                                  nullptr, nullptr};
    bool preauthenticated = false;
    ImapClient *client =
        imap_connect_secured(watch->account->host, static_cast<uint16_t>(watch->account->port),
                             &connect, WATCH_BUFFER_SIZE, &preauthenticated, link);
    if (client == nullptr)
        return 0;
    const Pop3Credentials credentials = account_credentials(watch->account);
    ImapFolderState state;
    if ((!preauthenticated && !imap_log_in(client, &credentials)) ||
        !imap_examine(client, watch->account->imap_folder, &state)) {
        // The client is not in `watch` yet, so it is released here; imap_watch releases those that
        // were opened fully.
        imap_client_release(client);
        return 0;
    }
    watch->client = client;
    watch->idle = watch->options->use_idle && client->capabilities.idle;
    watch->exists = state.exists;
    // With 7 and 120 stored, a server telling 7 and 130 leaves the baseline at 120, so UIDs 120 to
    // 129 are fetched as new. One telling 8 and 15 has renumbered the folder: the old UIDs mean
    // nothing, and watching restarts from 8 and 15.
    const bool renumbered = watch->uidvalidity != 0 && state.uidvalidity != watch->uidvalidity;
    const bool first = watch->uidvalidity == 0 || watch->uidnext == 0;
    if (renumbered || first) {
        watch->uidvalidity = state.uidvalidity;
        watch->uidnext = state.uidnext;
    }
    const ImapWatchEvent event =
        event_of(watch, renumbered ? IMAP_WATCH_RENUMBERED : IMAP_WATCH_STARTED);
    watch->on_event(&event, watch->context);
    return 1;
}

// What untagged_of_new gathers over the answers of one FETCH; `event` points to the caller's
// event, filled in place.
struct NewMessages
{
    uint32_t from_uid;
    uint32_t highest;
    long count;
    ImapWatchEvent *event;
};

// Leaves `out` empty when the field is absent.
void copy_field(const char *header, size_t length, const char *name, char *out, size_t size)
{
    out[0] = '\0';
    char values[1][HEADER_VALUE_CAPACITY];
    int found[1] = {0};
    // The header is a span inside the response, so it is copied to get the terminated text that is
    // passed on.
    const char *names[1] = {name};
    std::string text(header, length);
    (void)header_find_fields(values, found, names, 1, text.c_str(), int32_t(text.size()), 0);
    if (found[0])
        copy_bounded(out, values[0], size - 1);
}

// Takes one FETCH answer: finds its UID and header fields, drops it if the message is not new,
// else counts it and puts it at the front of the event's list.
int untagged_of_new(ImapClient *client, void *context)
{
    auto *found = static_cast<NewMessages *>(context);
    const ImapResponse *r = client->response;
    if (imap_span_is(r, r->name, "EXISTS"))
        return 1;
    if (!imap_span_is(r, r->name, "FETCH") || r->count < 1 || r->items[0].kind != IMAP_ITEM_LIST)
        return 1;
    // Stays -1 when the answer carries no UID, as one that just reports changed flags may; the
    // range check below then drops it.
    long long uid = -1;
    const char *header = nullptr;
    size_t header_length = 0;
    // Steps over name and value pairs, using the value's `end` so that a list is skipped whole: in
    // (FLAGS (\Seen) UID 131) the value of FLAGS is item 2 with end 4, and item 4 is UID.
    for (int32_t i = 1; i + 1 < r->items[0].end; i = r->items[i + 1].end) {
        const ImapItem *name = &r->items[i];
        const ImapItem *value = &r->items[i + 1];
        if (imap_item_is(r, name, "UID"))
            uid = imap_item_number(r, value);
        else if (name->kind == IMAP_ITEM_ATOM && name->length > 12 &&
                 strncasecmp(r->base + name->start, "BODY[HEADER.", 12) == 0 &&
                 (value->kind == IMAP_ITEM_LITERAL || value->kind == IMAP_ITEM_QUOTED)) {
            header = r->base + value->start;
            header_length = value->length;
        }
    }
    // "n:*" names the last message also when its UID is below n.
    if (uid < found->from_uid || uid > (long long)UINT32_MAX)
        return 1;
    // Counts messages beyond those the event has room to show, so the total stays right.
    found->count++;
    // A maximum rather than the last one seen, so the order of the answers does not matter.
    if (uint32_t(uid) > found->highest)
        found->highest = uint32_t(uid);
    ImapWatchEvent *event = found->event;
    // Newest first: each later answer goes in front.
    if (event->shown_count < MAIL_CHECK_SHOWN_MAX)
        event->shown_count++;
    // shown_count already includes the new message, so one less is moved: with three shown before,
    // it is 4 and three entries move up. When the list is full, the entry at its end is
    // overwritten.
    memmove(&event->shown[1], &event->shown[0],
            sizeof(CheckedMessage) * size_t(event->shown_count - 1));
    CheckedMessage &shown = event->shown[0];
    shown.number = r->number;
    if (header != nullptr) {
        copy_field(header, header_length, "From", shown.from, sizeof shown.from);
        copy_field(header, header_length, "Subject", shown.subject, sizeof shown.subject);
    }
    return 1;
}

// Tells the messages from UIDNEXT on, if any. 1 while the connection is in step.
int tell_new_mail(Watch *watch)
{
    char command[96];
    snprintf(command, sizeof command,
             "UID FETCH %u:* (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])", watch->uidnext);
    // Made before the fetch because the callback fills it; its uidnext is set again below once the
    // new one is known.
    ImapWatchEvent event = event_of(watch, IMAP_WATCH_NEW_MAIL);
    NewMessages found{watch->uidnext, 0, 0, &event};
    if (imap_command(watch->client, command, nullptr, FIELDS_LITERAL_MAX, untagged_of_new, &found,
                     NET_ERROR_COMMAND_REFUSED) != IMAP_OK)
        return 0;
    // With UIDNEXT 131 and no new mail, "131:*" still brings message 130, which was not counted;
    // the caller then hears just that the watch is alive.
    if (found.count == 0) {
        event = event_of(watch, IMAP_WATCH_RENEWED);
    } else {
        // Reached after the command succeeded, so a connection lost halfway leaves the baseline
        // and the same messages are fetched again later. If 131 and 133 came, the next fetch
        // starts at 134.
        watch->uidnext = found.highest + 1;
        event.uidnext = watch->uidnext;
        event.new_count = found.count;
    }
    watch->on_event(&event, watch->context);
    return 1;
}

// One IDLE: until the server tells of a new message or `renew_ms` passes. 1 while in step.
int idle_once(Watch *watch)
{
    ImapClient *client = watch->client;
    char line[32];
    char tag[16];
    // Kept until the end, since the tagged answer comes after DONE and is recognised by it. The
    // client's counter advances so that the tag is not used again.
    snprintf(tag, sizeof tag, "V%u", client->next_tag++);
    const int n = snprintf(line, sizeof line, "%s IDLE\r\n", tag);
    net_report_stage(watch->link, STAGE_SENDING, line);
    // The server must answer with a continuation before it counts as idling; DONE is valid after
    // that.
    if (net_send_all(client->socket, line, size_t(n)) != n ||
        !imap_read_response(client, FIELDS_LITERAL_MAX) ||
        client->response->kind != IMAP_CONTINUATION) {
        // A refusal is a well-formed answer and may leave no error; one from sending or reading is
        // kept.
        if (watch->link->error.kind == NET_ERROR_NONE)
            net_record_error(watch->link, NET_ERROR_COMMAND_REFUSED, "IDLE was refused");
        return 0;
    }
    // Silence is normal while idling, so reading may wait for `renew_ms` instead of the usual
    // server timeout.
    net_set_server_timeout(client->socket, watch->options->renew_ms);
    bool arrived = false;
    for (;;) {
        if (!imap_read_response(client, FIELDS_LITERAL_MAX)) {
            if (watch->link->error.kind != NET_ERROR_TIMED_OUT)
                return 0;
            net_clear_error(watch->link); // time to renew
            break;
        }
        const ImapResponse *r = client->response;
        if (r->kind == IMAP_UNTAGGED && r->status && imap_span_is(r, r->name, "BYE")) {
            net_record_error(watch->link, NET_ERROR_CLOSED, nullptr);
            return 0;
        }
        // A tagged answer before DONE means that IDLE is over without our asking.
        if (r->kind != IMAP_UNTAGGED) {
            net_record_error(watch->link, NET_ERROR_BAD_REPLY, "the server ended IDLE");
            return 0;
        }
        // Keeps the comparison below right: from 10 messages, one removed and one arrived gives
        // EXPUNGE, then EXISTS 10, which is news against 9 but not against 10.
        if (imap_span_is(r, r->name, "EXPUNGE") && watch->exists > 0)
            watch->exists--;
        if (imap_span_is(r, r->name, "EXISTS")) {
            // Servers may repeat an unchanged count, which is not an arrival.
            arrived = r->number > watch->exists;
            watch->exists = r->number;
            if (arrived)
                break;
        }
    }
    // Set back before DONE, so that its answer and the fetch after it are held to the normal
    // timeout.
    net_set_server_timeout(client->socket, watch->settings->server_timeout_seconds * 1000);
    net_report_stage(watch->link, STAGE_SENDING, "DONE");
    if (net_send_all(client->socket, "DONE\r\n", 6) != 6)
        return 0;
    // Untagged responses may still be on their way when DONE is sent; they are read up to our tag,
    // or the next command would find them in front of its own answer.
    for (;;) {
        if (!imap_read_response(client, FIELDS_LITERAL_MAX))
            return 0;
        const ImapResponse *r = client->response;
        if (r->kind == IMAP_TAGGED && imap_span_is(r, r->tag, tag))
            break;
        if (imap_span_is(r, r->name, "EXISTS"))
            watch->exists = r->number;
    }
    if (!imap_span_is(client->response, client->response->name, "OK"))
        return 0;
    // Asked also after a mere renewal, so mail that was not noticed during IDLE is found here.
    return tell_new_mail(watch);
}

// Looks at UIDVALIDITY alone; whether there is new mail is left to tell_new_mail. For "INBOX"
// (UIDNEXT 131 UIDVALIDITY 7) the list is item 1 and its pairs begin at items 2 and 4.
int untagged_of_status(ImapClient *client, void *context)
{
    auto *watch = static_cast<Watch *>(context);
    const ImapResponse *r = client->response;
    if (!imap_span_is(r, r->name, "STATUS") || r->count < 2 || r->items[1].kind != IMAP_ITEM_LIST)
        return 1;
    for (int32_t i = 2; i + 1 < r->items[1].end; i += 2) {
        const long long value = imap_item_number(r, &r->items[i + 1]);
        // Tested before narrowing to 32 bits, where 4294967303 would pass for 7.
        if (value < 0 || value > (long long)UINT32_MAX)
            continue;
        if (imap_item_is(r, &r->items[i], "UIDVALIDITY") && uint32_t(value) != watch->uidvalidity) {
            // Renumbered under the open connection: the next opening takes the new baseline.
            net_record_error(watch->link, NET_ERROR_CLOSED, "the folder was renumbered");
            // Makes the command fail, so imap_watch reconnects and open_watch reports the
            // renumbering.
            return 0;
        }
    }
    return 1;
}

// Without IDLE: waits `poll_ms` for anything the server says, then asks STATUS.
int poll_once(Watch *watch)
{
    ImapClient *client = watch->client;
    // The read doubles as the pause between polls, so a lost connection is noticed at once instead
    // of after the wait.
    net_set_server_timeout(client->socket, watch->options->poll_ms);
    const int heard = imap_read_response(client, FIELDS_LITERAL_MAX);
    net_set_server_timeout(client->socket, watch->settings->server_timeout_seconds * 1000);
    if (!heard && watch->link->error.kind != NET_ERROR_TIMED_OUT)
        return 0;
    // A timeout just means that the pause is over; left on the link it would look like a failure.
    net_clear_error(watch->link);
    char command[TEXT_CAPACITY * 2 + 48];
    size_t length = size_t(snprintf(command, sizeof command, "STATUS "));
    if (!imap_append_quoted(command, sizeof command, &length, watch->account->imap_folder))
        return 0;
    copy_bounded(command + length, " (UIDNEXT UIDVALIDITY)", sizeof command - length - 1);
    // Comes before the fetch because UIDs of a renumbered folder must not be compared with the old
    // baseline.
    if (imap_command(client, command, nullptr, FIELDS_LITERAL_MAX, untagged_of_status, watch,
                     NET_ERROR_COMMAND_REFUSED) != IMAP_OK)
        return 0;
    return tell_new_mail(watch);
}

} // namespace

int imap_watch(Account *account, const Settings *settings, const ImapWatchOptions *options,
               uint32_t uidvalidity, uint32_t uidnext, Pop3Link *link, ImapWatchFn on_event,
               void *context)
{
    // Values go in the order of the fields of Watch: no client, no IDLE, the caller's baseline, no
    // messages.
    Watch watch{account, settings, options,     link,    on_event, context,
                nullptr, false,    uidvalidity, uidnext, 0};
    // Failures in a row, both of opening and of open connections. With reconnects_max 3 the fourth
    // ends the watch.
    int drops = 0;
    for (;;) {
        if (!open_watch(&watch)) {
            // Cancelling is tested first and ends the watch at once. The error stays on the link
            // for the caller on return; it is cleared just when trying again.
            if (link->error.kind == NET_ERROR_CANCELLED || ++drops > options->reconnects_max)
                return 0;
            net_clear_error(link);
            continue;
        }
        // Mail that came while no connection watched.
        bool in_step = tell_new_mail(&watch) != 0;
        while (in_step) {
            in_step = (watch.idle ? idle_once(&watch) : poll_once(&watch)) != 0;
            // Reset after a completed round, not after signing in, so a server that accepts the
            // connection and drops it at once still reaches the limit.
            if (in_step)
                drops = 0;
        }
        imap_client_release(watch.client);
        watch.client = nullptr;
        if (link->error.kind == NET_ERROR_CANCELLED || ++drops > options->reconnects_max)
            return 0;
        // Told while the error is still on the link, which is cleared after the callback returns.
        const ImapWatchEvent dropped = event_of(&watch, IMAP_WATCH_DROPPED);
        on_event(&dropped, context);
        net_clear_error(link);
    }
}
