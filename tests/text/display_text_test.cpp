// Header values of real mail as the list and the viewer show them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "headers/display_text.h"

namespace {

// Checks how raw header bytes become text for people: encoded words, raw 8-bit bytes, address
// lists and dates. display_init runs once for the suite, before its first test, because the
// display functions are used only after it. Table-driven tests compare exact UTF-8 results, while
// the later ones check properties: output is valid UTF-8 without NUL, and threads get the same
// answers as a single caller.
class DisplayText : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        display_init();
    }
};

// One row of a table: `name` only labels a failure, `value` is the raw header value and `shown`
// the exact UTF-8 expected.
struct Case
{
    const char *name;
    const char *value;
    const char *shown;
};

// The length comes from strlen, so a value with a NUL inside would be cut here; tests with such
// values call the display functions directly with an explicit length.
std::string header_text(const char *value)
{
    return display_header_text(value, strlen(value));
}

// "ä" forty times as one Q word: 249 characters, over RFC 2047's 75.
std::string long_word()
{
    // Each round adds six characters that stand for the two UTF-8 bytes of one letter, so the word
    // is far longer than the text it yields.
    std::string word = "=?UTF-8?Q?";
    for (int i = 0; i < 40; i++)
        word += "=C3=A4";
    return word + "?=";
}

