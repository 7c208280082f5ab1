// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/mailbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/alloc.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_capa.h"
#include "pop3/pop3_login.h"
#include "pop3/pop3_pipeline.h"
#include "session/account_sign_in.h"
#include "session/error_text.h"
#include "session/imap_mailbox.h"
#include "session/mailbox_pipelined.h"
#include "session/mailbox_rows.h"
#include "session/mailbox_uids.h"
#include "session/message_entry.h"
#include "session/session_events.h"
#include "session/top_reply.h"
#include "settings/settings.h"

namespace {

// The length of the reply text that mailbox_top left in `buffer`. The text may hold NUL bytes
// (a server can send them), so it is measured to its terminator, not with strlen, or a NUL in
// one field would hide every field after it.
int32_t top_text_length(const char *buffer, TopResult result)
{
    if (result == TOP_CUT)
        return TOP_BUFFER_SIZE - 1;
    if (memcmp(buffer, ".\r\n", 3) == 0)
        return 3;
    return static_cast<int32_t>(find_after(buffer, TOP_BUFFER_SIZE - 1, "\r\n.\r\n", 5));
}

// Opens the account's connection as its security setting says and asks what the server
// offers, stopping before the log-in. A certificate that fails verification is shown to the
// user; when the user trusts it, its fingerprint is kept on the account and the connection is
// made once more, accepting that certificate.
int open_account(Account *account, const Settings *settings, Pop3Capabilities *capabilities,
                 Pop3Link *link)
{
    link->connect_timeout_ms = settings->connect_timeout_seconds * 1000;
    link->server_timeout_ms = settings->server_timeout_seconds * 1000;
    // The stored port is 16 bits, to be read as unsigned (995 and ports above 32767 alike).
    const int port = static_cast<uint16_t>(account->port);
    NetCertificate certificate;
    Pop3ConnectOptions options = {account->security, account->trusted_fingerprint, &certificate,
                                  nullptr};
    int socket = pop3_connect_probed(account->host, port, &options, capabilities, link);
    if (socket != -1 || link->error.kind != NET_ERROR_CERTIFICATE || !job_running())
        return socket;
    if (!job_ask_trust_certificate(account->host, &certificate)) {
        // Declining is the user's choice, as a cancel is: nothing more to tell.
        net_clear_error(link);
        net_record_error(link, NET_ERROR_CANCELLED, nullptr);
        return -1;
    }
    copy_bounded(account->trusted_fingerprint, certificate.fingerprint, FINGERPRINT_TEXT_SIZE - 1);
    net_clear_error(link);
    return pop3_connect_probed(account->host, port, &options, capabilities, link);
}

} // namespace

void mailbox_describe_listing_end(const Pop3Link *link, int32_t listed, long count, bool complete,
                                  ListingOutcome *outcome)
{
    outcome->count = count;
    outcome->listed = listed;
    outcome->complete = complete;
    outcome->headline[0] = '\0';
    if (complete || link->error.kind == NET_ERROR_NONE)
        return;
    char *headline = outcome->headline;
    const size_t size = sizeof outcome->headline;
    if (link->error.kind == NET_ERROR_TABLE_FULL)
        snprintf(headline, size,
                 "The newest %ld of %ld messages are listed: the %ld oldest are not shown.",
                 static_cast<long>(listed), count, count - static_cast<long>(listed));
    else if (count == 0 && listed == 0)
        snprintf(headline, size, "The mailbox could not be listed.");
    else if (link->error.kind == NET_ERROR_CLOSED)
        snprintf(headline, size, "Connection lost after %ld of %ld messages.",
                 static_cast<long>(listed), count);
    else
        snprintf(headline, size, "The listing stopped after %ld of %ld messages.",
                 static_cast<long>(listed), count);
}

