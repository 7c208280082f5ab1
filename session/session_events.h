// SPDX-License-Identifier: GPL-3.0-or-later
// What a mailbox operation tells the one who runs it, and what it asks: the stage texts, the
// count done, rows added to the table, whether to go on, and whether to trust a certificate.
//
// The caller implements SessionEvents and installs it on the thread that runs the operation
// for the operation's length (session_set_events); the operation reaches it through the job_
// functions below. With nothing installed the operation runs unattended: it goes on until it
// ends, tells nothing and trusts no certificate it could not verify. The operation itself never
// opens a window: what failed comes back as data (the link's error, the listing's outcome).
// No Qt here.
#pragma once

#include <cstddef>
#include <cstdio>

struct NetCertificate;
struct Pop3Link;

// Room for a formatted caption or status text, terminator included (255 characters).
constexpr int JOB_TEXT_SIZE = 256;

class SessionEvents
{
  public:
    virtual ~SessionEvents() = default;

    // Whether the operation is to go on (false once the user cancelled). Asked from the
    // operation's thread; may change on any other.
    [[nodiscard]] virtual bool running() const = 0;
    // The operation's caption, its stage text and its command text (each a complete text, at
    // most JOB_TEXT_SIZE - 1 bytes; the command text byte for byte, possibly empty).
    virtual void title(const char *text) = 0;
    virtual void status(const char *text) = 0;
    // The caller's wording of the printf format of a caption or stage text, with the same
    // conversions in the same order, copied into `out` (`size` bytes): the text is formatted
    // from it, so that names and numbers stand in a translated text. By default the format.
    virtual void wording(const char *format, char *out, size_t size)
    {
        snprintf(out, size, "%s", format);
    }
    virtual void detail(const char *text) = 0;
    // `done` of `total` units of `verb` ("Listing", "Deleting") are finished.
    virtual void progress(const char *verb, long done, long total) = 0;
    // The listing appended entries to its table. The operation waits until this returns, so
    // the caller may read the table here and nowhere else while the operation runs.
    virtual void rows_arrived() = 0;
    // The certificate of `host` failed verification: true when the user trusts it for the
    // account. The operation waits for the answer.
    [[nodiscard]] virtual bool trust_certificate(const char *host,
                                                 const NetCertificate *certificate) = 0;
};

// Installs `events` for the operations of the calling thread (null: none) and returns the one
// it replaces.
SessionEvents *session_set_events(SessionEvents *events);

// Whether the calling thread's operation is to go on: true with no events installed.
[[nodiscard]] bool job_running();

// Formats the caption (at most 255 characters). Nothing with no events installed.
void job_set_title(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Formats the stage text (at most 255 characters). Nothing with no events installed.
void job_set_status(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Passes `text` on as the command text byte for byte; it is never read as a format. A null
// text empties it.
void job_set_detail(const char *text);

// `done` of `total` are finished. From then on the stage text stays while commands are sent
// (only the command text follows them) until the events are replaced.
void job_set_progress(const char *verb, long done, long total);

// Tells the events that entries were appended to the table.
void job_rows_arrived();

// The progress callback of every operation's Pop3Link: turns the link's stage into the texts
// (resolving, connecting, connected, sending; other stages change nothing). Returns 1.
int job_progress(Pop3Link *link);

// Asks the events whether to trust `certificate`, refused for `host`: 1 when the user chose to
// trust it for the account, 0 otherwise (always 0 with no events installed).
[[nodiscard]] int job_ask_trust_certificate(const char *host, const NetCertificate *certificate);
