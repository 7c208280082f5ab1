// SPDX-License-Identifier: GPL-3.0-or-later
// ASCII character classes: the one home of the small tests every reader of server, mail and
// typed text needs.
//
// They look at the byte alone, never at the C library's locale, so a locale can never change
// what counts as a digit, a letter or white space in a protocol or a file.
#pragma once

// '0' to '9'.
inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The white space of the C locale: blank, tab, line feed, vertical tab, form feed, return.
inline bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Blank or tab: the white space inside a header line or a command line.
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// 'A' to 'Z' and 'a' to 'z'.
inline bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The lower-case form of an ASCII capital; every other byte as it is.
inline char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
