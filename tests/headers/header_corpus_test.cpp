// SPDX-License-Identifier: GPL-3.0-or-later
// The header search over real messages, against values worked out independently by
// tests/data/headers/make_expected.py (see its top for how corpus_expected.tsv was made).
#include "headers/header_date.h"
#include "headers/header_fields.h"
#include "tests/support/corpus_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string DATA = VARNOK_TEST_DATA_DIR;
const char *const FIELD_NAMES[] = {"From", "Subject", "Date"};
// Body lines a TOP reply carries in these tests; the expected file was made with the same number.
constexpr int BODY_LINES = 3;

struct Expected
{
    std::map<std::string, std::string> values; // field name to value; absent fields are missing
    bool local_date = false;
    int date[6] = {};
    int32_t body_crlf = -1;
    int32_t body_raw = -1;
};

std::map<std::string, Expected> read_expected()
{
    std::map<std::string, Expected> all;
    std::ifstream in(DATA + "/headers/corpus_expected.tsv");
    EXPECT_TRUE(in.good()) << "corpus_expected.tsv not readable";
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> p = corpus_split_tabs(line);
        if (p.size() < 3)
            continue;
        Expected &e = all[p[0]];
        if (p[1] == "field" && p.size() >= 5 && p[3] == "found")
            e.values[p[2]] = corpus_from_hex(p[4]);
        else if (p[1] == "date" && p[2] == "local")
            e.local_date = true;
        else if (p[1] == "date" && p.size() == 8)
            for (int i = 0; i < 6; i++)
                e.date[i] = std::stoi(p[2 + i]);
        else if (p[1] == "body" && p.size() == 4) {
            e.body_crlf = std::stoi(p[2]);
            e.body_raw = std::stoi(p[3]);
        }
    }
    return all;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every bare LF written as CR LF, as a POP3 server sends the lines.
std::string with_crlf(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// The text a TOP reply carries: the header block up to its blank line, that line, the first
// BODY_LINES body lines and the "." line that ends the reply (`end` is its line end).
std::string top_text(const std::string &message, const std::string &end)
{
    size_t at = 0;
    size_t body = std::string::npos;
    while (at < message.size()) {
        const size_t lf = message.find('\n', at);
        if (lf == std::string::npos)
            break;
        if (lf == at || (lf == at + 1 && message[at] == '\r')) {
            body = lf + 1;
            break;
        }
        at = lf + 1;
    }
    if (body == std::string::npos)
        return message + "." + end;
    size_t stop = body;
    for (int i = 0; i < BODY_LINES && stop < message.size(); i++) {
        const size_t lf = message.find('\n', stop);
        stop = lf == std::string::npos ? message.size() : lf + 1;
    }
    return message.substr(0, stop) + "." + end;
}

// A copy with no NUL after it, so that the sanitizer catches a read past the length.
std::unique_ptr<char[]> exact_copy(const std::string &text)
{
    std::unique_ptr<char[]> bytes(new char[text.empty() ? 1 : text.size()]);
    memcpy(bytes.get(), text.data(), text.size());
    return bytes;
}

// What the caller of header_find_field sees of a value: a C string.
std::string as_c_string(const std::string &value)
{
    return value.substr(0, value.find('\0'));
}

void check_text(const std::string &text, const Expected &expected, int32_t body_offset)
{
    const std::unique_ptr<char[]> bytes = exact_copy(text);
    const int32_t length = static_cast<int32_t>(text.size());
    std::string date_value;
    bool has_date = false;
    for (const char *name : FIELD_NAMES) {
        char out[HEADER_VALUE_CAPACITY];
        const int found = header_find_field(out, name, bytes.get(), length, 0);
        const auto want = expected.values.find(name);
        if (want == expected.values.end()) {
            EXPECT_EQ(found, 0) << name << " should be absent; found \"" << out << "\"";
            continue;
        }
        ASSERT_EQ(found, 1) << name << " not found";
        EXPECT_EQ(std::string(out), as_c_string(want->second)) << name;
        if (strcmp(name, "Date") == 0) {
            date_value = out;
            has_date = true;
        }
    }
    HeaderDate date{};
    const bool parsed = has_date && date_parse(date_value.c_str(), date_value.size(), &date);
    if (expected.local_date) {
        EXPECT_FALSE(parsed) << "Date \"" << date_value << "\" should fall back to the local time";
    } else {
        ASSERT_TRUE(parsed) << "Date \"" << date_value << "\" rejected";
        const int got[6] = {date.day, date.month, date.year, date.hour, date.minute, date.second};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(got[i], expected.date[i])
                << "date field " << i << " of \"" << date_value << "\"";
    }
    EXPECT_EQ(header_body_offset(bytes.get(), length), body_offset);
}

TEST(HeaderCorpus, FindsFromSubjectAndDateOfEveryMessage)
{
    const std::map<std::string, Expected> expected = read_expected();
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(DATA + "/corpus")) {
        if (entry.path().extension() == ".eml")
            files.push_back(entry.path().filename().string());
    }
    ASSERT_FALSE(files.empty());
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const auto e = expected.find(file);
        ASSERT_NE(e, expected.end()) << "no expected values for " << file;
        ASSERT_GE(e->second.body_crlf, 0);
        const std::string message = read_file(DATA + "/corpus/" + file);
        {
            SCOPED_TRACE("CR LF, as a POP3 server sends it");
            check_text(top_text(with_crlf(message), "\r\n"), e->second, e->second.body_crlf);
        }
        {
            SCOPED_TRACE("raw line ends");
            check_text(top_text(message, "\n"), e->second, e->second.body_raw);
        }
    }
    for (const auto &[file, values] : expected)
        EXPECT_TRUE(std::filesystem::exists(DATA + "/corpus/" + file)) << file;
}

} // namespace