TEST_F(DisplayText, SubjectsOfRealMail)
{
    // Adjacent words must be joined as bytes before the character set is applied: "Gr=C3" and
    // "=BC=C3=9Fe" each hold half of the ü (C3 BC), and decoding them one by one would spoil it.
    // The blank or tab between two words vanishes, but one between a word and ordinary text stays.
    // Raw bytes are judged as a whole: in "\xc3\xa9 \xe9" the lone E9 is not UTF-8, so C3 A9 is
    // also read as windows-1252 and gives "Ã©" instead of "é".
    const Case cases[] = {
        {"Q word", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=", "Grüße aus Köln"},
        {"B word", "=?UTF-8?B?SsO2cmcgTcO8bGxlcg==?=", "Jörg Müller"},
        {"lower-case letters", "=?utf-8?b?SsO2cmc=?= und =?iso-8859-1?q?J=F6rg?=", "Jörg und Jörg"},
        {"text around a word", "Re: =?UTF-8?Q?Fr=C3=BChst=C3=BCck?= morgen",
         "Re: Frühstück morgen"},
        {"adjacent words are joined", "=?UTF-8?Q?Gr=C3=BC?= =?UTF-8?Q?=C3=9Fe?=", "Grüße"},
        {"adjacent B words, the first one padded",
         "=?UTF-8?B?R3LDvA==?= =?UTF-8?B?w59l?=", "Grüße"},
        {"a character split across two B words", "=?UTF-8?B?R3LD?= =?UTF-8?B?vMOfZQ==?=", "Grüße"},
        {"a character split across two words",
         "=?UTF-8?Q?Gr=C3?=\t=?UTF-8?Q?=BC=C3=9Fe?=", "Grüße"},
        {"mixed character sets in one field",
         "=?ISO-8859-1?Q?Caf=E9?= und =?KOI8-R?B?8NLJ18XU?= =?UTF-8?B?4oKs?=", "Café und Привет€"},
        {"ISO-2022-JP", "=?ISO-2022-JP?B?GyRCJEskWyRzJDQbKEI=?=", "にほんご"},
        {"KOI8-R", "=?koi8-r?Q?=F0=D2=C9=D7=C5=D4_=CD=C9=D2?=", "Привет мир"},
        {"windows-1252 word", "=?windows-1252?Q?=80_5_=96_=93ok=94?=", "€ 5 – “ok”"},
        {"RFC 2231 language tag", "=?UTF-8*de?Q?Gr=C3=BC=C3=9Fe?=", "Grüße"},
        {"word glued to text", "Re:=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=!", "Re:Grüße!"},
        {"unknown character set, UTF-8 bytes", "=?x-unknown?Q?caf=C3=A9?=", "café"},
        {"raw UTF-8 bytes",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         "Grüße"},
        {"raw windows-1252 bytes", "Caf\xe9 \x80 5 \x93ok\x94", "Café € 5 “ok”"},
        {"invalid UTF-8 is read as windows-1252 as a whole", "\xc3\xa9 \xe9", "Ã© é"},
        {"unassigned windows-1252 byte: a C1 control, shown as U+FFFD", "a\x81z", "a\xef\xbf\xbdz"},
        {"raw bytes beside a word", "=?UTF-8?Q?=E2=82=AC?= \xe9t\xe9", "€ été"},
        {"word without its end shown as it is", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe",
         "=?UTF-8?Q?Gr=C3=BC=C3=9Fe"},
        {"unknown encoding letter shown as it is", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
        {"empty charset shown as it is", "=??Q?abc?=", "=??Q?abc?="},
        {"plain ASCII unchanged", "Meeting at 10:00 (50% off) %s %d",
         "Meeting at 10:00 (50% off) %s %d"},
        {"empty", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(header_text(c.value), c.shown) << c.name;

    // Forty letters of two bytes each, 80 bytes in all: the over-long word must be decoded
    // completely, neither cut nor left as it is.
    std::string expected;
    for (int i = 0; i < 40; i++)
        expected += "ä";
    EXPECT_EQ(header_text(long_word().c_str()), expected) << "over-long word";
    // A null pointer with length 0 is valid input and gives an empty text.
    EXPECT_EQ(display_header_text(nullptr, 0), "");
}

TEST_F(DisplayText, FromShowsNameAndAddress)
{
    // A comma parts addresses only outside quotes: "M\xfcller, Hans" stays one name and loses its
    // quotes, while Bob and René are two entries. Quotes inside the address itself, as in "j.m",
    // are kept. A name equal to the address is dropped even when the case differs, and the
    // spelling in the angle brackets is shown.
    const Case cases[] = {
        {"encoded name", "=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.de>",
         "Jörg Müller <joerg@example.de>"},
        {"encoded word in a quoted name, quoted address",
         "\"=?UTF-8?B?SsO2cmc=?= M.\" <\"j.m\"@example.de>", "Jörg M. <\"j.m\"@example.de>"},
        {"address alone", "plain@example.com", "plain@example.com"},
        {"address in brackets alone", "<plain@example.com>", "plain@example.com"},
        {"quoted name with a comma", "\"M\xfcller, Hans\" <hans@example.de>",
         "Müller, Hans <hans@example.de>"},
        {"two addresses", "Bob <bob@x.org>, =?ISO-8859-1?Q?Ren=E9?= <rene@y.fr>",
         "Bob <bob@x.org>, René <rene@y.fr>"},
        {"old comment form", "joe@example.com (Joe Smith)", "Joe Smith <joe@example.com>"},
        {"group", "Undisclosed recipients:;", "Undisclosed recipients: ;"},
        {"name that is the address", "\"Info@Example.com\" <info@example.com>", "info@example.com"},
        {"raw UTF-8 name", "J\xc3\xb6rg <j@example.de>", "Jörg <j@example.de>"},
        {"empty", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(display_address_text(c.value, strlen(c.value)), c.shown) << c.name;
}

TEST_F(DisplayText, ResultsAreValidUtf8)
{
    // Invalid bytes inside an encoded word, NUL bytes and stray high bytes.
    const std::string values[] = {"=?UTF-8?B?/w==?=", "=?UTF-8?Q?=FF=FE?= \xff",
                                  std::string("a\0b", 3), "=?ISO-2022-JP?B?GyRC?="};
    // The value with a NUL is built with its length, since a plain literal would end at "a".
    for (const std::string &value : values) {
        const std::string shown = display_header_text(value.data(), value.size());
        EXPECT_EQ(shown.find('\0'), std::string::npos) << value;
        // display_raw_text serves as the validity check: it returns valid UTF-8 unchanged but
        // reads anything else as windows-1252, which would alter the non-ASCII bytes and make the
        // comparison fail.
        const std::string reread = display_raw_text(shown.data(), shown.size());
        EXPECT_EQ(reread, shown) << value << ": not valid UTF-8";
    }
}

TEST_F(DisplayText, RawBytesWithNulStillReadAsUtf8)
{
    // Seven bytes, given by length because of the NUL. The NUL becomes U+FFFD (EF BF BD) and must
    // not count as invalid UTF-8, or C3 BC would come out as two windows-1252 characters.
    const std::string bytes("Gr\xc3\xbc\0\xc3\x9f", 7);
    EXPECT_EQ(display_raw_text(bytes.data(), bytes.size()), "Grü\xef\xbf\xbdß");
    // Here the lone E9 does force windows-1252, and the NUL still becomes U+FFFD.
    EXPECT_EQ(display_raw_text("a\0\xe9", 3), "a\xef\xbf\xbdé");
}

// After display_init, calls on several threads at once give what one thread gets.
TEST_F(DisplayText, ThreadsDecodeAlike)
{
    const std::string values[] = {
        "=?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <j@example.de>",
        "=?ISO-2022-JP?B?GyRCJEskWyRzJDQbKEI=?=", "=?KOI8-R?B?8NLJ18XU?= und Caf\xe9"};
    // Worked out on this thread before the others start; afterwards both lists are only read, so
    // they need no lock.
    std::vector<std::string> expected;
    for (const std::string &value : values)
        expected.push_back(display_address_text(value.data(), value.size()));
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 300;
    // Shared by all the threads, hence atomic; it is compared once, after they have ended.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&] {
            for (int round = 0; round < ROUNDS; round++) {
                // Cycles through the three values, so in 300 rounds each thread decodes each value
                // 100 times, switching character set from call to call.
                const size_t i = size_t(round) % std::size(values);
                if (display_address_text(values[i].data(), values[i].size()) != expected[i])
                    mismatches++;
            }
        });
    }
    // The lambdas hold references to this function's locals, so the threads must end before it
    // returns; destroying a thread that was not joined would also end the program.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(DisplayText, DateMomentAppliesTheZone)
{
    int64_t seconds = 0;
    ASSERT_TRUE(display_date_moment("Tue, 15 Nov 1994 08:12:31 +0200", 31, &seconds));
    // 08:12:31 at +0200 is 06:12:31 UTC: 9084 days of 86400 s plus 22351 s. The GMT form below
    // must give the same moment.
    EXPECT_EQ(seconds, 784879951);
    const char *utc = "Tue, 15 Nov 1994 06:12:31 GMT";
    ASSERT_TRUE(display_date_moment(utc, strlen(utc), &seconds));
    EXPECT_EQ(seconds, 784879951);
    // A marker value: after both failed calls it must still be 5, since a failure leaves the
    // output alone.
    seconds = 5;
    EXPECT_FALSE(display_date_moment("no date at all", 14, &seconds));
    EXPECT_FALSE(display_date_moment(nullptr, 0, &seconds));
    EXPECT_EQ(seconds, 5);
}

} // namespace
