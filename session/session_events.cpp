// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/session_events.h"

#include <cstdarg>
#include <cstdio>

#include "net/pop3_link.h"

namespace {

// Carries an operation's reports and questions to the SessionEvents object installed on its
// thread. The pointer and the count flag are both thread-local, so operations on different threads
// do not see each other's events. session_set_events comes first; without it reports are dropped
// and questions get a fixed answer.
thread_local SessionEvents *Events = nullptr;
// A count is shown as the stage text: the sending stage leaves it in place.
thread_local bool CountShown = false;

// A printf-style text in the caller's wording, cut to JOB_TEXT_SIZE - 1 bytes.
void format_text(char (&text)[JOB_TEXT_SIZE], const char *format, va_list args)
{
    // The wording is fetched first and the arguments formatted into it afterwards, so it must keep
    // the conversions of the original format. Events is used unchecked here: callers test it for
    // null.
    char wording[JOB_TEXT_SIZE];
    Events->wording(format, wording, sizeof wording);
    if (vsnprintf(text, sizeof text, wording, args) < 0)
        text[0] = '\0';
}

} // namespace

SessionEvents *session_set_events(SessionEvents *events)
{
    // Returning the previous pointer lets a caller put it back afterwards; the count flag is not
    // restored but starts again at false.
    SessionEvents *before = Events;
    Events = events;
    CountShown = false;
    return before;
}

bool job_running()
{
    return Events == nullptr || Events->running();
}

void job_set_title(const char *format, ...)
{
    if (Events == nullptr)
        return;
    char text[JOB_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    format_text(text, format, args);
    va_end(args);
    Events->title(text);
}

void job_set_status(const char *format, ...)
{
    if (Events == nullptr)
        return;
    char text[JOB_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    format_text(text, format, args);
    va_end(args);
    Events->status(text);
}

void job_set_detail(const char *text)
{
    if (Events != nullptr)
        Events->detail(text != nullptr ? text : "");
}

void job_set_progress(const char *verb, long done, long total)
{
    if (Events == nullptr)
        return;
    // From here job_progress leaves the stage text alone while sending, so the count is not
    // overwritten by each command.
    CountShown = true;
    Events->progress(verb, done, total);
}

void job_rows_arrived()
{
    if (Events != nullptr)
        Events->rows_arrived();
}

int job_progress(Pop3Link *link)
{
    switch (link->stage) {
    case STAGE_RESOLVING:
        job_set_status("Resolving name '%s'", link->text);
        break;
    case STAGE_CONNECTING:
        job_set_status("Connecting");
        break;
    case STAGE_CONNECTED:
        job_set_status("Connected to '%s' port %d", link->text, static_cast<int>(link->port));
        break;
    case STAGE_SENDING:
        if (!CountShown)
            job_set_status("Sending resquest");
        job_set_detail(link->text);
        break;
    default:
        break;
    }
    return 1;
}

int job_ask_trust_certificate(const char *host, const NetCertificate *certificate)
{
    // The null test comes first, so with nobody to ask the certificate is refused.
    return Events != nullptr && Events->trust_certificate(host, certificate) ? 1 : 0;
}
