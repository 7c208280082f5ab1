// SPDX-License-Identifier: GPL-3.0-or-later
// Visible text: what is left of a foreign text (a sender, a subject, a server's words) once
// nothing in it can act on the place that shows it.
//
// A terminal obeys control characters (ESC starts a command, BEL rings, OSC 8 makes links);
// a bidirectional override or isolate turns the order of what follows it around, so that
// "invoice\u202Efdp.exe" reads "invoiceexe.pdf"; zero-width format characters hide what a
// text holds. Each of these becomes U+FFFD, where it stands, so the reader sees that something
// was there and the rest keeps its order. Line breaks become blanks: the text is one line. A
// tab stays (a subject may hold one; a place that aligns columns makes it a blank). The joiners
// U+200C and U+200D stay: scripts and emoji need them. No Qt here.
#pragma once

#include <cstdint>
#include <string>

// Whether code point `c` is made U+FFFD (true) or a blank, or kept: see visible_text.
enum VisibleKind { VISIBLE_KEEP, VISIBLE_BLANK, VISIBLE_REPLACE };
[[nodiscard]] VisibleKind visible_kind(uint32_t c);

// `text` read as UTF-8, with every C0 control, DEL, C1 control, bidirectional embedding,
// override, isolate and mark, and invisible format character as U+FFFD (TAB stays); CR, LF
// and the line and paragraph separators as blanks; and bytes that are not UTF-8 as U+FFFD each. The
// result is valid UTF-8 and never longer than three times `text`.
[[nodiscard]] std::string visible_text(const std::string &text);
