// SPDX-License-Identifier: GPL-3.0-or-later
// The readable text of the first lines of real-world messages, as TOP brings them.
#include <gtest/gtest.h>

#include <string>

#include "headers/display_text.h"
#include "headers/html_text.h"
#include "headers/mime_body.h"

namespace {

// Checks the path from a TOP reply to readable text: undoing the dot-stuffing, choosing a part,
// decoding it, converting its character set and, for HTML, removing the markup. The fixture calls
// display_init once before the MimeBody tests. One table drives mime_readable_body from end to
// end, and two further tests look at mime_unstuff_body and html_to_text alone, so a failure there
// points to the step at fault. Many inputs stop in mid-part or mid-character, as a reply limited
// to a number of lines or bytes does.
class MimeBody : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        display_init();
    }
};

// One message and its expected view. The header lines and the body are separate because
// mime_readable_body takes them as two arguments; `shown` is empty for the states that yield no
// text.
struct Case
{
    const char *name;
    const char *fields;     // header lines that describe the body
    const char *reply_body; // the TOP reply after the header block, dot-stuffed
    MimeBodyState state;
    const char *shown;
};

// Shared by the cases that differ only in how far the body got: a complete one, one without lines,
// and one that ends before the first boundary.
const char ALTERNATIVE_FIELDS[] = "MIME-Version: 1.0\r\n"
                                  "Content-Type: multipart/alternative; boundary=\"b1_x\"\r\n";

// A tail that cannot be completed is dropped, not shown as a wrong character: "R3LDvMM=" gives 47
// 72 C3 BC C3, and the last C3 is half a letter, so "Grü" remains. Likewise the "=\r" at the end
// of a cut reply disappears. A declared character set is not taken literally: byte 80 under
// iso-8859-1 shows as €, its windows-1252 meaning. A lone "." means no lines came, whereas a
// preamble without a part is MIME_BODY_NO_TEXT. A text/plain part marked as an attachment is
// listed by name and its content left out.
const Case CASES[] = {
    {"multipart/alternative takes the plain part", ALTERNATIVE_FIELDS,
     "This is a multi-part message in MIME format.\r\n"
     "\r\n"
     "--b1_x\r\n"
     "Content-Type: text/plain; charset=UTF-8\r\n"
     "Content-Transfer-Encoding: quoted-printable\r\n"
     "\r\n"
     "Sch=C3=B6ne Gr=C3=BC=C3=9Fe aus K=C3=B6ln, und ein sehr langer Satz, der um=\r\n"
     "gebrochen wurde.\r\n"
     "\r\n"
     "--b1_x\r\n"
     "Content-Type: text/html; charset=UTF-8\r\n"
     "\r\n"
     "<p>HTML should not be shown</p>\r\n"
     "--b1_x--\r\n"
     ".\r\n",
     MIME_BODY_TEXT, "Schöne Grüße aus Köln, und ein sehr langer Satz, der umgebrochen wurde."},
    {"quoted-printable in windows-1252 labelled iso-8859-1",
     "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
     "Content-Transfer-Encoding: quoted-printable\r\n",
     "Preis: 5 =80 =96 =93g=FCnstig=94=\r\n!\r\n.\r\n", MIME_BODY_TEXT, "Preis: 5 € – “günstig”!"},
    {"base64 in KOI8-R",
     "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: base64\r\n",
     "8NLJ18XULCDNydIhCg==\r\n.\r\n", MIME_BODY_TEXT, "Привет, мир!"},
    {"base64 in ISO-2022-JP",
     "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: base64\r\n",
     "GyRCJEskWyRzJDQbKEIK\r\n.\r\n", MIME_BODY_TEXT, "にほんご"},
    {"HTML only, as plain text",
     "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n",
     "<html><head><title>T</title><style>p {color: red}</style></head>\r\n"
     "<body><p>Hallo&nbsp;J=C3=B6rg,</p><p>Fish &amp; chips<br>for   two</p>\r\n"
     "<!-- hidden --><ul><li>one</li><li>two</li></ul></body></html>\r\n.\r\n",
     MIME_BODY_TEXT, "Hallo Jörg,\n\nFish & chips\nfor two\n\n- one\n- two"},
    {"cut inside a base64 part, in the middle of a character",
     "Content-Type: multipart/mixed; boundary=\"=_cut\"\r\n",
     "--=_cut\r\n"
     "Content-Type: text/plain; charset=utf-8\r\n"
     "Content-Transfer-Encoding: base64\r\n"
     "\r\n"
     "R3LDvMOfZSBhdXMgS8O2bG4K\r\n"
     "R3LDvMM=\r\n"
     ".\r\n",
     MIME_BODY_TEXT, "Grüße aus Köln\nGrü"},
    {"cut inside a GBK character",
     "Content-Type: text/plain; charset=gb2312\r\nContent-Transfer-Encoding: base64\r\n",
     "xOO6w6OsysC956GjvfHM7Mzsxvi63LrDoQ==\r\n.\r\n", MIME_BODY_TEXT, "你好，世界。今天天气很好"},
    {"UTF-8 labelled gb2312, invalid as GBK, read as UTF-8",
     "Content-Type: text/plain; charset=gb2312\r\nContent-Transfer-Encoding: base64\r\n",
     "MTLigqwvU3TDvGNr\r\n.\r\n", MIME_BODY_TEXT, "12€/Stück"},
    {"cut by the reply buffer: no closing line",
     "Content-Type: multipart/mixed; boundary=\"=_cut\"\r\n",
     "--=_cut\r\nContent-Type: text/plain; charset=utf-8\r\n"
     "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=C3=BC=C3=9Fe\r\nund mehr =\r",
     MIME_BODY_TEXT, "Grüße\nund mehr"},
    {"dot-stuffing undone, the closing line not shown", "",
     "..a line that began with a dot\r\n...\r\nlast\r\n.\r\n", MIME_BODY_TEXT,
     ".a line that began with a dot\n..\nlast"},
    {"no MIME, raw UTF-8", "",
     "Gr\xc3\xbc\xc3\x9f"
     "e\r\n.\r\n",
     MIME_BODY_TEXT, "Grüße"},
    {"no MIME, raw windows-1252", "",
     "Gr\xfc\xdf"
     "e \x80\r\n.\r\n",
     MIME_BODY_TEXT, "Grüße €"},
    {"unknown character set, UTF-8 bytes", "Content-Type: text/plain; charset=x-unknown\r\n",
     "caf\xc3\xa9\r\n.\r\n", MIME_BODY_TEXT, "café"},
    {"unknown character set, windows-1252 bytes", "Content-Type: text/plain; charset=x-unknown\r\n",
     "caf\xe9 \x80\r\n.\r\n", MIME_BODY_TEXT, "café €"},
    {"no lines fetched", ALTERNATIVE_FIELDS, ".\r\n", MIME_BODY_NO_LINES, ""},
    {"no lines at all", "", "", MIME_BODY_NO_LINES, ""},
    {"lines, but the first part has not begun", ALTERNATIVE_FIELDS,
     "This is a multi-part message in MIME format.\r\n.\r\n", MIME_BODY_NO_TEXT, ""},
    {"attachment names, RFC 2231 and RFC 2047", "Content-Type: multipart/mixed; boundary=\"m\"\r\n",
     "--m\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n"
     "--m\r\nContent-Type: application/pdf\r\n"
     "Content-Disposition: attachment; filename*=UTF-8''Gr%C3%BC%C3%9Fe%20%E2%82%AC.pdf\r\n"
     "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n"
     "--m\r\nContent-Type: text/plain; name=\"=?UTF-8?Q?K=C3=B6ln.txt?=\"\r\n"
     "Content-Disposition: attachment\r\n\r\nnot the text\r\n.\r\n",
     MIME_BODY_TEXT, "See the files.\n\n[Attachment: Grüße €.pdf]\n[Attachment: Köln.txt]"},
};

