// SPDX-License-Identifier: GPL-3.0-or-later
// varnok-list asks the server only what it prints: --count STAT alone, --new UIDL and the new
// messages' LIST and TOP, --waybar the headers its tooltip names, and QUIT without waiting for
// its answer. The scripted server's transcripts pin the commands; a real Dovecot pins that the
// outputs are those of the full listing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/texts.h"
#include "settings/record_file.h"
#include "settings/seen_state.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/cli/cli_run.h"
#include "tests/settings/temp_folder.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/script_server.h"

namespace {

using Lines = std::vector<std::string>;

// One exchange of a script: the client lines the server reads, then what it answers.
struct Exchange
{
    // Is 2 where pipelined commands are read together; their replies then go out as one text.
    int lines;
    std::string reply;
};

std::string n_text(int n)
{
    return std::to_string(n);
}

// `n` has to be a single digit, because it is written after a 0 as the seconds: 3 gives 10:00:03.
// The header ends with a blank line and the closing dot follows at once, as TOP with 0 lines
// returns no body.
std::string top_of(int n)
{
    return "+OK\r\nFrom: Sender " + n_text(n) + " <s" + n_text(n) +
           "@example.org>\r\nSubject: Note " + n_text(n) + "\r\nDate: Tue, 15 Dec 2026 10:00:0" +
           n_text(n) + " +0000\r\n\r\n.\r\n";
}

// The ids must match those in the test's SeenState: id-1 and id-2 are recorded there, which leaves
// messages 3 and 4 as the new ones.
const char UIDL_REPLY[] = "+OK\r\n1 id-1\r\n2 id-2\r\n3 id-3\r\n4 id-4\r\n.\r\n";

// A mailbox of four messages ("Note 1" to "Note 4", ids id-1 to id-4), of which id-1 and id-2
// are recorded as seen.
struct TranscriptCase
{
    const char *name;
    Lines args;
    bool pipelining;           // CAPA lists PIPELINING
    std::vector<Exchange> run; // after STAT's reply
    Lines sent;                // the client's lines after STAT, QUIT last
    std::string out;
};

// In each row the line counts in `run` add up to the length of `sent` less one, for QUIT. The five
// exchanges of the tsv row, for example, go with six sent lines. If they differ, the script and
// the client fall out of step.
const std::vector<TranscriptCase> &transcript_cases()
{
    static const std::vector<TranscriptCase> cases = {
        {"count by STAT alone", {"--count"}, false, {}, {"QUIT\r\n"}, "4\n"},
        {"count of the new by UIDL alone",
         {"--count", "--new"},
         false,
         {{1, UIDL_REPLY}},
         {"UIDL\r\n", "QUIT\r\n"},
         "2\n"},
        {"the new ones listed, the seen ones never asked",
         {"--new", "--format", "tsv"},
         false,
         {{1, UIDL_REPLY},
          {1, "+OK 3 300\r\n"},
          {1, top_of(3)},
          {1, "+OK 4 400\r\n"},
          {1, top_of(4)}},
         {"UIDL\r\n", "LIST 3\r\n", "TOP 3 0\r\n", "LIST 4\r\n", "TOP 4 0\r\n", "QUIT\r\n"},
         "Lean\t3\t300\t2026-12-15T10:00:03+00:00\tSender 3 <s3@example.org>\tNote 3\n"
         "Lean\t4\t400\t2026-12-15T10:00:04+00:00\tSender 4 <s4@example.org>\tNote 4\n"},
        {"the status bar fetches only the headers of its tooltip",
         {"--waybar"},
         false,
         {{1, top_of(1)}, {1, top_of(2)}, {1, top_of(3)}, {1, top_of(4)}},
         {"TOP 1 0\r\n", "TOP 2 0\r\n", "TOP 3 0\r\n", "TOP 4 0\r\n", "QUIT\r\n"},
         "{\"text\": \"4\", \"tooltip\": \"Lean: 4\\n  Sender 1 &lt;s1@example.org&gt; — Note 1\\n "
         " "
         "Sender 2 &lt;s2@example.org&gt; — Note 2\\n  Sender 3 &lt;s3@example.org&gt; — Note 3\\n "
         " Sender 4 "
         "&lt;s4@example.org&gt; — Note 4\", \"class\": \"new\"}\n"},
        {"the status bar's new ones, pipelined",
         {"--waybar", "--new"},
         true,
         {{1, UIDL_REPLY}, {2, top_of(3) + top_of(4)}},
         {"UIDL\r\n", "TOP 3 0\r\n", "TOP 4 0\r\n", "QUIT\r\n"},
         "{\"text\": \"2\", \"tooltip\": \"Lean: 2\\n  Sender 3 &lt;s3@example.org&gt; — Note 3\\n "
         " "
         "Sender 4 &lt;s4@example.org&gt; — Note 4\", \"class\": \"new\"}\n"},
    };
    return cases;
}

TEST(CliLeanTranscripts, EachOutputAsksOnlyWhatItPrints)
{
    // Has to come before PASSWORD_KEY is used below, as that text is stored scrambled.
    texts_unscramble();
    for (const TranscriptCase &c : transcript_cases()) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps one run's settings and seen record away from the next.
        TempFolder folder;
        ASSERT_TRUE(folder.ok());
        ScriptServer server;
        // The script opens with the greeting and then reads CAPA, whose answer decides whether the
        // client may pipeline.
        server.send("+OK ready\r\n")
            .expect_line()
            .send(c.pipelining ? "+OK\r\nUSER\r\nUIDL\r\nTOP\r\nPIPELINING\r\n.\r\n"
                               : "+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n");
        // With PIPELINING the server reads both USER and PASS before it answers either, so a
        // client that waited between them would stall. Without it, each command gets its own reply
        // before the next is read.
        if (c.pipelining)
            server.expect_line().expect_line().send("+OK\r\n+OK\r\n");
        else
            server.expect_line().send("+OK\r\n").expect_line().send("+OK\r\n");
        // The 4 that the plain --count and --waybar cases print comes from this reply to STAT.
        server.expect_line().send("+OK 4 1000\r\n");
        for (const Exchange &exchange : c.run) {
            for (int i = 0; i < exchange.lines; i++)
                server.expect_line();
            server.send(exchange.reply);
        }
        // QUIT is never answered: the program must not wait for it.
        server.silent(20000);
        ASSERT_TRUE(server.start());

        const std::string path = folder.path() + "/VarnokChecker.cfg";
        Settings *settings = settings_create();
        // The port goes into the account here and into the record's file name below, so both are
        // made after the server has started.
        list_append(settings->accounts, make_account("Lean", server.port(), "u", "p"));
        const RecordContext context{PASSWORD_KEY};
        ASSERT_EQ(settings_save(path.c_str(), settings, &context), 1);
        settings_destroy(settings);
        // VarnokList sets XDG_STATE_HOME to the home folder's /state, so the record has to lie
        // below it. Its name is built from the same host, port and user as the account; with any
        // other, the program would not find the record.
        const std::string state = folder.path() + "/state/varnok-checker/" +
                                  seen_state_file_name("127.0.0.1", server.port(), "u");
        const SeenState seen{SEEN_BY_UIDL, 2, {"id-1", "id-2"}};
        ASSERT_EQ(seen_state_save(state.c_str(), &seen), 1);

        Lines args = {"--settings", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = VarnokList(folder.path()).run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        ASSERT_TRUE(server.wait_finished(10000)) << "the program waited for QUIT's answer";
        // CAPA, log-in and STAT are common to all cases. The whole transcript is compared, so one
        // extra command is enough to fail, even when the output is right.
        Lines expected = {"CAPA\r\n", "USER u\r\n", "PASS p\r\n", "STAT\r\n"};
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(server.lines(), expected);
        EXPECT_EQ(server.client_closes(), 1);
    }
}

// The same mailbox against Dovecot: what each lean run prints is what the full listing
// printed for it, format by format (the rows were taken from the listing that fetched every
// message's header).
class CliLeanOutputs : public testing::Test
{
  protected:
    // Sets up erin with two messages and fred with none. The headers hold encoded words, a tab and
    // quotes, so the outputs below also depend on decoding and on the escaping of each format.
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        texts_unscramble();
        path_ = folder_.path() + "/VarnokChecker.cfg";
        server_.add_user("erin", "pw-erin-77");
        server_.add_user("fred", "pw-fred-88");
        server_.add_message("erin", message("=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.de>",
                                            "=?UTF-8?B?R3LDvMOfZQ==?= from the team",
                                            "Mon, 14 Dec 2026 09:30:00 +0100"));
        server_.add_message("erin", message("Ann <ann@example.org>", "Second\ttabbed \"quoted\"",
                                            "Tue, 15 Dec 2026 10:00:05 +0000"));
        ASSERT_TRUE(server_.start()) << server_.error();
        Settings *settings = settings_create();
        list_append(settings->accounts, make_account("Work", server_.port(), "erin", "pw-erin-77"));
        list_append(settings->accounts,
                    make_account("Empty", server_.port(), "fred", "pw-fred-88"));
        const RecordContext context{PASSWORD_KEY};
        ASSERT_EQ(settings_save(path_.c_str(), settings, &context), 1);
        settings_destroy(settings);
    }

