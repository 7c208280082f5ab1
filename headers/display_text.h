// SPDX-License-Identifier: GPL-3.0-or-later
// Display text: turns the bytes of a header value into UTF-8 text for showing.
//
// Header values are kept as the server sent them (see header_fields.h); these functions make
// them readable where they are shown. Encoded words (RFC 2047, with RFC 2231's language tag)
// are decoded, adjacent words joined, and the broken forms real mail has are accepted: words
// inside other words or quoted strings, words split inside a character, unknown or missing
// character sets. A word that cannot be read as one (no "?=" at its end, a bad encoding
// letter) is shown as it stands. Bytes from 128 up outside encoded words are read as UTF-8
// when the whole value is valid UTF-8, else as windows-1252. Every result is valid UTF-8
// without NUL bytes; no input makes a function fail.
//
// A sender and a subject are written by whoever sends the mail: display_header_text and
// display_address_text give them as visible_text (visible_text.h) does, so that no control
// character, bidirectional override or invisible format character of theirs reaches a list,
// a notification, the viewer or a terminal.
//
// The decoding is GMime's. Call display_init once at program start, on the main thread and
// before any other thread calls in here (GMime's own set-up is not thread-safe). After that
// the functions may run on several threads at once: GMime's character set, converter and
// utility functions are thread-safe, and every GMime object a call uses (parser options,
// streams, parsed messages and address lists) is made by that call and freed before it
// returns. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Sets up GMime. Call once before any other display_ or mime_ function; later calls do nothing.
void display_init();

// `length` bytes read as UTF-8 when they are valid UTF-8, else as windows-1252 (the five
// bytes that code page leaves unassigned become the C1 controls of the same number). A NUL
// byte becomes U+FFFD.
[[nodiscard]] std::string display_raw_text(const char *bytes, size_t length);

// Whether iconv can convert from `charset` (a MIME name; GMime's aliases apply). A name it
// does not know must be read with display_raw_text: GMime would read it in the locale's
// character set, which differs between the desktop and cron.
[[nodiscard]] bool display_charset_known(const char *charset);

// An unstructured header value (Subject, or any field shown as text) decoded for display:
// encoded words decoded, raw 8-bit bytes as display_raw_text reads them, then made visible
// text (visible_text.h); line breaks become blanks. Null gives "".
[[nodiscard]] std::string display_header_text(const char *value, size_t length);

// An address field (From, To) decoded for display: each address as its decoded display name
// followed by the address in angle brackets ("Jörg Müller <joerg@example.de>"), or the address
// alone when it has no name or the name is the address; several are joined with ", ", a group
// shows as "name: members;".
// A value that holds no readable address is shown as display_header_text gives it. Visible
// text, as display_header_text's.
[[nodiscard]] std::string display_address_text(const char *value, size_t length);

// The moment a Date value names, in seconds since 1970-01-01 00:00 UTC, its time zone applied.
// False when GMime cannot read it as a date (`*seconds` untouched).
[[nodiscard]] bool display_date_moment(const char *value, size_t length, int64_t *seconds);

// The moment a Date value names in ISO 8601, to the second: *sender in the offset the sender
// wrote ("2026-12-14T09:30:00+01:00"), *local in this computer's time zone. False when GMime
// cannot read it as a date (both untouched).
[[nodiscard]] bool display_date_iso(const char *value, size_t length, std::string *sender,
                                    std::string *local);
