// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile mail: senders and subjects written to act on whatever shows them (markup, an image
// naming /dev/zero, terminal controls, OSC 8 links, C1 controls, bytes that are not UTF-8,
// bidirectional overrides, NUL, a lone "&"), each with the text it must show as. The window,
// tray and varnok-list tests serve the same table and check where each lands. Plain C++ (no
// Qt, no GoogleTest).
#pragma once

#include <string>
#include <vector>

struct HostileMail
{
    const char *name;
    std::string from;    // the From value as the sender wrote it
    std::string subject; // the Subject value as the sender wrote it
    std::string date;    // the Date value as the sender wrote it
    std::string from_shown;
    std::string subject_shown;
};

// The table, in the order the messages stand in the mailbox (message 1 first).
[[nodiscard]] const std::vector<HostileMail> &hostile_mails();

// The whole message of `mail`, LF line ends.
[[nodiscard]] std::string hostile_message(const HostileMail &mail);

// The first character in `text` that could act on the place that shows it: a control
// character other than LF (and TAB when `tab_allowed`), DEL, a C1 control, a bidirectional
// embedding, override, isolate or mark, an invisible format character, or a byte that is not
// UTF-8. Described with its offset ("U+202E at 12"); "" when there is none.
[[nodiscard]] std::string acting_character(const std::string &text, bool tab_allowed = false);

// U+FFFD in UTF-8: what a control or an override is shown as.
extern const char *const SHOWN_REPLACED;
