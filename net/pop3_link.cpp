// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/pop3_link.h"

#include <cstdio>
#include <cstring>

void net_report_stage(Pop3Link *link, int stage, const char *text)
{
    // Both fields are set before the callback, which gets only the link and reads them from there.
    link->text = text;
    link->stage = stage;
    if (link->on_progress)
        link->on_progress(link);
}

void net_record_error(Pop3Link *link, int kind, const char *detail)
{
    if (link->error.kind != NET_ERROR_NONE)
        return;
    link->error.kind = kind;
    snprintf(link->error.detail, sizeof link->error.detail, "%s", detail ? detail : "");
}

namespace {

// Copies `text` up to its first CR or LF into `area`.
void copy_line(char (&area)[NET_ERROR_TEXT_SIZE], const char *text)
{
    // Stops at the terminator too when there is no line end; "PASS xxxx" followed by CR LF gives
    // 9.
    size_t length = strcspn(text, "\r\n");
    if (length > sizeof area - 1)
        length = sizeof area - 1;
    memcpy(area, text, length);
    area[length] = '\0';
}

} // namespace

void net_note_command(Pop3Link *link, const char *shown)
{
    // Once a failure is recorded the command stays the one that led to it, even if QUIT is sent
    // afterwards.
    if (link->error.kind == NET_ERROR_NONE)
        copy_line(link->error.command, shown ? shown : "");
}

void net_note_reply(Pop3Link *link, const char *line)
{
    if (link->error.kind == NET_ERROR_NONE)
        copy_line(link->error.reply, line ? line : "");
}

void net_clear_error(Pop3Link *link)
{
    // All zero means NET_ERROR_NONE, so the link takes notes and failures again.
    memset(&link->error, 0, sizeof link->error);
}
