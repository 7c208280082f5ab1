// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/imap_listing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/text_helpers.h"
#include "net/transport.h"
#include "session/account_sign_in.h"
#include "session/mailbox.h"
#include "session/mailbox_rows.h"
#include "session/message_entry.h"
#include "session/session_events.h"
#include "settings/settings.h"

namespace {

// The body bytes asked for each body line shown: more than the lines of almost every message.
constexpr int32_t BODY_BYTES_PER_LINE = 1000;
// Room for one FETCH answer: the header block, the body's first bytes and the items around them.
constexpr size_t FETCH_BUFFER_SIZE = 2 * size_t(TOP_BUFFER_SIZE) + 4096;

// What one FETCH answer gave. `header` and `body` point into the client's response and hold only
// while that answer is being handled; -1 and null mean that the item did not come.
struct Fetched
{
    long long uid = -1;
    long long size = -1;
    // The server's date takes 26 characters, as in "21-Dec-2026 09:40:53 +0000".
    char internal_date[40] = "";
    const char *header = nullptr;
    size_t header_length = 0;
    const char *body = nullptr;
    size_t body_length = 0;
};

// The context handed through imap_command to untagged_of_fetch; `made` counts the rows added and
// drives the ticker and the final outcome.
struct ListingWork
{
    const Account *account;
    ItemList *table;
    int lines;
    ProgressTicker ticker;
    long made;
};

// NIL counts as success and leaves the pointer and length untouched, so a message without a body
// keeps its null. An item of any other kind makes the whole answer malformed.
bool item_string(const ImapResponse *r, const ImapItem *item, const char **bytes, size_t *length)
{
    if (item->kind != IMAP_ITEM_LITERAL && item->kind != IMAP_ITEM_QUOTED)
        return imap_item_is(r, item, "NIL");
    *bytes = r->base + item->start;
    *length = item->length;
    return true;
}

// A partial fetch is answered with its offset in the name, as "BODY[HEADER]<0>", so comparing
// whole names would miss it. The length is checked first because the item's bytes have no
// terminator of their own.
bool starts_with(const ImapResponse *r, const ImapItem *item, const char *prefix)
{
    const size_t n = strlen(prefix);
    return item->kind == IMAP_ITEM_ATOM && item->length >= n &&
           strncasecmp(r->base + item->start, prefix, n) == 0;
}

// The message's attributes from "* n FETCH (name value ...)". False for a malformed answer.
bool read_fetch(const ImapResponse *r, Fetched *out)
{
    if (r->count < 1 || r->items[0].kind != IMAP_ITEM_LIST)
        return false;
    const int32_t end = r->items[0].end;
    // Takes a name and its value each round and goes on from the value's end, so an item that was
    // not asked for, such as FLAGS with its list, is stepped over whole. A name without a value
    // makes the answer malformed.
    for (int32_t i = 1; i < end;) {
        const ImapItem *name = &r->items[i];
        if (name->kind != IMAP_ITEM_ATOM || i + 1 >= end)
            return false;
        const ImapItem *value = &r->items[i + 1];
        bool ok = true;
        // A UID must be above zero, while a size of zero is accepted.
        if (imap_item_is(r, name, "UID"))
            ok = (out->uid = imap_item_number(r, value)) > 0;
        else if (imap_item_is(r, name, "RFC822.SIZE"))
            ok = (out->size = imap_item_number(r, value)) >= 0;
        else if (imap_item_is(r, name, "INTERNALDATE"))
            (void)imap_item_text(r, value, out->internal_date, sizeof out->internal_date);
        else if (starts_with(r, name, "BODY[HEADER]"))
            ok = item_string(r, value, &out->header, &out->header_length);
        else if (starts_with(r, name, "BODY[TEXT]"))
            ok = item_string(r, value, &out->body, &out->body_length);
        if (!ok)
            return false;
        i = value->end;
    }
    return true;
}

// Whether the entry's viewer fields hold a Date line: else its date is the time of listing.
bool has_date_field(const MessageEntry *entry)
{
    if (entry->fields == nullptr)
        return false;
    // Looks only at the start of the text or just after a line break, so "Resent-Date:" is not
    // taken for the Date line.
    return strncmp(entry->fields, "Date:", 5) == 0 || strstr(entry->fields, "\r\nDate:") != nullptr;
}

// INTERNALDATE ("21-Dec-2026 09:40:53 +0000") read by the header date parser, which takes the
// same parts separated by blanks.
void use_internal_date(MessageEntry *entry, const char *internal_date)
{
    char date[sizeof Fetched{}.internal_date];
    copy_bounded(date, internal_date, sizeof date - 1);
    // Only the first 11 characters, the day, month and year, lose their dashes; a later one is the
    // sign of the time zone. "21-Dec-2026 09:40:53 -0500" becomes "21 Dec 2026 09:40:53 -0500".
    for (size_t i = 0; date[i] != '\0' && i < 11; i++)
        if (date[i] == '-')
            date[i] = ' ';
    // Parsed into a separate value, so a date that cannot be read leaves the entry's own date
    // alone.
    HeaderDate parsed;
    if (date[0] != '\0' && date_parse(date, strlen(date), &parsed))
        entry->date = parsed;
}

// Turns one FETCH answer into a row: the attributes are read, header and body are put together as
// a TOP reply, and mailbox_add_entry makes the entry from that text, as for a POP3 message.
int untagged_of_fetch(ImapClient *client, void *context)
{
    auto *work = static_cast<ListingWork *>(context);
    const ImapResponse *r = client->response;
    // Asked at each answer, so a long listing can be stopped midway. The error is recorded before
    // returning 0, so the link says that it was cancelled.
    if (!job_running()) {
        net_record_error(client->link, NET_ERROR_CANCELLED, nullptr);
        return 0;
    }
    if (!imap_span_is(r, r->name, "FETCH"))
        return 1;
    Fetched fetched;
    if (!read_fetch(r, &fetched))
        return 0;
    // An unsolicited FETCH (flags another client changed) carries no header: not a listing row.
    if (fetched.header == nullptr || fetched.uid <= 0)
        return 1;
    std::string text;
    bool cut = false;
    imap_top_text(fetched.header, fetched.header_length, fetched.body, fetched.body_length,
                  work->lines, &text, &cut);
    if (!mailbox_add_entry(work->table, work->account, r->number, long(fetched.size), text.data(),
                           int32_t(text.size()), cut)) {
        // Returns 1 although no row was made: the rest of the reply is still read, and the rows
        // already in the table stay.
        net_record_error(client->link, NET_ERROR_TABLE_FULL, nullptr);
        return 1;
    }
    // The new entry is the last in the table. Its UID is set here, since the text given to
    // mailbox_add_entry does not contain it.
    auto *entry = static_cast<MessageEntry *>(list_get(work->table, list_count(work->table) - 1));
    snprintf(entry->uid, sizeof entry->uid, "%lld", fetched.uid);
    if (!has_date_field(entry))
        use_internal_date(entry, fetched.internal_date);
    ticker_step(&work->ticker, ++work->made);
    return 1;
}

// Connects and signs in, asking about a certificate that was not accepted. The account is not
// const because a yes is written into it.
ImapClient *connect_account(Account *account, const Settings *settings, Pop3Link *link)
{
    link->connect_timeout_ms = settings->connect_timeout_seconds * 1000;
    link->server_timeout_ms = settings->server_timeout_seconds * 1000;
    const int port = static_cast<uint16_t>(account->port);
    NetCertificate certificate;
    Pop3ConnectOptions options = {account->security, account->trusted_fingerprint, &certificate,
                                  nullptr};
    bool preauthenticated = false;
    ImapClient *client = imap_connect_secured(account->host, port, &options, FETCH_BUFFER_SIZE,
                                              &preauthenticated, link);
    // Only a certificate failure is worth a second try, and only while the job still runs; other
    // errors stay on the link for the caller.
    if (client == nullptr && link->error.kind == NET_ERROR_CERTIFICATE && job_running()) {
        // A no replaces the certificate error with a cancellation, so the user is not told of a
        // failure they have just answered.
        if (!job_ask_trust_certificate(account->host, &certificate)) {
            net_clear_error(link);
            net_record_error(link, NET_ERROR_CANCELLED, nullptr);
            return nullptr;
        }
        // The accepted fingerprint goes into the account before the retry, which is made once
        // only: a second failure is returned as it is.
        copy_bounded(account->trusted_fingerprint, certificate.fingerprint,
                     FINGERPRINT_TEXT_SIZE - 1);
        net_clear_error(link);
        client = imap_connect_secured(account->host, port, &options, FETCH_BUFFER_SIZE,
                                      &preauthenticated, link);
    }
    // Either there is no connection to sign in on, or the server greeted it as already signed in.
    if (client == nullptr || preauthenticated)
        return client;
    const Pop3Credentials credentials = account_credentials(account);
    if (!imap_log_in(client, &credentials)) {
        imap_client_release(client);
        return nullptr;
    }
    return client;
}

} // namespace

