// SPDX-License-Identifier: GPL-3.0-or-later
// The Readable view's text of the real messages in tests/data/corpus after a TOP of 40 lines,
// against texts worked out independently by tests/data/text/make_corpus_bodies.py (Python's
// email package). The reply is built as a POP3 server sends it: CR LF line ends, dot-stuffing
// and the closing "." line; the body is read from what the message table keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>

#include "headers/display_text.h"
#include "headers/mime_body.h"
#include "session/message_entry.h"
#include "tests/support/corpus_table.h"

namespace {

const std::string DATA = VARNOK_TEST_DATA_DIR;
constexpr int BODY_LINES = 40; // as in make_corpus_bodies.py
// The bytes of a TOP reply the listing's 20,000-byte buffer keeps.
constexpr size_t REPLY_KEPT = 19999;

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The TOP reply text of `raw` with `lines` body lines, as a POP3 server sends it.
std::string top_reply(const std::string &raw, int lines)
{
    std::vector<std::string> all;
    std::string line;
    std::istringstream in(raw);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        all.push_back(line);
    }
    std::string reply;
    size_t i = 0;
    for (; i < all.size() && !all[i].empty(); i++)
        reply += all[i] + "\r\n";
    reply += "\r\n";
    for (size_t k = i + 1; k < all.size() && k <= i + size_t(lines); k++)
        reply += (all[k].rfind('.', 0) == 0 ? "." : "") + all[k] + "\r\n";
    return reply + ".\r\n";
}

TEST(CorpusBody, ReadableTextAsPythonReadsIt)
{
    display_init();
    std::ifstream table(DATA + "/text/corpus_bodies.tsv");
    ASSERT_TRUE(table.good());
    int plain = 0;
    std::string row;
    while (std::getline(table, row)) {
        std::istringstream fields(row);
        std::string name, kind, hex;
        std::getline(fields, name, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, hex, '\t');
        std::string reply = top_reply(read_file(DATA + "/corpus/" + name), BODY_LINES);
        if (reply.size() > REPLY_KEPT)
            reply.resize(REPLY_KEPT); // as the listing keeps a reply too long for its buffer
        MessageEntry entry{};
        entry_fill_from_headers(&entry, reply.c_str(), int32_t(reply.size()));
        std::string shown;
        const MimeBodyState state =
            mime_readable_body(entry.fields, entry.fields ? strlen(entry.fields) : 0, entry.text,
                               entry.text ? strlen(entry.text) : 0, &shown);
        EXPECT_TRUE(g_utf8_validate(shown.data(), gssize(shown.size()), nullptr)) << name;
        if (kind == "plain") {
            plain++;
            // The view may name attachments after the text.
            const std::string text = shown.substr(0, shown.find("\n\n[Attachment: "));
            EXPECT_EQ(state, MIME_BODY_TEXT) << name;
            EXPECT_EQ(text, corpus_from_hex(hex)) << name;
        } else if (kind == "cut") {
            // mail_outlook_1: its header block alone is larger than the buffer.
            EXPECT_EQ(state, MIME_BODY_NO_LINES) << name;
        }
        entry_release_texts(&entry);
    }
    EXPECT_GE(plain, 15);
}

} // namespace
