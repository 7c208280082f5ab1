// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/hostile/hostile_mail.h"

#include <cstdint>
#include <cstdio>

// Holds the hostile messages with the text each must show as, turns an entry into a whole mail,
// and searches shown text for characters that act on a display. That search decodes the text one
// code point at a time, tests each against a fixed set, and stops at the first hit or the first
// byte that does not decode. The replacement character defined here is not in that set, so text
// cleaned with it passes.
const char *const SHOWN_REPLACED = "\xEF\xBF\xBD";

namespace {

const char DATE[] = "Mon, 21 Dec 2026 09:00:00 +0000";

std::vector<HostileMail> make_table()
{
    const std::string R = SHOWN_REPLACED;
    // Values stand in the order of HostileMail's fields. Some literals are split because a hex
    // escape swallows every hex digit after it: "\x9b31m" would not be the byte 0x9B followed by
    // "31m". The NUL entry passes its length, 12, since the string would otherwise end at the NUL.
    return {
        {"markup in sender and subject", "\"<b>Boss</b>\" <boss@example.org>",
         "<b>x</b> <a href=\"https://evil.example/\">pay</a> <font color=red size=7>BIG</font>",
         DATE, "<b>Boss</b> <boss@example.org>",
         "<b>x</b> <a href=\"https://evil.example/\">pay</a> <font color=red size=7>BIG</font>"},
        {"an image naming /dev/zero, in the Date field too", "Zero <zero@example.org>",
         "<img src=\"file:///dev/zero\">", "<img src=\"file:///dev/zero\">",
         "Zero <zero@example.org>", "<img src=\"file:///dev/zero\">"},
        {"ESC and BEL raw", "Term <term@example.org>", "Hi \x1b]0;PWNED\x07\x1b[2J there", DATE,
         "Term <term@example.org>", "Hi " + R + "]0;PWNED" + R + R + "[2J there"},
        {"ESC and BEL in encoded words", "=?utf-8?Q?Bell=07Ringer?= <bell@example.org>",
         "=?utf-8?Q?=1B]0;PWNED=07=1B[2J?=", DATE, "Bell" + R + "Ringer <bell@example.org>",
         R + "]0;PWNED" + R + R + "[2J"},
        {"an OSC 8 link", "Link <link@example.org>",
         "\x1b]8;;https://evil.example/\x1b\\Click\x1b]8;;\x1b\\", DATE, "Link <link@example.org>",
         R + "]8;;https://evil.example/" + R + "\\Click" + R + "]8;;" + R + "\\"},
        {"C1 controls in UTF-8", "C1 <c1@example.org>",
         "\xc2\x9b"
         "31mred \xc2\x9d"
         "0;x\xc2\x9c",
         DATE, "C1 <c1@example.org>", R + "31mred " + R + "0;x" + R},
        {"C1 bytes read as windows-1252", "C1 <c1@example.org>",
         "\x9b"
         "31m \x9d"
         "x",
         DATE, "C1 <c1@example.org>",
         "\xe2\x80\xba"
         "31m " +
             R + "x"},
        {"bytes that are not UTF-8", "M\xfcller <m@example.org>", "caf\xe9 \xff", DATE,
         "M\xc3\xbcller <m@example.org>", "caf\xc3\xa9 \xc3\xbf"},
        {"a right-to-left override and isolate", "=?utf-8?Q?Ann=E2=81=A7nnA?= <ann@example.org>",
         "invoice\xe2\x80\xae"
         "fdp.exe",
         DATE, "Ann" + R + "nnA <ann@example.org>", "invoice" + R + "fdp.exe"},
        {"invisible format characters", "Zw <zw@example.org>",
         "pay\xe2\x80\x8bpal\xe2\x81\xa0 \xef\xbb\xbf"
         "end",
         DATE, "Zw <zw@example.org>", "pay" + R + "pal" + R + " " + R + "end"},
        {"a NUL byte", "Nul <nul@example.org>", std::string("before\0after", 12), DATE,
         // The message table keeps a value as a C string: it ends at the NUL.
         "Nul <nul@example.org>", "before"},
        {"a lone ampersand and quotes", "\"A&B\" <ab@example.org>", "Tom & Jerry <3 'q' \"Q\"",
         DATE, "A&B <ab@example.org>", "Tom & Jerry <3 'q' \"Q\""},
    };
}

// The code point at text[*at] and *at past it; false for a byte that starts no valid UTF-8
// sequence (*at then past that byte).
bool next_code_point(const std::string &text, size_t *at, uint32_t *c)
{
    const auto lead = static_cast<unsigned char>(text[*at]);
    // 9 marks a byte that cannot lead: a continuation byte, 0xC0 and 0xC1, or anything above 0xF4.
    size_t extra = lead < 0x80                    ? 0
                   : lead >= 0xC2 && lead <= 0xDF ? 1
                   : lead >= 0xE0 && lead <= 0xEF ? 2
                   : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                  : 9;
    // The second test catches a sequence cut off by the end of the text. The caller must keep *at
    // below text.size(), or the subtraction wraps.
    if (extra == 9 || extra > text.size() - *at - 1) {
        ++*at;
        return false;
    }
    // The mask narrows with the length: 0x1F, 0x0F, 0x07. For E2 80 AE the value goes 0x2, 0x80,
    // 0x202E.
    uint32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t i = 1; i <= extra; i++) {
        const auto byte = static_cast<unsigned char>(text[*at + i]);
        if ((byte & 0xC0) != 0x80) {
            // Steps over the lead byte only, so the byte that broke the sequence is read again as
            // a possible lead.
            ++*at;
            return false;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    *at += extra + 1;
    *c = value;
    return true;
}

bool acts(uint32_t c, bool tab_allowed)
{
    // Must come before the ranges, as LF and TAB are both below 0x20.
    if (c == '\n' || (c == '\t' && tab_allowed))
        return false;
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200B || c == 0x200E || c == 0x200F ||
           c == 0x061C || c == 0x2060 || c == 0xFEFF || c == 0x2028 || c == 0x2029;
}

} // namespace

const std::vector<HostileMail> &hostile_mails()
{
    // Built on the first call and kept until the program ends, so references into it stay valid.
    static const std::vector<HostileMail> table = make_table();
    return table;
}

std::string hostile_message(const HostileMail &mail)
{
    // The values go in raw, and std::string carries a NUL in the subject along with what follows
    // it. Hashing the name gives each entry its own Message-ID without another table column.
    return "From: " + mail.from + "\nTo: erin@example.org\nSubject: " + mail.subject +
           "\nDate: " + mail.date + "\nMessage-ID: <" +
           std::to_string(std::hash<std::string>{}(mail.name)) + "@example.org>\n\nHello.\n";
}

std::string acting_character(const std::string &text, bool tab_allowed)
{
    size_t at = 0;
    while (at < text.size()) {
        // Kept because decoding moves `at` on, while the report gives where the character began:
        // "Ann" followed by U+2067 gives "U+2067 at 3".
        const size_t start = at;
        uint32_t c = 0;
        char what[48];
        if (!next_code_point(text, &at, &c)) {
            snprintf(what, sizeof what, "byte 0x%02X (not UTF-8) at %zu",
                     static_cast<unsigned char>(text[start]), start);
            return what;
        }
        if (acts(c, tab_allowed)) {
            snprintf(what, sizeof what, "U+%04X at %zu", unsigned(c), start);
            return what;
        }
    }
    return "";
}