namespace {

// The log-in of mailbox_open_and_log_in; `*opened` follows the socket while it is open.
int log_in(Account *account, const Settings *settings, Pop3Capabilities *capabilities, long *count,
           Pop3Link *link, ListingOutcome *outcome, int *opened)
{
    *count = 0;
    *opened = -1;
    // The password command runs before the connection opens: a passphrase prompt may take
    // longer than the server waits.
    auto *sign_in = static_cast<AccountSignIn *>(alloc_or_exit(sizeof(AccountSignIn)));
    int socket = account_sign_in_begin(account, sign_in, link)
                     ? open_account(account, settings, capabilities, link)
                     : -1;
    *opened = socket;
    const bool pipelined = socket != -1 && capabilities->pipelining && account->pipelining;
    int stat_ok = 0;
    if (socket != -1 &&
        !(pipelined ? mailbox_log_in_pipelined(socket, &sign_in->credentials, capabilities,
                                               &stat_ok, count, link)
                    : pop3_sign_in(socket, &sign_in->credentials, capabilities, link))) {
        net_close(socket);
        socket = -1;
        *opened = -1;
    }
    account_sign_in_end(sign_in);
    free(sign_in);
    if (socket == -1) {
        if (link->error.kind == NET_ERROR_NONE)
            net_record_error(link, NET_ERROR_CONNECT, nullptr);
        outcome->cancelled = !job_running() || link->error.kind == NET_ERROR_CANCELLED;
        return -1;
    }
    long total_size = 0;
    if (!pipelined)
        stat_ok = pop3_stat(socket, count, &total_size, link);
    if (!stat_ok)
        *count = 0;
    mailbox_describe_listing_end(link, 0, *count, stat_ok != 0, outcome);
    outcome->cancelled = !job_running();
    return socket;
}

// One command at a time: LIST and TOP for each message of `pick`, after UIDL when asked. True
// when every message was listed.
bool list_one_at_a_time(int socket, const Account *account, ItemList *table,
                        const MessagePick *pick, Pop3Link *link)
{
    MailboxUids uids;
    // The pick ascends: the ids below its first number are not needed.
    const long first = pick->size > 0 ? mailbox_pick_number(pick, 0) : 1;
    bool ok = !pick->ask_uids || mailbox_ask_uids(socket, pick->count, first, link, &uids) != 0;
    // Released however the listing ends (memory running out throws; see base/alloc.h).
    const std::unique_ptr<char, void (*)(void *)> kept(
        static_cast<char *>(alloc_or_exit(TOP_BUFFER_SIZE)), free);
    char *buffer = kept.get();
    ProgressTicker ticker;
    const bool started = ok;
    if (started)
        ticker_start(&ticker, "Listing", pick->size, 1);
    long i = 0;
    for (; job_running() && ok && i < pick->size; i++) {
        const long n = mailbox_pick_number(pick, i);
        long size = 0;
        ok = !pick->sizes || pop3_list(socket, n, &size, link) != 0;
        TopResult top = TOP_FAILED;
        if (ok)
            top = mailbox_top(socket, static_cast<int32_t>(n), pick->lines, link, buffer,
                              TOP_BUFFER_SIZE);
        ok = top != TOP_FAILED;
        if (!ok)
            break;
        if (!mailbox_add_entry(table, account, n, size, buffer, top_text_length(buffer, top),
                               top == TOP_CUT)) {
            net_record_error(link, NET_ERROR_TABLE_FULL, nullptr);
            ok = false;
            break;
        }
        ticker_step(&ticker, i + 1);
    }
    if (started && pick->size > 0)
        ticker_flush(&ticker);
    (void)mailbox_fill_uids(table, &uids);
    return ok && i == pick->size;
}

// mailbox_list_picked's work; memory running out throws through it.
int32_t list_picked(int socket, const Account *account, ItemList *table, const MessagePick *pick,
                    Pop3Link *link, ListingOutcome *outcome)
{
    const int32_t before = list_count(table);
    // The newest messages are the ones a full table keeps.
    MessagePick kept = *pick;
    const long room = list_limit(table) - before;
    if (kept.size > room) {
        const long left_out = kept.size - (room > 0 ? room : 0);
        if (kept.numbers != nullptr)
            kept.numbers += left_out;
        else
            kept.first += left_out;
        kept.size -= left_out;
    }
    const bool complete = pop3_pipeline_allowed(socket)
                              ? mailbox_list_pipelined(socket, account, table, &kept, link) != 0
                              : list_one_at_a_time(socket, account, table, &kept, link);
    if (complete && job_running() && kept.size < pick->size)
        net_record_error(link, NET_ERROR_TABLE_FULL, nullptr);
    const int32_t made = list_count(table) - before;
    mailbox_describe_listing_end(link, made, pick->size, complete && kept.size == pick->size,
                                 outcome);
    outcome->cancelled = !job_running();
    return made;
}

// mailbox_open_and_list's work; `*opened` follows the socket while it is open.
int open_and_list(Account *account, ItemList *table, const Settings *settings, Pop3Link *link,
                  ListingOutcome *outcome, int *opened)
{
    Pop3Capabilities capabilities;
    long count = 0;
    const int socket = log_in(account, settings, &capabilities, &count, link, outcome, opened);
    if (socket == -1 || !outcome->complete)
        return socket;
    const MessagePick every{
        1, count, nullptr, count, true, capabilities.uidl != 0, settings->lines_to_show};
    const int32_t before = list_count(table);
    (void)list_picked(socket, account, table, &every, link, outcome);
    // Counted against the whole mailbox: how many it holds and how many were left out.
    mailbox_describe_listing_end(link, list_count(table) - before, count, outcome->complete,
                                 outcome);
    outcome->cancelled = !job_running();
    return socket;
}

} // namespace

long mailbox_pick_number(const MessagePick *pick, long i)
{
    return pick->numbers != nullptr ? pick->numbers[i] : pick->first + i;
}

