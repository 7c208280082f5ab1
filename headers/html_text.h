// SPDX-License-Identifier: GPL-3.0-or-later
// HTML as plain text: the readable words of an HTML part, for a viewer that shows plain text.
//
// Tags are dropped; the elements that end a line or a block (br, p, div, li, tr, headings,
// blockquote, table, hr) end a line; runs of blanks and line breaks inside the text become one
// blank, as a browser shows them; at most one empty line stands between blocks. The content of
// head, script, style and title and of comments is dropped. Character references (named ones
// of common use, decimal and hexadecimal) become their characters; an unknown one stays as it
// stands. The input is UTF-8 and so is the result. A text cut inside a tag or a comment ends
// there. No Qt here.
#pragma once

#include <cstddef>
#include <string>

[[nodiscard]] std::string html_to_text(const char *html, size_t length);
