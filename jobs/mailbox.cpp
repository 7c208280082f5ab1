#include "jobs/mailbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/texts.h"
#include "jobs/error_box.h"
#include "jobs/job_control.h"
#include "jobs/mailbox_pipelined.h"
#include "jobs/mailbox_rows.h"
#include "jobs/mailbox_uids.h"
#include "jobs/message_entry.h"
#include "jobs/top_reply.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "pop3/pop3_login.h"
#include "pop3/pop3_pipeline.h"
#include "pop3/text_helpers.h"
#include "settings/settings.h"
#include "win/message_box.h"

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
    if (!job_ask_trust_certificate(account->host, &certificate))
        return -1;
    copy_bounded(account->trusted_fingerprint, certificate.fingerprint, FINGERPRINT_TEXT_SIZE - 1);
    net_clear_error(link);
    return pop3_connect_probed(account->host, port, &options, capabilities, link);
}

// Tells the user why a listing ended before its last message, or why it could not start.
void report_listing_failure(const Account *account, const Pop3Link *link, int32_t listed,
                            long count, bool complete)
{
    if (complete || link->error.kind == NET_ERROR_NONE)
        return;
    char headline[160];
    if (link->error.kind == NET_ERROR_TABLE_FULL)
        snprintf(headline, sizeof headline,
                 "Only the first %ld of %ld messages are listed: the list holds no more.",
                 static_cast<long>(listed), count);
    else if (count == 0 && listed == 0)
        snprintf(headline, sizeof headline, "The mailbox could not be listed.");
    else if (link->error.kind == NET_ERROR_CLOSED)
        snprintf(headline, sizeof headline, "Connection lost after %ld of %ld messages.",
                 static_cast<long>(listed), count);
    else
        snprintf(headline, sizeof headline, "The listing stopped after %ld of %ld messages.",
                 static_cast<long>(listed), count);
    (void)error_box_show(account, &link->error, headline, MB_OK);
}

} // namespace

int mailbox_open_and_list(Account *account, ItemList *table, const Settings *settings,
                          Pop3Link *link)
{
    Pop3Capabilities capabilities;
    int socket = open_account(account, settings, &capabilities, link);
    const bool pipelined = socket != -1 && capabilities.pipelining && account->pipelining;
    long count = 0;
    if (socket != -1 &&
        !(pipelined ? mailbox_list_pipelined(socket, account, table, settings,
                                             capabilities.uidl != 0, &count, link)
                    : pop3_login(socket, account->user_name, account->password, link))) {
        net_close(socket);
        socket = -1;
    }
    if (socket == -1) {
        if (link->error.kind == NET_ERROR_NONE)
            net_record_error(link, NET_ERROR_CONNECT, nullptr);
        if (job_running())
            (void)error_box_show(account, &link->error, nullptr, MB_OK);
        return -1;
    }
    if (pipelined) {
        if (job_running())
            report_listing_failure(account, link, list_count(table), count,
                                   link->error.kind == NET_ERROR_NONE);
        return socket;
    }
    auto *buffer = static_cast<char *>(alloc_or_exit(TOP_BUFFER_SIZE));
    long total_size = 0;
    bool ok = pop3_stat(socket, &count, &total_size, link) != 0;
    MailboxUids uids;
    if (ok && capabilities.uidl)
        ok = mailbox_ask_uids(socket, count, link, &uids) != 0;
    ProgressTicker ticker;
    if (ok)
        ticker_start(&ticker, "Listing", count, 1);
    long n = 1;
    for (; job_running() && ok && n <= count; n++) {
        job_pump_pending();
        if (list_count(table) >= LIST_MAX_ITEMS) {
            // Nothing more can be kept: asking the server for the rest would only cost time.
            net_record_error(link, NET_ERROR_TABLE_FULL, nullptr);
            break;
        }
        long size = 0;
        ok = pop3_list(socket, n, &size, link) != 0;
        TopResult top = TOP_FAILED;
        if (ok)
            top = mailbox_top(socket, static_cast<int32_t>(n), settings->lines_to_show, link,
                              buffer, TOP_BUFFER_SIZE);
        ok = top != TOP_FAILED;
        if (!ok)
            break;
        if (!mailbox_add_entry(table, account, n, size, buffer, top_text_length(buffer, top),
                               top == TOP_CUT)) {
            net_record_error(link, NET_ERROR_TABLE_FULL, nullptr);
            break;
        }
        ticker_step(&ticker, n);
    }
    if (count > 0)
        ticker_flush(&ticker);
    (void)mailbox_fill_uids(table, &uids);
    free(buffer);
    if (job_running())
        report_listing_failure(account, link, list_count(table), count, ok && n > count);
    return socket;
}

int32_t mailbox_delete_marked(int socket, ItemList *table, Pop3Link *link)
{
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
        job_pump_pending();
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
    pop3_pipeline_forget(socket);
    int quit = pop3_quit(socket, link);
    net_close(socket);
    return quit;
}
