#include "net/pop3_link.h"

void net_report_stage(Pop3Link *link, int stage, const char *text)
{
    link->text = text;
    link->stage = stage;
    if (link->on_progress)
        link->on_progress(link);
}