TEST_F(MimeBody, ReadableViews)
{
    for (const Case &c : CASES) {
        // Starts with old content so that the cases expecting an empty text prove that the output
        // is cleared, not merely left untouched.
        std::string shown = "stale";
        // strlen suits these tables because their fields and bodies contain no NUL; high bytes are
        // written as escapes or encoded.
        const MimeBodyState state = mime_readable_body(c.fields, strlen(c.fields), c.reply_body,
                                                       strlen(c.reply_body), &shown);
        EXPECT_EQ(state, c.state) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST_F(MimeBody, UnstuffKeepsLineEndsAndStopsAtTheLoneDot)
{
    // Line ends stay as they came, CR LF or bare LF, and "..b" loses one dot. The line holding
    // only "." ends the body, so "after" is not part of the result.
    EXPECT_EQ(mime_unstuff_body("a\r\n..b\n.\r\nafter\r\n", 19), "a\r\n.b\n");
    // An empty body is just the closing line, which leaves nothing.
    EXPECT_EQ(mime_unstuff_body(".\r\n", 3), "");
    // A reply cut short has no closing line; its last, unfinished line is kept and no line end is
    // added.
    EXPECT_EQ(mime_unstuff_body("cut line", 8), "cut line");
    // One leading dot is removed even when no second one follows; only a dot alone on its line
    // closes the body.
    EXPECT_EQ(mime_unstuff_body(".x", 2), "x");
    EXPECT_EQ(mime_unstuff_body(nullptr, 0), "");
}

// Uses TEST, not the fixture, so this suite makes no display_init call of its own before
// html_to_text.
TEST(HtmlText, ElementsReferencesAndCuts)
{
    // "<" opens a tag only when what follows can be one, so "1 < 2" and "3 <= 4" stay text, while
    // a quoted ">" as in "x>y" does not close its tag. A tag or comment cut off at the end is
    // dropped together with the blank before it. Blocks are set apart by an empty line, table rows
    // by a line end and cells by a blank. An unknown reference stays as written; number 0 and
    // 99999999, which is above the Unicode limit of 1114111, each become U+FFFD.
    const struct
    {
        const char *html;
        const char *text;
    } cases[] = {
        {"<b>bold</b> and <i>it</i>", "bold and it"},
        {"a<br>b<BR/>c", "a\nb\nc"},
        {"<div>one</div><div>two</div>", "one\n\ntwo"},
        {"&lt;tag&gt; &quot;q&quot; &#228; &#xE4; &euro; &unknown; & alone",
         "<tag> \"q\" ä ä € &unknown; & alone"},
        {"<script>alert('<p>x</p>')</script>shown", "shown"},
        {"<a href=\"x>y\">link</a>", "link"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
        {"<pre>line 1\nline 2</pre>", "line 1\nline 2"},
        {"text <span cut in the ta", "text"},
        {"1 < 2 and 3 <= 4", "1 < 2 and 3 <= 4"},
        {"text <!-- comment never closed", "text"},
        {"&#0; &#99999999;", "\xef\xbf\xbd \xef\xbf\xbd"},
    };
    // The HTML itself labels a failure, since these rows carry no name.
    for (const auto &c : cases)
        EXPECT_EQ(html_to_text(c.html, strlen(c.html)), c.text) << c.html;
}

} // namespace
