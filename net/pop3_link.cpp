#include "net/pop3_link.h"

#include <cstdio>
#include <cstring>

void net_report_stage(Pop3Link *link, int stage, const char *text)
{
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

void net_clear_error(Pop3Link *link)
{
    memset(&link->error, 0, sizeof link->error);
}
