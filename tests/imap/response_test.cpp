// SPDX-License-Identifier: GPL-3.0-or-later
// The response framer and parser on the replies servers send, on bytes arriving a few at a
// time, and on the malformed and oversized replies a hostile server sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "imap/imap_response.h"

namespace {

// Rebuilds the text from a span, which is only an offset and a length counted from `base`. An
// absent part with length 0 comes out as "", which is how the tables below write a missing tag,
// code or text.
std::string span_text(const ImapResponse &r, ImapSpan span)
{
    return std::string(r.base + span.start, span.length);
}

// Each item as text, lists as "(...)" around their members, strings as their values.
std::string items_text(const ImapResponse &r, int32_t from, int32_t to)
{
    // The items lie in one flat array, each list followed directly by its members, so a range of
    // indexes is enough to walk any level. In `(\HasNoChildren \Trash) "/"` the list is item 0
    // with `end` 3, its members are 1 and 2, and the quoted "/" is 3.
    std::string out;
    for (int32_t i = from; i < to;) {
        const ImapItem &item = r.items[i];
        if (!out.empty())
            out += ' ';
        if (item.kind == IMAP_ITEM_LIST) {
            // The recursion covers only the list's own members. For `()` the range is empty and
            // the result is "()", so an empty list still shows in the expected text.
            out += "(" + items_text(r, i + 1, item.end) + ")";
            // `end` is the index just past the last member. Going on with i + 1 instead would
            // print the members a second time at this level.
            i = item.end;
            continue;
        }
        char value[256];
        // A negative result means no value could be put in the buffer, and the raw bytes of the
        // item stand in for it below. Otherwise the result is the length, used instead of the
        // terminator so that a zero byte in a value would not cut it short.
        const long n = imap_item_text(&r, &item, value, sizeof value);
        // The prefix keeps the three kinds apart in the expected text: NIL as an atom gives `NIL`,
        // while a quoted "NIL" would give `q:NIL`.
        out += item.kind == IMAP_ITEM_ATOM ? "" : item.kind == IMAP_ITEM_QUOTED ? "q:" : "l:";
        out +=
            n < 0 ? std::string(r.base + item.start, item.length) : std::string(value, size_t(n));
        i++;
    }
    return out;
}

// The end the framer finds when the bytes arrive `step` at a time, as net_recv_until offers
// them: from the start each time, one more chunk each call.
int frame(const std::string &bytes, size_t literal_max, size_t step, bool *refused)
{
    // One framer serves all the calls for a stream, since it carries what was learnt from the
    // earlier chunks. A new one for each call would not test resuming.
    ImapFramer framer = imap_framer(literal_max);
    // The length grows by `step` and is cut to the size of the stream, so the last call sees
    // exactly all of it. With 12 bytes and a step of 5 the calls offer 5, 10 and 12 bytes.
    for (size_t length = step < bytes.size() ? step : bytes.size();; length += step) {
        if (length > bytes.size())
            length = bytes.size();
        const int end = imap_find_response_end(bytes.data(), length, &framer);
        // A result of 0 asks for more bytes, so it is final only once the whole stream has been
        // offered.
        if (end > 0 || length == bytes.size()) {
            *refused = framer.refused;
            return end;
        }
    }
}

TEST(ImapFramer, FindsTheEndPastLiteralsWhateverTheChunks)
{
    struct Case
    {
        std::string stream;
        int end; // 0: incomplete
        bool refused;
    };
    const std::string fetch = "* 1 FETCH (BODY[HEADER] {11}\r\nA: b\r\n\r\n}\r\n UID 7)\r\n";
    // `end` counts bytes up to and including the final line end. In the third case that is 11 for
    // the announcing line, 4 for the literal `{99}` and 2 for the line end, 17 in all. A refused
    // literal still gives an end above 0, that of the line announcing it: 25 bytes and the line
    // end make 27. The 22-digit size must be refused too, not wrap round to a small number.
    const Case cases[] = {
        {"* OK ready\r\nA1 OK\r\n", 12, false},
        {fetch + "* 2 FETCH", int(fetch.size()), false},
        // The literal's bytes end in a line that looks like an announcement: not one.
        {"* 1 X {4}\r\n{99}\r\n* 2 X\r\n", 17, false},
        {"* 1 FETCH (X {5}\r\nab", 0, false},
        {"* 1 FETCH (X ~{3}\r\na\r\n)\r\n", 25, false},
        {"* 1 FETCH (X {3+}\r\nabc)\r\n", 25, false},
        {"* 1 FETCH (X {4000000000}\r\n", 27, true},
        {"* 1 FETCH (X {9999999999999999999999}\r\n", 39, true},
        {"* OK no end", 0, false},
    };
    for (const Case &c : cases) {
        // Single bytes split every line end and every announcement, 3 bytes split them at varying
        // places, and 1000 offers each of these streams whole.
        for (size_t step : {size_t(1), size_t(3), size_t(1000)}) {
            bool refused = false;
            EXPECT_EQ(frame(c.stream, 1000, step, &refused), c.end) << c.stream << " step " << step;
            EXPECT_EQ(refused, c.refused) << c.stream;
        }
    }
}

TEST(ImapFramer, RefusesMoreLiteralsThanOneResponseMayCarry)
{
    std::string many = "* 1 FETCH (";
    // `<=` makes one literal more than the limit. Each is a single byte, far below the 100 allowed
    // by the call, so only their number can cause the refusal.
    for (int i = 0; i <= IMAP_LITERALS_MAX; i++)
        many += "X {1}\r\na ";
    many += ")\r\n";
    bool refused = false;
    EXPECT_GT(frame(many, 100, 7, &refused), 0);
    EXPECT_TRUE(refused);
}

TEST(ImapParser, SplitsTheResponsesServersSend)
{
    struct Case
    {
        std::string line;
        int kind;
        std::string tag, name;
        long number;
        std::string code, text, items;
    };
    // A number of -1 stands for a reply without one. The words after a response code's name are
    // expected as items and not in `code`, and a section such as `BODY[HEADER.FIELDS (DATE
    // FROM)]<0>` stays one atom in spite of its spaces and parentheses.
    const Case cases[] = {
        {"* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] Dovecot ready.", IMAP_UNTAGGED, "", "OK", -1,
         "CAPABILITY", "Dovecot ready.", "IMAP4rev1 IDLE AUTH=PLAIN"},
        {"a1 NO [AUTHENTICATIONFAILED] Authentication failed.", IMAP_TAGGED, "a1", "NO", -1,
         "AUTHENTICATIONFAILED", "Authentication failed.", ""},
        {"a2 OK", IMAP_TAGGED, "a2", "OK", -1, "", "", ""},
        {"* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Flags", IMAP_UNTAGGED, "", "OK", -1,
         "PERMANENTFLAGS", "Flags", "(\\Deleted \\Seen \\*)"},
        {"* BYE [UNAVAILABLE] shutting down", IMAP_UNTAGGED, "", "BYE", -1, "UNAVAILABLE",
         "shutting down", ""},
        {"* 23 EXISTS", IMAP_UNTAGGED, "", "EXISTS", 23, "", "", ""},
        {"* LIST (\\HasNoChildren \\Trash) \"/\" \"Deleted \\\"Items\\\"\"", IMAP_UNTAGGED, "",
         "LIST", -1, "", "", "(\\HasNoChildren \\Trash) q:/ q:Deleted \"Items\""},
        {"* LIST () NIL INBOX", IMAP_UNTAGGED, "", "LIST", -1, "", "", "() NIL INBOX"},
        {"* STATUS INBOX (MESSAGES 3 UIDNEXT 9 UIDVALIDITY 1700000000)", IMAP_UNTAGGED, "",
         "STATUS", -1, "", "", "INBOX (MESSAGES 3 UIDNEXT 9 UIDVALIDITY 1700000000)"},
        {"* 1 FETCH (UID 4 BODY[HEADER.FIELDS (DATE FROM)]<0> {4}\r\nab\r\n FLAGS (\\Seen))",
         IMAP_UNTAGGED, "", "FETCH", 1, "", "",
         "(UID 4 BODY[HEADER.FIELDS (DATE FROM)]<0> l:ab\r\n FLAGS (\\Seen))"},
        {"+ idling", IMAP_CONTINUATION, "", "", -1, "", "idling", ""},
        {"+", IMAP_CONTINUATION, "", "", -1, "", "", ""},
    };
    // All cases share one object, so a field left over from the reply before would show: "+
    // idling" follows a FETCH numbered 1 and must still give an empty name and -1.
    auto response = std::make_unique<ImapResponse>();
    for (const Case &c : cases) {
        const std::string bytes = c.line + "\r\n";
        ASSERT_EQ(imap_parse_response(bytes.data(), bytes.size(), response.get()), 1) << c.line;
        const ImapResponse &r = *response;
        EXPECT_EQ(r.kind, c.kind) << c.line;
        EXPECT_EQ(span_text(r, r.tag), c.tag) << c.line;
        EXPECT_EQ(span_text(r, r.name), c.name) << c.line;
        EXPECT_EQ(r.number, c.number) << c.line;
        EXPECT_EQ(span_text(r, r.code), c.code) << c.line;
        EXPECT_EQ(span_text(r, r.text), c.text) << c.line;
        EXPECT_EQ(items_text(r, 0, r.count), c.items) << c.line;
    }
}

TEST(ImapParser, RefusesMalformedAndUnboundedResponses)
{
    // Both strings go one past their limit, in nesting here and in the number of items below.
    std::string deep = "* X ";
    for (int i = 0; i <= IMAP_DEPTH_MAX; i++)
        deep += "(";
    std::string wide = "* SEARCH";
    for (int i = 0; i <= IMAP_ITEMS_MAX; i++)
        wide += " 1";
    // Each entry breaks one rule of the grammar or a limit. The literal case announces 10 bytes
    // where only 8 follow, "short)" and the line end, so the parser must compare the size with
    // what is left before it steps over it.
    const std::string cases[] = {
        "",
        "* OK no line end",
        "a1 FETCH (tagged data)\r\n",
        "* 1 FETCH (UID 4\r\n",
        "* 1 FETCH UID 4)\r\n",
        "* LIST () \"/\" \"unterminated\r\n",
        "* 1 FETCH (X {10}\r\nshort)\r\n",
        "* OK [UIDVALIDITY 3 no bracket end\r\n",
        "* 1 FETCH (BODY[HEADER UID 1)\r\n",
        "*  OK\r\n",
        deep + "\r\n",
        wide + "\r\n",
    };
    auto response = std::make_unique<ImapResponse>();
    for (const std::string &bytes : cases)
        EXPECT_EQ(imap_parse_response(bytes.data(), bytes.size(), response.get()), 0) << bytes;
}

TEST(ImapParser, ReadsValuesWithinTheirBounds)
{
    const std::string bytes = "* STATUS \"a\\\\b\" (UIDNEXT 18446744073709551616 MESSAGES 12)\r\n";
    ImapResponse r;
    ASSERT_EQ(imap_parse_response(bytes.data(), bytes.size(), &r), 1);
    // The value a\b has 3 characters and needs a fourth byte for the terminator, so 3 bytes must
    // give -1 and not a shortened text.
    char small[3];
    EXPECT_EQ(imap_item_text(&r, &r.items[0], small, sizeof small), -1);
    char value[8];
    EXPECT_EQ(imap_item_text(&r, &r.items[0], value, sizeof value), 3);
    EXPECT_STREQ(value, "a\\b");
    // The items are 0 the quoted name, 1 the list, 2 UIDNEXT, 3 its number, 4 MESSAGES and 5 the
    // 12. Item 3 is 2 to the power 64, one more than an unsigned 64-bit integer holds, so it must
    // give -1 and not wrap to 0.
    EXPECT_EQ(imap_item_number(&r, &r.items[3]), -1); // 20 digits
    EXPECT_EQ(imap_item_number(&r, &r.items[5]), 12);
    EXPECT_EQ(imap_item_number(&r, &r.items[4]), -1); // an atom that is not a number
}

} // namespace
