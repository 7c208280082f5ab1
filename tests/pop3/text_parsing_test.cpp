// SPDX-License-Identifier: GPL-3.0-or-later
// Tables for the text helpers, the tokenizer, the count parser and the host classification.
#include "base/text_helpers.h"
#include "net/transport.h"
#include "pop3/pop3_reply.h"
#include "pop3/tokenizer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Runs tables of inputs through the text helpers, the tokenizer, the STAT and LIST count parsers
// and the host classification, with no server involved. Each table has its own case type, and a
// loop compares every entry and names it when it fails. The tokenizer keeps its place between
// calls, so all_tokens collects one text to its end before another begins. The parser tests preset
// their outputs to -1, so an expected 0 proves that the output was written.
struct TokenCase
{
    const char *name;
    std::string text;
    const char *delimiters;
    std::vector<std::string> tokens; // every token up to the null result
};

// The first call passes the text and later ones pass null to go on from where the last stopped.
// Starting another text in between would lose that place, so calls for two texts cannot be mixed.
std::vector<std::string> all_tokens(const std::string &text, const char *delimiters)
{
    std::vector<std::string> tokens;
    const char *t = next_token(text.c_str(), delimiters);
    // Bounded: a text of at most 255 characters yields at most 256 tokens.
    for (int i = 0; t && i < 300; i++) {
        tokens.push_back(t);
        t = next_token(nullptr, delimiters);
    }
    return tokens;
}

TEST(NextTokenTest, Table)
{
    const std::string long_word(300, 'a');
    // A number ends at its last digit and takes one following character with it, whatever that is:
    // "12ab" gives "12" and "b". In "+OK 3 1234\r\n" the number 1234 swallows the CR, and the
    // remaining LF is only white space, which yields the final empty token. After a word such as
    // "octets" the line end stays attached, because only the given delimiters end a word.
    const TokenCase cases[] = {
        {"stat_reply", "+OK 3 1234\r\n", " ", {"+OK", "3", "1234", ""}},
        {"two_blanks_between_numbers", "+OK 3  1234\r\n", " ", {"+OK", "3", "1234", ""}},
        {"word_as_third_token", "+OK 3 octets\r\n", " ", {"+OK", "3", "octets\r\n"}},
        {"bare_ok_keeps_line_end", "+OK\r\n", " ", {"+OK\r\n"}},
        {"leading_white_space_skipped", " \t+OK x", " ", {"+OK", "x"}},
        {"empty_text", "", " ", {}},
        {"only_white_space_gives_empty_word", "   ", " ", {""}},
        {"word_starting_on_delimiter_is_empty", ",a", ",", {"", "a"}},
        {"number_skips_the_one_char_after_it", "12ab", " ", {"12", "b"}},
        {"quoted_with_doubled_quote", "'it''s'", " ", {"it's"}},
        {"double_quoted", "\"a b\" c", " ", {"a b", "c"}},
        {"unterminated_quote_runs_to_end", "'abc", " ", {"abc"}},
        {"other_quote_inside_is_kept", "'say \"hi\"'", " ", {"say \"hi\""}},
        {"several_delimiters", "a,b;c", ",;", {"a", "b", "c"}},
        {"only_first_255_characters_seen", long_word, " ", {std::string(255, 'a')}},
    };
    for (const TokenCase &c : cases)
        EXPECT_EQ(all_tokens(c.text, c.delimiters), c.tokens) << c.name << ": '" << c.text << "'";
}

TEST(NextTokenTest, NullTextGoesOnAfterTheEndWithNull)
{
    // This call uses up the whole text. Asking twice more shows that the end is lasting and that
    // null does not start the text again.
    ASSERT_NE(next_token("x", " "), nullptr);
    EXPECT_EQ(next_token(nullptr, " "), nullptr);
    EXPECT_EQ(next_token(nullptr, " "), nullptr);
}

// Shared by the two parser tests below; `first` and `second` are the values expected in the
// outputs, also when the line is refused.
struct CountsCase
{
    const char *name;
    const char *line;
    int result;
    long first;
    long second;
};

TEST(ParseCountsTest, Table)
{
    // Only an exact, upper-case "+OK" word is accepted. After it a missing or non-numeric field
    // counts as 0 and the line still passes, so a result of 1 does not prove that the numbers were
    // there.
    const CountsCase cases[] = {
        {"stat", "+OK 3 1234\r\n", 1, 3, 1234},
        {"two_blanks", "+OK 3  1234\r\n", 1, 3, 1234},
        {"list_echo_and_size", "+OK 7 2048\r\n", 1, 7, 2048},
        {"word_as_third_token", "+OK 3 octets\r\n", 1, 3, 0},
        {"word_as_second_token", "+OK many 5\r\n", 1, 0, 5},
        {"no_numbers", "+OK\r\n", 1, 0, 0},
        {"only_one_number", "+OK 4\r\n", 1, 4, 0},
        {"error_status", "-ERR 3 1234\r\n", 0, 0, 0},
        {"ok_glued_to_text", "+OKAY 3 4\r\n", 0, 0, 0},
        {"lower_case_ok", "+ok 3 4\r\n", 0, 0, 0},
    };
    for (const CountsCase &c : cases) {
        long first = -1, second = -1;
        EXPECT_EQ(pop3_parse_counts(&first, &second, c.line), c.result) << c.name;
        EXPECT_EQ(first, c.first) << c.name << ": " << c.line;
        EXPECT_EQ(second, c.second) << c.name << ": " << c.line;
    }
}