// Builds the text a POP3 server would send for TOP: the header block, up to `lines` body lines and
// the closing dot. With two lines, the body ".a\r\nb" becomes "..a\r\nb\r\n.\r\n" after the
// header.
void imap_top_text(const char *header, size_t header_length, const char *body, size_t body_length,
                   int lines, std::string *out, bool *cut)
{
    out->assign(header != nullptr ? header : "", header != nullptr ? header_length : 0);
    size_t at = 0;
    for (int line = 0; line < lines && body != nullptr && at < body_length; line++) {
        // The search is bounded by length, as the body has no terminator. A last line without a
        // line break, as when the fetch stopped in the middle, is taken to the end and given one.
        const void *found = memmem(body + at, body_length - at, "\r\n", 2);
        const size_t end = found ? size_t(static_cast<const char *>(found) - body) : body_length;
        // A leading dot is doubled as in POP3, or a body line of a single dot would read as the
        // end of the message.
        if (body[at] == '.')
            out->push_back('.');
        out->append(body + at, end - at).append("\r\n");
        at = found ? end + 2 : body_length;
    }
    out->append(".\r\n");
    *cut = out->size() > size_t(TOP_BUFFER_SIZE - 1);
    // The text is held to one byte less than TOP_BUFFER_SIZE. A cut takes off the end, closing dot
    // included, and `cut` tells the caller so.
    if (*cut)
        out->resize(size_t(TOP_BUFFER_SIZE - 1));
}

