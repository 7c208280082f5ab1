/*
 * Checks how fields are looked up in the header of a mail message, from reading one name or one
 * line of a value up to searching for several names in one pass. Texts are copied into buffers
 * without a terminator before a call, so the length passed is the only bound the code under test
 * has. The tables fix the rules: ASCII letter case is ignored in names, folded lines are joined,
 * values are cut at 249 characters, names of 50 are passed over, and an empty line ends the
 * search. Two tests also cut a message at each byte and compare the results with the whole text or
 * with single searches.
 */
#include "headers/header_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A copy of `text` in a buffer of exactly its length, with no NUL after it, so that the sanitizer
// catches any read past the length.
class ExactText
{
  public:
    explicit ExactText(const std::string &text)
        : bytes(new char[text.size() == 0 ? 1 : text.size()]), size(text.size())
    {
        memcpy(bytes.get(), text.data(), text.size());
    }
    // The pointer stays valid only as long as this object lives, and no NUL follows the bytes, so
    // it must be used together with length().
    const char *data() const
    {
        return bytes.get();
    }
    int32_t length() const
    {
        return static_cast<int32_t>(size);
    }

  private:
    // Declared before size and therefore initialised first, which is why its initialiser measures
    // the text itself instead of using size.
    std::unique_ptr<char[]> bytes;
    size_t size;
};