int mailbox_open_and_log_in(Account *account, const Settings *settings,
                            Pop3Capabilities *capabilities, long *count, Pop3Link *link,
                            ListingOutcome *outcome)
{
    *outcome = ListingOutcome{};
    int opened = -1;
    try {
        return log_in(account, settings, capabilities, count, link, outcome, &opened);
    } catch (const std::bad_alloc &) {
        if (opened != -1) {
            pop3_pipeline_forget(opened);
            net_close(opened);
        }
        net_clear_error(link);
        net_record_error(link, NET_ERROR_NO_MEMORY, nullptr);
        *outcome = ListingOutcome{};
        return -1;
    }
}

int mailbox_open_and_list(Account *account, ItemList *table, const Settings *settings,
                          Pop3Link *link, ListingOutcome *outcome)
{
    ListingOutcome unused;
    if (outcome == nullptr)
        outcome = &unused;
    *outcome = ListingOutcome{};
    int opened = -1;
    try {
        if (account->protocol == PROTOCOL_IMAP)
            return imap_mailbox_open_and_list(account, table, settings, link, outcome);
        return open_and_list(account, table, settings, link, outcome, &opened);
    } catch (const std::bad_alloc &) {
        // Out of memory (on a thread that asked to hear of it): the listing ends, and what it
        // holds goes back at once, so that the program can go on.
        if (opened != -1) {
            pop3_pipeline_forget(opened);
            net_close(opened);
        }
        list_clear(table);
        net_clear_error(link);
        net_record_error(link, NET_ERROR_NO_MEMORY, nullptr);
        *outcome = ListingOutcome{};
        return -1;
    }
}

int32_t mailbox_list_picked(int socket, const Account *account, ItemList *table,
                            const MessagePick *pick, Pop3Link *link, ListingOutcome *outcome)
{
    try {
        return list_picked(socket, account, table, pick, link, outcome);
    } catch (const std::bad_alloc &) {
        // As mailbox_open_and_list: what the listing holds goes back at once.
        list_clear(table);
        net_clear_error(link);
        net_record_error(link, NET_ERROR_NO_MEMORY, nullptr);
        *outcome = ListingOutcome{};
        return 0;
    }
}

bool mailbox_listing_failure(const Account *account, int socket, const Pop3Link *link,
                             const ListingOutcome *outcome, ErrorBoxText *out)
{
    const NetError &error = link->error;
    if (outcome->cancelled || error.kind == NET_ERROR_NONE || error.kind == NET_ERROR_CANCELLED)
        return false;
    if (socket != -1 && outcome->complete)
        return false;
    error_box_format(account, &error, outcome->headline[0] ? outcome->headline : nullptr, out);
    return true;
}

int32_t mailbox_delete_marked(int socket, ItemList *table, Pop3Link *link)
{
    if (imap_mailbox_owns(socket))
        return imap_mailbox_delete_marked(socket, table, link);
    if (!pop3_pipeline_settle(socket, link))
        return 0;
    if (pop3_pipeline_allowed(socket))
        return mailbox_delete_pipelined(socket, table, link);
    ProgressTicker ticker;
    ticker_start(&ticker, "Deleting", count_marked(table), 0);
    int32_t tried = 0;
    int32_t deleted = 0;
    int32_t i = 0;
    NetError refusal{}; // the first refused DELE, with the server's words
    while (job_running() && i < list_count(table)) {
        auto *entry = static_cast<MessageEntry *>(list_get(table, i));
        if (entry->mark == 1)
            ticker_step(&ticker, ++tried);
        if (entry->mark == 1 && pop3_dele(socket, entry->number, link)) {
            entry->mark = 2;
            deleted++;
            (void)list_remove(table, i);
            entry_free_hook(entry);
            continue;
        }
        if (entry->mark == 1) {
            // A refused DELE leaves its entry marked and the next is tried; any other failure
            // means the connection is gone, and the rest would fail the same way.
            if (link->error.kind != NET_ERROR_COMMAND_REFUSED)
                break;
            if (refusal.kind == NET_ERROR_NONE)
                refusal = link->error;
            net_clear_error(link);
        }
        i++;
    }
    ticker_flush(&ticker);
    if (link->error.kind == NET_ERROR_NONE && refusal.kind != NET_ERROR_NONE)
        link->error = refusal;
    return deleted;
}

int mailbox_close(int socket, Pop3Link *link)
{
    if (imap_mailbox_owns(socket))
        return imap_mailbox_close(socket, link, true);
    pop3_pipeline_forget(socket);
    int quit = pop3_quit(socket, link);
    net_close(socket);
    return quit;
}

void mailbox_leave(int socket, Pop3Link *link)
{
    if (imap_mailbox_owns(socket)) {
        (void)imap_mailbox_close(socket, link, false);
        return;
    }
    pop3_pipeline_forget(socket);
    (void)pop3_send_command(socket, link, "QUIT\r\n");
    net_close(socket);
}
