// SPDX-License-Identifier: GPL-3.0-or-later
// What varnok-list prints: the listed messages of one or more accounts in the formats a
// terminal, a script or a status bar reads. Plain C++, no Qt; every text is UTF-8.
#pragma once

#include <string>
#include <vector>

struct ListedMessage
{
    long number;      // POP3 number in this session
    long size;        // octets, as LIST gave it; -1 when unknown (it did not fit 32 bits)
    std::string date; // "YYYY-MM-DD HH:MM:SS" as the Date field wrote it, or the listing time
    // The Date field in ISO 8601 with the sender's offset, and the same moment in local time;
    // both "" when the message has no date that can be read.
    std::string iso_date;
    std::string local_date;
    std::string from;    // decoded
    std::string subject; // decoded
};

struct AccountListing
{
    std::string account;                 // the account's description
    bool ok;                             // listed; else `error` says why
    std::string error;                   // one line, never the password
    long waiting;                        // messages on the server
    std::vector<ListedMessage> messages; // what is printed: all, or the new ones
};

enum ListFormat {
    LIST_FORMAT_TABLE, // aligned columns with a heading, for a person at a terminal
    LIST_FORMAT_TSV,   // account, number, size, date, from, subject; tab-separated, no heading
    LIST_FORMAT_JSON,  // one array of message objects
};

// The messages of every listing that succeeded, in `format`. `width` is the terminal's width in
// columns for the table (0: no limit); the other formats ignore it. In the table and TSV every
// text is visible text (headers/visible_text.h): no control character of a sender, a server or
// the settings file reaches the terminal, and a tab inside a field is a blank. JSON escapes
// what it must and keeps the rest. An unknown size is "?" in the table, empty in TSV and null
// in JSON. TSV and JSON give the date in ISO 8601 with the sender's offset (JSON also as
// "local_date", in local time); a message without a readable date has "" there, null in JSON.
[[nodiscard]] std::string format_listings(const std::vector<AccountListing> &listings,
                                          ListFormat format, int width);

// One line per listing of how many messages it printed ("Work: 3"), as --count prints them;
// a single listing prints the number alone. Account names as visible text.
[[nodiscard]] std::string format_counts(const std::vector<AccountListing> &listings);

// Waybar's custom-module JSON on one line: "text" the number of messages printed, "tooltip"
// one line per account and the first senders and subjects, "class" "new", "none" or "error"
// (an account failed). The tooltip is visible text with the characters Pango markup reads
// (& < > ' ") escaped: waybar shows it as markup.
[[nodiscard]] std::string format_waybar(const std::vector<AccountListing> &listings);

// `text` as a JSON string literal, quotes included.
[[nodiscard]] std::string json_string(const std::string &text);
