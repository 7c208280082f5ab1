// SPDX-License-Identifier: GPL-3.0-or-later
// One IMAP server response (RFC 9051, RFC 3501): where it ends in the byte stream, and its
// parts, read in place from the buffer that holds it.
//
// A response is a line that may carry literals: a line ending in "{n}" CR LF is followed by n
// bytes and goes on after them. imap_find_response_end finds the end for net_recv_until, and
// refuses a literal larger than the framer allows as soon as its announcement arrives, so a
// hostile server cannot make the reader wait for gigabytes. imap_parse_response splits the
// response into its tag, its name, the response code and text of a status response, and the
// data items after the name: atoms, quoted strings, literals and parenthesised lists, stored
// flat in the order they appear, each list followed by its members. Every bound (items, nesting,
// literals per response) is a constant here; a response past one is a bad reply. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>

// The data items one response may hold, and how deep its lists may nest.
constexpr int32_t IMAP_ITEMS_MAX = 512;
constexpr int IMAP_DEPTH_MAX = 16;
// The literals one response may carry.
constexpr int IMAP_LITERALS_MAX = 16;

// Finds the end of one response for net_recv_until. Keeps where its scan has come, so that
// bytes arriving a few at a time are looked at once; start each response with a fresh framer.
struct ImapFramer
{
    size_t literal_max; // the largest literal taken; a larger one ends the response at once
    size_t scanned;     // the start of the line not yet seen whole
    int literals;       // literals seen so far
    bool refused;       // a literal larger than literal_max (or too many) was announced
    size_t end;         // the end last found, 0 while none
};

// A framer for one response whose literals may be at most `literal_max` bytes long.
[[nodiscard]] ImapFramer imap_framer(size_t literal_max);

// The EndFinder of net_recv_until (`context`: an ImapFramer). The offset just past the CR LF
// that ends the response, or 0 while it is incomplete. A refused literal ends the response at
// the line that announced it, with the framer's `refused` set: the connection is then out of
// step and only to be closed.
[[nodiscard]] int imap_find_response_end(const char *data, size_t length, void *context);

enum ImapItemKind {
    IMAP_ITEM_ATOM = 1,    // also numbers and NIL; a section ("BODY[HEADER]<0>") is one atom
    IMAP_ITEM_QUOTED = 2,  // the bytes between the quotes, escapes still in them
    IMAP_ITEM_LITERAL = 3, // the literal's bytes
    IMAP_ITEM_LIST = 4,    // its members follow it; `end` is the index past the last of them
};

struct ImapItem
{
    int32_t kind;   // ImapItemKind
    int32_t end;    // for a list: the index of the item after its members; else index + 1
    uint32_t start; // offset of the item's bytes in the response
    uint32_t length;
};

enum ImapResponseKind {
    IMAP_TAGGED = 1,       // "tag OK/NO/BAD ..."
    IMAP_UNTAGGED = 2,     // "* ..."
    IMAP_CONTINUATION = 3, // "+ ..."
};

// A piece of the response: offset and length, length 0 when absent.
struct ImapSpan
{
    uint32_t start;
    uint32_t length;
};

struct ImapResponse
{
    const char *base; // the response's bytes (the buffer parsed)
    int32_t kind;     // ImapResponseKind
    ImapSpan tag;     // a tagged response's tag
    long number;      // "* n EXISTS", "* n FETCH": n; -1 for other responses
    ImapSpan name;    // OK NO BAD BYE PREAUTH, or CAPABILITY FETCH EXISTS LIST ...
    bool status;      // the name is a status (OK NO BAD BYE PREAUTH): code and text follow
    ImapSpan code;    // the response code's name without brackets ("UIDVALIDITY"), or absent
    ImapSpan text;    // a status's human-readable text, a continuation's text
    // The data items: after the name, or the response code's arguments for a status.
    int32_t count;
    ImapItem items[IMAP_ITEMS_MAX];
};

// Parses the response of `length` bytes at `data` (ending in CR LF, as imap_find_response_end
// framed it) into `out`. 1 when it is well formed; 0 for a malformed one or one past a bound.
[[nodiscard]] int imap_parse_response(const char *data, size_t length, ImapResponse *out);

// True when the span or item holds `word`, compared without regard to ASCII case.
[[nodiscard]] bool imap_span_is(const ImapResponse *response, ImapSpan span, const char *word);
[[nodiscard]] bool imap_item_is(const ImapResponse *response, const ImapItem *item,
                                const char *word);

// The item's value as a number: a run of digits up to 2^63 - 1. -1 when it is no such number.
[[nodiscard]] long long imap_item_number(const ImapResponse *response, const ImapItem *item);

// Copies the string value of an atom, quoted string (escapes undone) or literal into `out`
// (room for `size` bytes, always terminated). The length of the value, or -1 when it did not
// fit (`out` then holds what did), for a list, or for NIL.
[[nodiscard]] long imap_item_text(const ImapResponse *response, const ImapItem *item, char *out,
                                  size_t size);