// STAT's counts: only a sound count and size pass; the rest is a server's fault, which no
// caller may go on with (a negated most-negative count overflowed the progress text).
TEST(ParseStatTest, Table)
{
    // Stricter than the table above: a count may be 0 to 100000000 and a size may not be negative.
    // One bad field clears both outputs, so "+OK 3 -5" gives 0 and 0. The two huge counts are one
    // below the smallest 64-bit value and the largest one itself.
    const CountsCase cases[] = {
        {"sound", "+OK 3 1234\r\n", 1, 3, 1234},
        {"empty_mailbox", "+OK 0 0\r\n", 1, 0, 0},
        {"at_the_limit", "+OK 100000000 5\r\n", 1, 100000000, 5},
        {"negative_count", "+OK -1 10\r\n", 0, 0, 0},
        {"most_negative_count", "+OK -9223372036854775809 10\r\n", 0, 0, 0},
        {"absurd_count", "+OK 9223372036854775807 10\r\n", 0, 0, 0},
        {"over_the_limit", "+OK 100000001 5\r\n", 0, 0, 0},
        {"negative_size", "+OK 3 -5\r\n", 0, 0, 0},
        {"refused", "-ERR 3 1234\r\n", 0, 0, 0},
    };
    for (const CountsCase &c : cases) {
        long count = -1, size = -1;
        EXPECT_EQ(pop3_parse_stat(&count, &size, c.line), c.result) << c.name;
        EXPECT_EQ(count, c.first) << c.name;
        EXPECT_EQ(size, c.second) << c.name;
    }
}

// `expected` is the offset just past the first match, or 0 for none. The two cannot be confused,
// because a match of at least one character ends at 1 or later.
struct FindCase
{
    const char *name;
    std::string data;
    size_t data_length;
    std::string pattern;
    size_t expected;
};

TEST(FindAfterTest, Table)
{
    // In "+OK hi\r\nnext" the pattern starts at 6 and ends at 8. In the partial-match case a try
    // from offset 1 fits four characters and fails on the fifth; the search must then start again
    // early enough to find the match from 5 to 10. With "ab\r\n" cut to length 3 the LF lies
    // outside, so nothing is found.
    const FindCase cases[] = {
        {"at_start", "\r\nxy", 4, "\r\n", 2},
        {"in_middle", "+OK hi\r\nnext", 12, "\r\n", 8},
        {"absent", "+OK hi", 6, "\r\n", 0},
        {"empty_pattern", "abc", 3, "", 0},
        {"empty_data", "", 0, "\r\n", 0},
        {"partial_match_restarts", "\r\r\n.\r\r\n.\r\n", 10, "\r\n.\r\n", 10},
        {"overlapping_prefix", "aab", 3, "ab", 3},
        {"beyond_length_not_seen", "ab\r\n", 3, "\r\n", 0},
        {"first_occurrence", "x\r\ny\r\n", 6, "\r\n", 3},
        {"pattern_at_very_end", "body\r\n.\r\n", 9, "\r\n.\r\n", 9},
    };
    for (const FindCase &c : cases)
        EXPECT_EQ(find_after(c.data.data(), c.data_length, c.pattern.data(), c.pattern.size()),
                  c.expected)
            << c.name;
}

// `label` is the text expected from last_label(), and `numeric` is the class expected for the
// whole host.
struct HostCase
{
    const char *name;
    const char *host;
    bool numeric;
    const char *label;
};

TEST(HostClassTest, Table)
{
    // In these cases the class follows from the last label alone: a leading digit or an empty
    // label makes the host numeric. So "host.3com" is numeric although it is no address, and
    // "mail.example.com." stays a name, its trailing dot kept in the label "com.".
    const HostCase cases[] = {
        {"dotted_address", "127.0.0.1", true, "1"},
        {"dotted_name", "mail.example.com", false, "com"},
        {"name_without_dot", "localhost", false, "localhost"},
        {"absolute_name_is_a_name", "mail.example.com.", false, "com."},
        {"absolute_single_label", "localhost.", false, "localhost."},
        {"absolute_dotted_address", "10.0.0.1.", true, "1."},
        {"letter_after_number", "10.0.0.1a", true, "1a"},
        {"last_label_starts_with_digit", "host.3com", true, "3com"},
        {"empty_text", "", true, ""},
        {"lone_dot", ".", true, ""},
        {"two_trailing_dots", "mail..", true, ""},
        {"upper_case_name", "MAIL.EXAMPLE.COM", false, "COM"},
    };
    for (const HostCase &c : cases) {
        EXPECT_EQ(is_numeric_host(c.host), c.numeric) << c.name << ": '" << c.host << "'";
        EXPECT_STREQ(last_label(c.host), c.label) << c.name;
    }
}

TEST(CopyBoundedTest, CopiesUpToTheBoundAndTerminates)
{
    // The bound of 7 does not include the terminator, so the area needs eight bytes.
    char area[8];
    EXPECT_EQ(copy_bounded(area, "abcdefghij", 7), 7u);
    EXPECT_STREQ(area, "abcdefg");
    // Copies over the longer text, so the terminator must come right after "ab"; otherwise the old
    // "cdefg" would still show.
    EXPECT_EQ(copy_bounded(area, "ab", 7), 2u);
    EXPECT_STREQ(area, "ab");
}

} // namespace
