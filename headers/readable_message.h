// SPDX-License-Identifier: GPL-3.0-or-later
// Readable message: the decoded From, To, Date and Subject of a listed message and the readable
// text of its first lines, as one UTF-8 text for a viewer or a terminal.
//
// The inputs are the texts the message table keeps, as the server sent them (each may be
// null): the From and Subject values, the header lines that describe the body (To, Date,
// Content-Type, Content-Transfer-Encoding) and the TOP reply's text after the header block.
// Call display_init first (display_text.h). No Qt here.
#pragma once

#include <string>

#include "headers/mime_body.h"

// The heading lines "From: ", "To: ", "Date: " and "Subject: " for the fields the message has
// (From and To as display_address_text shows them, the others as display_header_text), an
// empty line, then the body's readable text as mime_readable_body gives it. The text has LF line
// ends; when the body gives no text it ends after the empty line. `*state` tells what the body
// gave, so that the caller can say why no text follows.
[[nodiscard]] std::string readable_message(const char *from, const char *subject,
                                           const char *fields, const char *reply_body,
                                           MimeBodyState *state);