// The text with every LF written as CR LF.
std::string with_crlf(const std::string &text)
{
    // Expects bare LF input. A text that already has CR LF would come out with two CRs before each
    // LF.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Shows line ends and other control bytes, for failure messages.
std::string shown(const std::string &text)
{
    std::string out;
    // As unsigned char, bytes from 128 up compare as large numbers and print as two hex digits. A
    // negative char would be taken for a control byte and print as eight digits, too long for the
    // buffer below.
    for (unsigned char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 32 || c >= 127) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// The result of header_find_field over an exact copy of `text`, and the value it found ("" when
// none).
struct Search
{
    int result;
    std::string value;
};

// Runs one search and checks the output area on the way, so the tests using it also verify that a
// failed search writes nothing.
Search find(const std::string &text, const char *name, int32_t start = 0)
{
    ExactText exact(text);
    char out[HEADER_VALUE_CAPACITY];
    // The fill is the known pattern that the check for an untouched area compares with.
    memset(out, 'U', sizeof out);
    const int result = header_find_field(out, name, exact.data(), exact.length(), start);
    if (result != 1) {
        // The output area stays untouched when nothing is found.
        for (size_t i = 0; i < sizeof out; i++)
            EXPECT_EQ(out[i], 'U') << "output written at " << i << " for " << shown(text);
        return {result, ""};
    }
    // Building the string from a char pointer stops at the first NUL, so a value holding a NUL
    // byte is seen only up to it, as a C caller would see it.
    return {result, std::string(out)};
}

// These four lengths sit on both sides of the limits: 249 characters is the longest value kept
// whole and 49 the longest name read.
const std::string A249(249, 'a');
const std::string B250(250, 'b');
const std::string NAME49(49, 'N');
const std::string NAME50(50, 'N');

// Result 1 with an empty value means that the field is there but has no content, which differs
// from result 0.
struct FindRow
{
    const char *what;
    std::string text;
    const char *name;
    int result;
    std::string value;
};

// Goes through single searches from offset 0. A field counts only if its last line has a line end,
// and the search stops at the first empty line, so body lines that look like fields are not found.
TEST(HeaderFindField, FindsTheValuesOfFieldLines)
{
    // Unfolding drops the line end but keeps the blank or tab that starts the next line. The cut
    // applies to the joined text: 200 letters, the blank and 48 of the next 100 letters make 249.
    // A name that is passed over takes its continuation lines with it. Texts with a NUL byte are
    // built with an explicit length, since the string would otherwise end there, and literals are
    // split after a hex escape when the next letter is itself a hex digit.
    const FindRow rows[] = {
        {"name written in lower case", "subject: Hi\r\n\r\n", "Subject", 1, "Hi"},
        {"name written in capitals", "SUBJECT: Hi\r\n\r\n", "Subject", 1, "Hi"},
        {"wanted name in another case", "Subject: Hi\r\n\r\n", "sUBJECT", 1, "Hi"},
        {"blank before the colon belongs to the name", "Subject : Hi\r\n\r\n", "Subject", 0, ""},
        {"name with its blank is found as written", "Subject : Hi\r\n\r\n", "Subject ", 1, "Hi"},
        {"letters other than ASCII compare exactly",
         "Subj\xc9"
         "ct: Hi\r\n\r\n",
         "Subj\xe9"
         "ct",
         0, ""},
        {"three blanks then Hi", "Subject:   Hi\r\n\r\n", "Subject", 1, "Hi"},
        {"tabs and blanks after the colon are skipped", "Subject:\t \tHi\r\n\r\n", "Subject", 1,
         "Hi"},
        {"blanks before the line end stay", "Subject: Hi  \r\n\r\n", "Subject", 1, "Hi  "},
        {"empty value", "Subject:\r\nFrom: x\r\n\r\n", "Subject", 1, ""},
        {"value kept byte for byte, nothing decoded", "Subject: =?utf-8?B?SGk=?= \xe9\r\n\r\n",
         "Subject", 1, "=?utf-8?B?SGk=?= \xe9"},
        {"a CR without LF is part of the value", "Subject: a\rb\r\n\r\n", "Subject", 1, "a\rb"},
        {"the caller sees the value up to a NUL byte", std::string("Subject: a\0b\r\n\r\n", 16),
         "Subject", 1, "a"},
        {"folded Hello World is unfolded", "Subject: Hello\r\n World\r\n\r\n", "Subject", 1,
         "Hello World"},
        {"folding tab is kept", "Subject: Hello\r\n\tWorld\r\n\r\n", "Subject", 1, "Hello\tWorld"},
        {"three lines joined", "Subject: a\r\n b\r\n  c\r\nFrom: x\r\n\r\n", "Subject", 1,
         "a b  c"},
        {"blanks of an empty first line's continuation are skipped",
         "Subject:\r\n =?utf-8?B?SGk=?=\r\n\r\n", "Subject", 1, "=?utf-8?B?SGk=?="},
        {"field after a folded one", "Subject: Hello\r\n World\r\nFrom: me\r\n\r\n", "From", 1,
         "me"},
        {"a continuation line is never a field", "X-A: 1\r\n Subject: no\r\nSubject: yes\r\n\r\n",
         "Subject", 1, "yes"},
        {"249-character value read whole", "Subject: " + A249 + "\r\n\r\n", "Subject", 1, A249},
        {"250-character value keeps its first 249", "Subject: " + B250 + "\r\n\r\n", "Subject", 1,
         B250.substr(0, 249)},
        {"search goes on after a 250-character value",
         "X-Long: " + B250 + "\r\nSubject: Hi\r\n\r\n", "Subject", 1, "Hi"},
        {"search goes on after an 11,700-character line",
         "X-Long: " + std::string(11700, 'x') + "\r\n more\r\nFrom: me\r\n\r\n", "From", 1, "me"},
        {"folded value cut at 249 after unfolding",
         "Subject: " + std::string(200, 'c') + "\r\n " + std::string(100, 'd') + "\r\n\r\n",
         "Subject", 1, std::string(200, 'c') + " " + std::string(48, 'd')},
        {"49-character name is read", NAME49 + ": v\r\n\r\n", NAME49.c_str(), 1, "v"},
        {"50-character name is passed over", NAME50 + ": v\r\n\r\n", NAME50.c_str(), 0, ""},
        {"search goes on after a 50-character name", NAME50 + ": v\r\nSubject: Hi\r\n\r\n",
         "Subject", 1, "Hi"},
        {"continuations of a passed-over name are passed over too",
         NAME50 + ": v\r\n Subject: no\r\nSubject: yes\r\n\r\n", "Subject", 1, "yes"},
        {"two Date fields: the first wins", "Date: one\r\nDate: two\r\n\r\n", "Date", 1, "one"},
        {"a line without a colon is skipped", "Garbage line\r\nSubject: Hi\r\n\r\n", "Subject", 1,
         "Hi"},
        {"a line without a colon does not take the next name", "Subject\r\nFrom: x\r\n\r\n", "From",
         1, "x"},
        {"a NUL byte in a name is no short name",
         std::string("From\0x: no\r\nFrom: yes\r\n\r\n", 25), "From", 1, "yes"},
        {"a name without a colon is not found", "Subject\r\nFrom: x\r\n\r\n", "Subject", 0, ""},
        {"body line never matches", "From: a\r\n\r\nSubject: body\r\n", "Subject", 0, ""},
        {"body line after a colon-less header line never matches",
         "From: a\r\nX\r\n\r\nSubject: body\r\n", "Subject", 0, ""},
        {"text that begins with the blank line", "\r\nSubject: body\r\n", "Subject", 0, ""},
        {"empty text", "", "Subject", 0, ""},
        {"field not there", "From: a\r\nTo: b\r\n\r\n", "Subject", 0, ""},
        {"last line without a line end", "From: a\r\nSubject: Hi", "Subject", 0, ""},
        {"last line ends in a CR alone", "From: a\r\nSubject: Hi\r", "Subject", 0, ""},
        {"text ends right after the field's line end", "Subject: Hi\r\n", "Subject", 1, "Hi"},
        {"text ends inside a continuation", "Subject: Hello\r\n World", "Subject", 0, ""},
        {"bare LF lines", "From: a\nSubject: Hi\n\nbody\n", "Subject", 1, "Hi"},
        {"bare LF folded", "Subject: Hello\n World\n\n", "Subject", 1, "Hello World"},
        {"bare LF body line never matches", "From: a\n\nSubject: b\n", "Subject", 0, ""},
        {"bare LF 250-character value then the field", "X-Long: " + B250 + "\nSubject: Hi\n\n",
         "Subject", 1, "Hi"},
        {"mixed line ends", "From: a\r\nSubject: Hi\n\r\n", "Subject", 1, "Hi"},
        {"bare LF blank line in a CR LF text ends the block", "From: a\r\n\nSubject: b\r\n",
         "Subject", 0, ""},
    };
    for (const FindRow &row : rows) {
        // The text is given as std::string, so find can pass its whole length, including bytes
        // after a NUL.
        const Search got = find(row.text, row.name);
        EXPECT_EQ(got.result, row.result) << row.what << ": " << shown(row.text);
        EXPECT_EQ(got.value, row.value) << row.what << ": " << shown(row.text);
    }
}

TEST(HeaderFindField, StartsAtTheGivenOffset)
{
    const std::string text = "Date: one\r\nDate: two\r\n\r\n";
    // "Date: one" and its CR LF take 11 bytes, so the search begins at the second field.
    EXPECT_EQ(find(text, "Date", 11).value, "two");
    EXPECT_EQ(find(text, "Date", static_cast<int32_t>(text.size())).result, 0);
    // A start beyond the end of the text is accepted and simply finds nothing.
    EXPECT_EQ(find(text, "Date", 1000).result, 0);
}

TEST(HeaderFindField, ReadsWholeMessagesWithEitherLineEnd)
{
    // Written with bare LF and converted below, so both forms hold the same fields. The last lines
    // repeat two field names after the empty line, where the search must no longer see them.
    const std::string message =
        "Return-Path: <list@example.org>\n"
        "Received: from mail.example.org (mail.example.org [192.0.2.7])\n"
        "\tby pop.example.net with ESMTP id 4F2A1\n"
        "\tfor <ann@example.net>; Tue, 15 Nov 1994 08:12:35 +0100\n"
        "DKIM-Signature: v=1; a=rsa-sha256; d=example.org; s=sel; h=from:to:subject:date;\n"
        "\tb=" +
        std::string(400, 'Q') +
        "\n"
        "From: =?ISO-8859-1?Q?J=F6rg?= <jorg@example.org>\n"
        "To: ann@example.net\n"
        "Subject: Minutes of the\n"
        " meeting\n"
        "Date: Tue, 15 Nov 1994 08:12:31 +0100\n"
        "MIME-Version: 1.0\n"
        "\n"
        "Subject: this body line is never a field\n"
        "Date: nor this\n"
        ".\n";
    for (const std::string &text : {message, with_crlf(message)}) {
        // with_crlf adds one byte for each LF, so a different size marks the converted text.
        const bool crlf = text.size() != message.size();
        SCOPED_TRACE(crlf ? "CR LF" : "bare LF");
        EXPECT_EQ(find(text, "From").value, "=?ISO-8859-1?Q?J=F6rg?= <jorg@example.org>");
        EXPECT_EQ(find(text, "Subject").value, "Minutes of the meeting");
        EXPECT_EQ(find(text, "Date").value, "Tue, 15 Nov 1994 08:12:31 +0100");
        EXPECT_EQ(find(text, "Cc").result, 0);
        const std::string received = find(text, "Received").value;
        EXPECT_EQ(received.substr(0, 24), "from mail.example.org (m");
        // The tab that folds the second line stays in the value, directly after the semicolon-free
        // end of the first line.
        EXPECT_NE(received.find("[192.0.2.7])\tby pop"), std::string::npos) << received;
        // The folded signature alone has 400 letters in its second line, so the joined value is
        // cut at the limit.
        EXPECT_EQ(find(text, "DKIM-Signature").value.size(), 249u);
        const std::string blank = crlf ? "\r\n\r\n" : "\n\n";
        ExactText exact(text);
        // The pattern found includes the line end of the last field, so adding its size gives the
        // first byte of the body.
        EXPECT_EQ(header_body_offset(exact.data(), exact.length()),
                  static_cast<int32_t>(text.find(blank) + blank.size()));
    }
}

// Whether `part` is what the search may give for a text cut short: the whole value, or the
// unfolded value of the lines the cut text still holds whole (a prefix that ends where a folding
// blank follows).
bool is_whole_line_prefix(const std::string &part, const std::string &value)
{
    // A part longer than the value is refused here, which keeps the index in the next step within
    // the value.
    if (value.compare(0, part.size(), part) != 0 || part.size() > value.size())
        return false;
    // Testing for a blank is enough because the header used with this function folds with blanks
    // and not with tabs. "Hello" passes for "Hello World", while "Hell" does not.
    return part.size() == value.size() || value[part.size()] == ' ';
}

// Simulates a text that is still incomplete. A cut may hide a field or its later lines, but it
// must not produce a value that the whole text does not contain.
TEST(HeaderFindField, TextCutAtEveryByteGivesOnlyValuesOfTheText)
{
    const std::string header = "Received: from a.example (a.example [192.0.2.1])\n"
                               " by b.example; Tue, 15 Nov 1994 08:12:35 +0100\n"
                               "No colon on this line\n" +
                               NAME50 +
                               ": passed over\n"
                               "From: Ann <ann@example.org>\n"
                               "Subject: Hello\n"
                               " World\n"
                               "Date: Tue, 15 Nov 1994 08:12:31 +0100\n"
                               "\n"
                               "Subject: body\n";
    // The 50-character name is not found in the whole text either, so finding it in a cut text
    // fails the comparison with the full result.
    const char *names[] = {"Received", "From", "Subject", "Date", NAME50.c_str()};
    for (const std::string &whole : {header, with_crlf(header)}) {
        ExactText exact_whole(whole);
        const int32_t body = header_body_offset(exact_whole.data(), exact_whole.length());
        // Without a real body offset in the whole text, the comparison of offsets below would mean
        // nothing.
        ASSERT_GT(body, 0);
        for (const char *name : names) {
            const Search full = find(whole, name);
            for (size_t cut = 0; cut <= whole.size(); cut++) {
                const std::string part = whole.substr(0, cut);
                const Search got = find(part, name);
                // Result 0 is accepted at any cut, since the field's last line may not be complete
                // yet.
                if (got.result == 1) {
                    EXPECT_EQ(full.result, 1) << name << " cut at " << cut;
                    EXPECT_TRUE(is_whole_line_prefix(got.value, full.value))
                        << name << " cut at " << cut << " gave " << shown(got.value);
                }
                ExactText exact(part);
                const int32_t offset = header_body_offset(exact.data(), exact.length());
                // The offset is either not known yet or already final, so it never moves as more
                // bytes arrive.
                EXPECT_TRUE(offset == -1 || offset == body) << "cut at " << cut;
            }
        }
    }
}

// One pass for several names gives, name by name, what header_find_field gives: the first
// field of each name, the same values when the text is cut at any byte, a name asked twice
// answered twice, and the areas of names not found left untouched.
TEST(HeaderFindFields, OnePassFindsWhatEachSearchFinds)
{
    // The first "from" is in lower case and the second in the usual case, so taking the first
    // match shows that case is ignored. "To" occurs only in the body and must stay unfound.
    const std::string header = "Received: from a.example\n"
                               " by b.example; Tue, 15 Nov 1994 08:12:35 +0100\n"
                               "No colon on this line\n" +
                               NAME50 +
                               ": passed over\n"
                               "from: First <first@example.org>\n"
                               "Subject: Hello\n"
                               " World\n"
                               "From: Second <second@example.org>\n"
                               "Date: Tue, 15 Nov 1994 08:12:31 +0100\n"
                               "\n"
                               "To: body@example.org\n";
    // "Date" is asked for twice, at positions 0 and 4, and both value areas must be filled from
    // the same field.
    const char *names[] = {"Date", "From", "Subject", "To", "Date", "Received", "X-None"};
    constexpr int COUNT = int(sizeof names / sizeof names[0]);
    for (const std::string &whole : {header, with_crlf(header)}) {
        for (size_t cut = 0; cut <= whole.size(); cut++) {
            const std::string part = whole.substr(0, cut);
            ExactText exact(part);
            char values[COUNT][HEADER_VALUE_CAPACITY];
            // Refilled for each cut, so that values from an earlier cut cannot pass as results.
            memset(values, 'U', sizeof values);
            int found[COUNT];
            // The total counts names answered and not fields read: once the Date line is complete,
            // it adds 2.
            const int total =
                header_find_fields(values, found, names, COUNT, exact.data(), exact.length(), 0);
            int expected_total = 0;
            for (int i = 0; i < COUNT; i++) {
                const Search one = find(part, names[i]);
                // A single search gives 0 or 1, so the sum of the results is the number of names
                // found.
                expected_total += one.result;
                EXPECT_EQ(found[i], one.result) << names[i] << " in " << shown(part);
                if (one.result == 1)
                    EXPECT_EQ(std::string(values[i]), one.value) << names[i] << " cut at " << cut;
                else
                    EXPECT_EQ(values[i][0], 'U') << names[i] << " area written, cut at " << cut;
            }
            EXPECT_EQ(total, expected_total) << "cut at " << cut;
        }
    }
}

// One call of header_read_name. The name and cursor_after are compared only when the result is 1.
struct NameRow
{
    const char *what;
    std::string text;
    int32_t cursor;
    int result;
    std::string name;
    int32_t cursor_after;
};

TEST(HeaderReadName, ReadsUpToTheColonOfTheLine)
{
    // On success the cursor stands just after the colon: "Subject" takes 7 bytes, its colon one,
    // giving 8. Blanks before the colon stay in the name. A CR, LF or NUL before the colon, or a
    // name of 50 characters, makes the call fail.
    const NameRow rows[] = {
        {"plain name", "Subject: x\r\n", 0, 1, "Subject", 8},
        {"blank before the colon kept", "Subject : x\r\n", 0, 1, "Subject ", 9},
        {"empty name", ": x\r\n", 0, 1, "", 1},
        {"from a later line", "A: 1\r\nFrom: x\r\n", 6, 1, "From", 11},
        {"49 characters", NAME49 + ": x\r\n", 0, 1, NAME49, 50},
        {"50 characters", NAME50 + ": x\r\n", 0, 0, "", 0},
        {"no colon before CR LF", "Subject\r\nFrom: x\r\n", 0, 0, "", 0},
        {"no colon before a bare LF", "Subject\nFrom: x\n", 0, 0, "", 0},
        {"text ends before a colon", "Subject", 0, 0, "", 0},
        {"CR before the colon", "Sub\rject: x\r\n", 0, 0, "", 0},
        {"NUL before the colon", std::string("From\0x: y\r\n", 11), 0, 0, "", 0},
        {"empty line", "\r\nFrom: x\r\n", 0, 0, "", 0},
        {"cursor at the end", "A: 1\r\n", 6, 0, "", 6},
    };
    for (const NameRow &row : rows) {
        ExactText exact(row.text);
        char area[HEADER_NAME_CAPACITY];
        int32_t cursor = row.cursor;
        const int result = header_read_name(area, &cursor, exact.data(), exact.length());
        EXPECT_EQ(result, row.result) << row.what << ": " << shown(row.text);
        // On failure the cursor must stay where it was, so the caller can still handle the line
        // from its start.
        EXPECT_EQ(cursor, row.result ? row.cursor_after : row.cursor) << row.what;
        if (row.result == 1) {
            EXPECT_EQ(std::string(area), row.name) << row.what;
        }
        // The area starts uninitialised and is measured on failure too, so header_read_name has to
        // leave a terminated string there in both cases.
        EXPECT_LT(strlen(area), static_cast<size_t>(HEADER_NAME_CAPACITY)) << row.what;
    }
}

// One call of header_read_value, which appends to what the area already holds. That is how a
// folded field is joined line by line.
struct ValueRow
{
    const char *what;
    std::string text;
    std::string before; // what the area holds already
    int result;
    std::string value; // the area after the call
    int32_t cursor_after;
};

// Result 2 means that the next line starts with a blank or tab and continues the field, 1 that the
// field ends here, and 0 that the line has no line end yet. With 0 the area, its length and the
// cursor stay unchanged.
TEST(HeaderReadValue, ReadsOneLineAndTellsWhetherTheFieldGoesOn)
{
    // Leading blanks are skipped only while the area is empty, so " World" after "Hello" keeps its
    // blank. Once 249 characters are stored, the rest is dropped, but the cursor still moves past
    // the line end: 240 + 1 + 8 = 249 are kept of a 21-character line, and the cursor ends at 23.
    const ValueRow rows[] = {
        {"blanks skipped, field ends", "  Hi\r\nX: y\r\n", "", 1, "Hi", 6},
        {"next line continues with a blank", "Hello\r\n World\r\n", "", 2, "Hello", 7},
        {"next line continues with a tab", "Hello\n\tWorld\n", "", 2, "Hello", 6},
        {"continuation appended with its blank", " World\r\nX: y\r\n", "Hello", 1, "Hello World",
         8},
        {"continuation of an empty line drops its blanks", "  World\r\n", "", 1, "World", 9},
        {"bare LF line end", "Hi\nX: y\n", "", 1, "Hi", 3},
        {"text ends after the line end", "Hi\r\n", "", 1, "Hi", 4},
        {"empty line value", "\r\nX: y\r\n", "", 1, "", 2},
        {"long line cut at 249, read to its end", std::string(300, 'v') + "\r\nX: y\r\n", "", 1,
         std::string(249, 'v'), 302},
        {"full area drops a continuation", " more\r\n", A249, 1, A249, 7},
        {"full area after part of a continuation", " " + std::string(20, 'e') + "\r\n",
         std::string(240, 'a'), 1, std::string(240, 'a') + " " + std::string(8, 'e'), 23},
        {"no line end: nothing changes", "Hi there", "", 0, "", 0},
        {"no line end on a continuation: nothing changes", " World", "Hello", 0, "Hello", 0},
        {"CR alone at the end is no line end", "Hi\r", "", 0, "", 0},
    };
    for (const ValueRow &row : rows) {
        ExactText exact(row.text);
        char area[HEADER_VALUE_CAPACITY];
        // Copies the terminator as well, so the area starts as a valid string. The longest text
        // used here has 249 characters.
        memcpy(area, row.before.c_str(), row.before.size() + 1);
        int32_t used = static_cast<int32_t>(row.before.size());
        int32_t cursor = 0;
        const int result = header_read_value(area, &used, &cursor, exact.data(), exact.length());
        EXPECT_EQ(result, row.result) << row.what << ": " << shown(row.text);
        EXPECT_EQ(std::string(area), row.value) << row.what;
        // The length must match the string in the area, without the NUL, because the next call
        // appends at that place.
        EXPECT_EQ(used, static_cast<int32_t>(row.value.size())) << row.what;
        EXPECT_EQ(cursor, row.cursor_after) << row.what;
    }
}

// The offset is that of the first body byte, or -1 when there is no empty line.
struct BodyRow
{
    const char *what;
    std::string text;
    int32_t offset;
};

TEST(HeaderBodyOffset, FindsTheFirstBlankLine)
{
    // "A: b" with two CR LF takes 4 + 4 = 8 bytes, which is also the result when no body follows.
    // A CR LF pair is preferred even if a bare LF pair comes earlier: in the fourth row the bare
    // pair ends at 6, but the answer is 11.
    const BodyRow rows[] = {
        {"CR LF blank line", "A: b\r\n\r\nbody\r\n", 8},
        {"bare LF blank line", "A: b\n\nbody\n", 6},
        {"blank line ends the text", "A: b\r\n\r\n", 8},
        {"CR LF wins over an earlier bare LF blank line", "A: b\n\nx\r\n\r\ny", 11},
        {"no empty line", "A: b\r\nC: d\r\n", -1},
        {"empty text", "", -1},
        {"CR LF cut before its last LF", "A: b\r\n\r", -1},
    };
    for (const BodyRow &row : rows) {
        ExactText exact(row.text);
        EXPECT_EQ(header_body_offset(exact.data(), exact.length()), row.offset)
            << row.what << ": " << shown(row.text);
    }
}

} // namespace