// Connects, opens the folder read-only and lists it with a single FETCH. Null means that there was
// no usable connection. A client is returned even when opening the folder or listing failed, so
// read `outcome` as well; the client is then the caller's.
ImapClient *imap_open_and_list(Account *account, const char *folder, ItemList *table,
                               const Settings *settings, Pop3Link *link, ListingOutcome *outcome,
                               ImapFolderState *state)
{
    *outcome = ListingOutcome{};
    *state = ImapFolderState{};
    ImapClient *client = connect_account(account, settings, link);
    if (client == nullptr) {
        // Makes sure that a failure leaves a reason on the link even when connecting recorded
        // none.
        if (link->error.kind == NET_ERROR_NONE)
            net_record_error(link, NET_ERROR_CONNECT, nullptr);
        outcome->cancelled = !job_running() || link->error.kind == NET_ERROR_CANCELLED;
        return nullptr;
    }
    if (!imap_examine(client, folder, state)) {
        mailbox_describe_listing_end(link, 0, 0, false, outcome);
        outcome->cancelled = !job_running();
        return client;
    }
    const long room = LIST_MAX_ITEMS - list_count(table);
    // When the folder holds more than the table has room for, the oldest are left out: with 500
    // messages and room for 200, the range is 301 to 500.
    const long first = state->exists > room ? state->exists - room + 1 : 1;
    const int lines = settings->lines_to_show > 0 ? settings->lines_to_show : 0;
    ListingWork work{account, table, lines, {}, 0};
    bool complete = true;
    if (state->exists > 0) {
        char command[160];
        char body[48] = "";
        // Asks for bytes because IMAP cannot ask for lines: 5 lines ask for 5000 bytes, with
        // TOP_BUFFER_SIZE as the ceiling. Without body lines the item is left out altogether.
        if (lines > 0)
            snprintf(body, sizeof body, " BODY.PEEK[TEXT]<0.%d>",
                     lines * BODY_BYTES_PER_LINE < TOP_BUFFER_SIZE ? lines * BODY_BYTES_PER_LINE
                                                                   : TOP_BUFFER_SIZE);
        // PEEK keeps the messages unread, and INTERNALDATE stands in for a missing Date line.
        snprintf(command, sizeof command,
                 "FETCH %ld:%ld (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER]<0.%d>%s)", first,
                 state->exists, IMAP_HEADER_FETCH_MAX, body);
        ticker_start(&work.ticker, "Listing", state->exists - first + 1, 1);
        complete = imap_command(client, command, nullptr, size_t(TOP_BUFFER_SIZE),
                                untagged_of_fetch, &work, NET_ERROR_COMMAND_REFUSED) == IMAP_OK;
        ticker_flush(&work.ticker);
        // The listing itself went through, but older messages were left out, and the link has to
        // say so before the outcome is described.
        if (complete && first > 1)
            net_record_error(link, NET_ERROR_TABLE_FULL, nullptr);
    }
    // Counts as complete only when the command succeeded, the range began at the first message and
    // the job was not stopped.
    mailbox_describe_listing_end(link, int32_t(work.made), state->exists,
                                 complete && first == 1 && job_running(), outcome);
    outcome->cancelled = !job_running();
    return client;
}