    // Takes its arguments by value, so putting the settings path in front leaves the caller's list
    // as it was.
    ProgramRun list(Lines args) const
    {
        args.insert(args.begin(), {"--settings", path_});
        return VarnokList(folder_.path()).run(args);
    }

    TempFolder folder_;
    std::string path_;
    DovecotServer server_;
};

struct OutputCase
{
    Lines args;
    // 0 when at least one message is reported over all the accounts asked for, 1 when there is
    // none.
    int status;
    std::string out;
};

TEST_F(CliLeanOutputs, EqualTheFullListings)
{
    // Both waiting messages seen, then a third delivered.
    ASSERT_EQ(list({"--mark-seen", "--format", "tsv", "Work"}).status, 0);
    // Has to follow the --mark-seen run: delivered earlier, this message would be recorded as seen
    // too, and the --new cases would find nothing.
    ASSERT_TRUE(server_.add_message(
        "erin", message("Carl <carl@example.org>", "Fresh", "Wed, 16 Dec 2026 08:00:00 +0000")));
    // None of these runs marks anything as seen, so they all meet the same state and their order
    // does not matter. The size 165 is 146 fixed bytes, line ends included, plus the 19 digits of
    // the subject's hash in the Message-ID. A change to message(), or a standard library with
    // another hash, can therefore change it. The local date is three hours ahead of UTC because of
    // the TZ that VarnokList sets: 08:00 becomes 11:00.
    const std::vector<OutputCase> cases = {
        {{"--count", "Work"}, 0, "3\n"},
        {{"--count", "--all"}, 0, "Work: 3\nEmpty: 0\n"},
        {{"--count", "Empty"}, 1, "0\n"},
        {{"--new", "--count", "Work"}, 0, "1\n"},
        {{"--new", "--count", "--all"}, 0, "Work: 1\nEmpty: 0\n"},
        {{"--new", "--format", "tsv", "Work"},
         0,
         "Work\t3\t165\t2026-12-16T08:00:00+00:00\tCarl <carl@example.org>\tFresh\n"},
        {{"--new", "--format", "json", "Work"},
         0,
         "[\n  {\"account\": \"Work\", \"number\": 3, \"size\": 165, \"date\": "
         "\"2026-12-16T08:00:00+00:00\", \"local_date\": \"2026-12-16T11:00:00+03:00\", "
         "\"from\": \"Carl <carl@example.org>\", \"subject\": \"Fresh\"}\n]\n"},
        {{"--new", "--format", "table", "--all"},
         0,
         "Work\n#  Size  Date                 From                     Subject\n"
         "3   165  2026-12-16 08:00:00  Carl <carl@example.org>  Fresh\n\nEmpty\n"},
        {{"--waybar", "--all"},
         0,
         "{\"text\": \"3\", \"tooltip\": \"Work: 3\\n  Jörg Müller &lt;joerg@example.de&gt; — "
         "Grüße from "
         "the team\\n  Ann &lt;ann@example.org&gt; — Second tabbed &quot;quoted&quot;\\n  Carl "
         "&lt;carl@example.org&gt; — Fresh\\nEmpty: 0\", \"class\": \"new\"}\n"},
        {{"--waybar", "--new", "--all"},
         0,
         "{\"text\": \"1\", \"tooltip\": \"Work: 1\\n  Carl &lt;carl@example.org&gt; — "
         "Fresh\\nEmpty: "
         "0\", "
         "\"class\": \"new\"}\n"},
        {{"--waybar", "--new", "Empty"},
         1,
         "{\"text\": \"0\", \"tooltip\": \"Empty: 0\", \"class\": \"none\"}\n"},
    };
    for (const OutputCase &c : cases) {
        std::string name;
        for (const std::string &arg : c.args)
            name += arg + " ";
        SCOPED_TRACE(name);
        const ProgramRun run = list(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

} // namespace
