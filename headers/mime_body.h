// SPDX-License-Identifier: GPL-3.0-or-later
// MIME body: the readable text of the first lines of a message.
//
// A TOP reply brings the header block and the first lines of the body. This module undoes
// the reply's dot-stuffing and drops its closing "." line, parses the MIME structure of what
// came (GMime), picks the first text/plain part that is not an attachment, else the first
// text/html part shown as plain text (html_text.h), undoes quoted-printable and base64 and
// converts the part's character set to UTF-8. A message cut anywhere, inside a MIME part, a
// base64 line or a multibyte character included, shows as far as it came. A part without a
// character set, in one that is unknown, or whose bytes its character set cannot read (UTF-8
// labelled gb2312 is common), is read as display_raw_text reads bytes; a part labelled
// us-ascii or iso-8859-1 is read as windows-1252, as mail programs write it. Call
// display_init (display_text.h) first; what it says about threads holds here too. No Qt.
#pragma once

#include <cstddef>
#include <string>

enum MimeBodyState {
    MIME_BODY_NO_LINES = 0, // the reply held no body line (the listing fetched none)
    MIME_BODY_NO_TEXT = 1,  // lines came, but no text part begins in them
    MIME_BODY_TEXT = 2,     // the text of a part is there
};

// The body lines of a TOP reply text (`length` bytes from just past the header block; null
// for none) without the reply's framing: a line that begins with "." loses that dot, and the
// first line that is a lone "." ends the text. Line ends stay as they came.
[[nodiscard]] std::string mime_unstuff_body(const char *reply_body, size_t length);

// Fills `*out` with the readable text of a message: `fields` (`fields_length` bytes) are header
// lines that describe the body (at least Content-Type and Content-Transfer-Encoding where the
// message has them; the whole header block will do), `reply_body` the reply text after the
// header block as mime_unstuff_body takes it. The text has LF line ends and no line breaks at
// its end; after it, each part within the fetched lines that carries a file name (RFC 2231
// names decoded) is listed on a line "[Attachment: name]". Returns what was found.
[[nodiscard]] MimeBodyState mime_readable_body(const char *fields, size_t fields_length,
                                               const char *reply_body, size_t body_length,
                                               std::string *out);
