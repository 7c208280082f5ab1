#include "jobs/mailbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/texts.h"
#include "jobs/error_box.h"
#include "jobs/job_control.h"
#include "jobs/message_entry.h"
#include "jobs/top_reply.h"
#include "net/pop3_link.h"
#include "net/transport.h"
#include "pop3/pop3.h"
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

int mailbox_open_and_list(const Account *account, ItemList *table, const Settings *settings,
                          Pop3Link *link)
{
    const int socket =
        pop3_open(account->host, account->port, account->user_name, account->password, link);
    if (socket == -1) {
        if (link->error.kind == NET_ERROR_NONE)
            net_record_error(link, NET_ERROR_CONNECT, nullptr);
        if (job_running())
            (void)error_box_show(account, &link->error, nullptr, MB_OK);
        return -1;
    }
    auto *buffer = static_cast<char *>(alloc_or_exit(TOP_BUFFER_SIZE));
    long count = 0;
    long total_size = 0;
    bool ok = pop3_stat(socket, &count, &total_size, link) != 0;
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
        auto *entry = static_cast<MessageEntry *>(alloc_or_exit(sizeof(MessageEntry)));
        *entry = MessageEntry{};
        entry->tag = account->tag;
        entry->number = static_cast<int32_t>(n);
        entry->size = static_cast<int32_t>(size);
        entry->header_cut = top == TOP_CUT;
        entry_fill_from_headers(entry, buffer, top_text_length(buffer, top));
        if (list_append(table, entry) == -1) {
            entry_free_hook(entry);
            net_record_error(link, NET_ERROR_TABLE_FULL, nullptr);
            break;
        }
    }
    free(buffer);
    if (job_running())
        report_listing_failure(account, link, list_count(table), count, ok && n > count);
    return socket;
}

int32_t mailbox_delete_marked(int socket, ItemList *table, Pop3Link *link)
{
    int32_t deleted = 0;
    int32_t i = 0;
    NetError refusal{}; // the first refused DELE, with the server's words
    while (job_running() && i < list_count(table)) {
        job_pump_pending();
        auto *entry = static_cast<MessageEntry *>(list_get(table, i));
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
    if (link->error.kind == NET_ERROR_NONE && refusal.kind != NET_ERROR_NONE)
        link->error = refusal;
    return deleted;
}

int mailbox_close(int socket, Pop3Link *link)
{
    int quit = pop3_quit(socket, link);
    net_close(socket);
    return quit;
}
