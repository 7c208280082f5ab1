// SPDX-License-Identifier: GPL-3.0-or-later
// The From and Subject of the real messages in tests/data/corpus as the list shows them, against
// texts worked out independently by tests/data/text/make_corpus_display.py (Python's email
// package). The raw values are those the message table keeps (tests/data/headers), so this also
// shows that plain values are shown as before, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "headers/display_text.h"
#include "tests/support/corpus_table.h"

namespace {

const std::string DATA = VARNOK_TEST_DATA_DIR;

// The first `key_columns` columns, each followed by a blank, to the hex column `value_column`.
std::map<std::string, std::string> read_table(const std::string &path, size_t key_columns,
                                              size_t value_column)
{
    std::map<std::string, std::string> table;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> p = corpus_split_tabs(line);
        if (p.size() <= value_column)
            continue;
        std::string key;
        for (size_t i = 0; i < key_columns; i++)
            key += p[i] + " ";
        table[key] = corpus_from_hex(p[value_column]);
    }
    return table;
}

// Where the two readers part, GMime's reading is the one a mail program shows.
const std::map<std::string, std::string> READINGS_OF_OUR_OWN = {
    // "a@b <c@d>": Python sees two addresses; the name is the text before the angle brackets.
    {"mail_test_15.eml From ", "purchasing@aquillaindustries.com <do-not-reply@ncs.gov.ng>"},
    {"mail_test_19.eml From ", "alice@example.com <bob@example.com>"},
    // An encoded name that is the address itself: the address is shown once.
    {"mail_test_17.eml From ", "notificaccion-clientes@bbva.mx"},
};

TEST(CorpusDisplay, FromAndSubjectAsTheListShowsThem)
{
    display_init();
    // file, "field", name, "found", hex: the raw values, keyed as "file name ".
    std::map<std::string, std::string> raw;
    {
        std::ifstream in(DATA + "/headers/corpus_expected.tsv");
        ASSERT_TRUE(in.good());
        std::string line;
        while (std::getline(in, line)) {
            const std::vector<std::string> p = corpus_split_tabs(line);
            if (p.size() >= 5 && p[1] == "field" && p[3] == "found")
                raw[p[0] + " " + p[2] + " "] = corpus_from_hex(p[4]);
        }
    }
    const std::map<std::string, std::string> shown =
        read_table(DATA + "/text/corpus_display.tsv", 2, 2);
    ASSERT_GE(shown.size(), size_t(40));
    for (const auto &[key, expected] : shown) {
        ASSERT_EQ(raw.count(key), size_t(1)) << key;
        const std::string &value = raw[key];
        const bool is_from = key.find(" From ") != std::string::npos;
        const std::string got = is_from ? display_address_text(value.data(), value.size())
                                        : display_header_text(value.data(), value.size());
        const auto own = READINGS_OF_OUR_OWN.find(key);
        EXPECT_EQ(got, own != READINGS_OF_OUR_OWN.end() ? own->second : expected) << key;
        // A plain Subject is shown exactly as the server sent it.
        if (!is_from && value.find("=?") == std::string::npos) {
            EXPECT_EQ(got, value) << key;
        }
    }
}

} // namespace
